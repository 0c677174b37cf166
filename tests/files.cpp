/*
 * Reads and writes whole files for the tests, and works out by plain arithmetic the bytes and
 * usage text that a program's results are compared with. The functions keep no state between
 * calls, so tests may call them in any order.
 */
#include "files.hpp"

#include "run.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>

// A file that cannot be opened reads as empty.
file_bytes read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return file_bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_file(const std::filesystem::path& path, const file_bytes& content) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(content.data()), static_cast<std::streamsize>(content.size()));
    // Flushing here brings out a late write error, which the destructor would swallow; a failed
    // open shows here too.
    if (!out.flush())
        ADD_FAILURE() << "cannot write " << path;
}

file_bytes tap_block(const file_bytes& data) {
    // Counts the flag and checksum but not itself: 768 bytes of data give 770, stored as 02 03.
    // Data past 65533 bytes would overflow the two bytes.
    const std::size_t length = data.size() + 2;
    file_bytes block(data.size() + 4);
    block[0] = static_cast<std::uint8_t>(length & 0xFF);
    block[1] = static_cast<std::uint8_t>(length >> 8);
    block[2] = 0xFF;
    // Starts as the flag's value, since the checksum covers the flag too.
    std::uint8_t checksum = 0xFF;
    for (std::size_t i = 0; i < data.size(); ++i) {
        block[3 + i] = data[i];
        checksum ^= data[i];
    }
    block.back() = checksum;
    return block;
}

file_bytes payload_by_offset(const file_bytes& recording) {
    file_bytes payload;
    // Keeps 305 to 525, skips 526 to 546, keeps the 256 bytes 547 to 802, then skips again from
    // 803.
    for (std::size_t i = 305; i < recording.size(); ++i)
        if (i < 526 || (i - 526) % 277 >= 21)
            payload.push_back(recording[i]);
    return payload;
}

std::vector<std::string> names_in(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const std::filesystem::directory_entry& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    // Directory iteration has no set order.
    std::sort(names.begin(), names.end());
    return names;
}

std::string usage_of(const std::string& program) {
    const std::string indent = "       " + program;
    return "Usage: " + program + " [Nascom CAS file] [Spectrum TAP file]\n" +
           indent + " [--scan] [--header [--name NAME]] [-f] RECORDING TAP\n" +
           indent + " -d DIR [--scan] [--header [--name NAME]] [-f] RECORDING|FOLDER...\n" +
           indent + " -d DIR --decode [-f] RECORDING|FOLDER...\n" +
           indent + " --check [--scan] [-q] [--labels FILE] RECORDING...\n" +
           indent + " --list RECORDING...\n" +
           indent + " --decode [-f] [--labels FILE] RECORDING... CAS\n" +
           indent + " --help | --version\n";
}

std::string tzxlist(const std::filesystem::path& tap) {
    if (!on_path("tzxlist"))
        return "tzxlist is not installed";
    // The path goes in as $0, so the shell does not parse its spaces or quotes.
    const run_result listed = run("/bin/sh", {"sh", "-c", "exec tzxlist \"$0\"", tap.string()});
    return listed.out + listed.err;
}
