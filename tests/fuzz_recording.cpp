// libFuzzer: any bytes, as a recording, handed over in pieces whose sizes
// the input also chooses. The payload must be the offset rule's, whatever
// the pieces; the check must never read out of bounds, and must find the
// same problems however the recording is cut.
#include "cas_payload.hpp"
#include "recording_check.hpp"
#include "tap_writer.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

bool is_payload(std::size_t offset) {
    return offset >= 305 && (offset < 526 || (offset - 526) % 277 >= 21);
}

bool same_problems(const problem_list& a, const problem_list& b) {
    if (a.count != b.count || a.size != b.size)
        return false;
    for (std::size_t i = 0; i < a.size; ++i)
        if (a.first[i].offset != b.first[i].offset || std::strcmp(a.first[i].text, b.first[i].text) != 0)
            return false;
    return true;
}

tap_writer writer;
recording_check whole;
recording_check pieces;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* input, std::size_t size) {
    if (size < 1)
        return 0;
    // The first byte sets the size of the pieces; the rest is the recording.
    const std::size_t piece = input[0] + 1u;
    const std::uint8_t* cas = input + 1;
    const std::size_t cas_size = size - 1;
    // The block stays in the writer's buffer, where it can be read back.
    if (cas_size + 4 > tap_writer::buffer_bytes)
        return 0;

    writer = tap_writer{};
    begin_block(writer, 0);
    whole = recording_check{};
    pieces = recording_check{};
    check_recording_bytes(whole, cas, cas_size);
    for (std::size_t at = 0; at < cas_size; at += piece) {
        const std::size_t count = cas_size - at < piece ? cas_size - at : piece;
        check_recording_bytes(pieces, cas + at, count);
        put_payload(writer, static_cast<std::int64_t>(at), cas + at, count);
    }
    finish_recording(whole);
    finish_recording(pieces);
    if (!same_problems(whole.problems, pieces.problems))
        std::abort();

    std::size_t written = 3;  // past the length and the flag
    for (std::size_t i = 0; i < cas_size; ++i)
        if (is_payload(i) && writer.buffer[written++] != cas[i])
            std::abort();
    if (written != writer.buffered || static_cast<std::int64_t>(written - 3) != payload_length(static_cast<std::int64_t>(cas_size)))
        std::abort();
    return 0;
}
