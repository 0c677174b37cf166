/*
 * Gathers a stream of unknown length into a growing buffer. Progress lives in `reading`, so a
 * later call with a larger `until` carries on where the last one stopped.
 */
#include "source/stream_input.hpp"

#include <cstring>

input_result read_stream(recording_input& input, stream_reading& reading, std::int64_t most, std::size_t until) {
    if (reading.room == 0) {
        reading.room = 65536;
        input.stream.reset(new std::uint8_t[reading.room]);
    }
    while (!reading.ended && reading.have < until) {
        // Exactly `most` bytes may still be the whole stream, so reading goes on until one more
        // byte proves it too large.
        if (static_cast<std::int64_t>(reading.have) > most)
            break;
        // A full buffer doubles, 65536 to 131072 at first, so that no read asks for zero bytes and
        // takes the zero it gets for the end.
        if (reading.have == reading.room) {
            std::unique_ptr<std::uint8_t[]> larger(new std::uint8_t[reading.room * 2]);
            std::memcpy(larger.get(), input.stream.get(), reading.have);
            input.stream = std::move(larger);
            reading.room *= 2;
        }
        const std::int64_t got = read_some(input.file, input.stream.get() + reading.have, reading.room - reading.have);
        if (got < 0) {
            input.why = last_error_text();
            return input_result::cannot_read;
        }
        if (got == 0)
            reading.ended = true;
        reading.have += static_cast<std::size_t>(got);
    }
    if (static_cast<std::int64_t>(reading.have) > most) {
        input.why = most == most_stream_bytes ? "it is a stream, which is read whole, and it holds more than 64 MiB"
                                              : "it is a stream, which is read whole, and it holds more than this run reads";
        return input_result::too_large;
    }
    if (reading.ended) {
        input.held = input.stream.get();
        input.size = static_cast<std::int64_t>(reading.have);
    }
    return input_result::done;
}
