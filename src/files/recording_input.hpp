// A recording as every mode reads it: opened, measured by seeking to its
// end (a pipe cannot be), then read once, forward, from its start, a
// buffer at a time.
#pragma once

#include "file_io.hpp"

#include <cerrno>
#include <cstddef>
#include <cstdint>

struct recording_input {
    os_file file;
    file_identity identity;
    std::int64_t size = 0;
    bool at_start = false;  // still where it was opened: no rewind is needed
};

enum class input_result { done, cannot_open, cannot_measure };

// Opens the recording `name` and measures it: a regular file by its
// status, anything else by seeking to its end (a pipe cannot be).
input_result open_recording(const char* name, recording_input& input);

// Why read_recording failed, for people: the system's reason, or that the
// recording ended before its measured size.
const char* read_failure_text();

// The buffer every read goes through.
inline std::uint8_t input_buffer[16384];

// Reads the recording from its start, handing each piece to `take(data,
// count)`, which returns false to stop early. False if the input cannot
// be rewound, fails, or ends short of its measured size.
template <typename Take>
bool read_recording(recording_input& input, Take&& take) {
    if (!input.at_start && !rewind_file(input.file))
        return false;
    input.at_start = false;
    for (std::int64_t offset = 0; offset < input.size;) {
        const std::int64_t left = input.size - offset;
        const std::size_t want =
            left < std::int64_t{sizeof input_buffer} ? static_cast<std::size_t>(left) : sizeof input_buffer;
        const std::int64_t got = read_some(input.file, input_buffer, want);
        if (got == 0)
            errno = 0;  // no error: the file ends early
        if (got <= 0)
            return false;
        if (!take(static_cast<const std::uint8_t*>(input_buffer), static_cast<std::size_t>(got)))
            return true;
        offset += got;
    }
    return true;
}
