// A recording on a stream (standard input as `-`, a pipe, a FIFO, a
// device): read to its end into memory and held, never measured by
// seeking. It is read in two steps: first its head, which tells what it
// is, then the rest, within the most that kind of recording may hold.
#pragma once

#include "source/recording_input.hpp"

#include <cstddef>
#include <cstdint>

struct stream_reading {
    std::size_t room = 0;  // of input.stream
    std::size_t have = 0;  // bytes read into it
    bool ended = false;    // the stream's end was read
};

// Reads on into `input.stream` until it holds `until` bytes or the stream
// ends; too_large, with the reason, once it holds more than `most`. Where
// the stream has ended, the recording holds its bytes.
input_result read_stream(recording_input& input, stream_reading& reading, std::int64_t most, std::size_t until);
