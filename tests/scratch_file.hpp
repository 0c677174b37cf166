// An unnamed file for unit tests to write through and read back.
#pragma once

#include "files/file_io.hpp"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>
#include <vector>

// A new empty file that is gone once closed.
inline os_file scratch_file() {
    char name[] = "/tmp/cas-to-tap-unit-XXXXXX";
    const int fd = mkstemp(name);
    if (fd >= 0)
        unlink(name);
    return os_file(fd);
}

// Everything the file holds.
inline std::vector<std::uint8_t> contents_of(const os_file& file) {
    std::vector<std::uint8_t> content;
    std::uint8_t buffer[4096];
    for (off_t at = 0;;) {
        const ssize_t got = pread(file.get(), buffer, sizeof buffer, at);
        if (got <= 0)
            return content;
        content.insert(content.end(), buffer, buffer + got);
        at += got;
    }
}
