#include "cas_payload.hpp"

#include <algorithm>

using namespace cas;

std::int64_t payload_length(std::int64_t input_size) {
    if (input_size <= payload_offset)
        return 0;
    if (input_size <= first_gap_offset)
        return input_size - payload_offset;
    // Past the first gap's start the recording repeats every block_bytes:
    // a gap, then a full block's data.
    const std::int64_t past_first_gap = input_size - first_gap_offset;
    const std::int64_t periods = past_first_gap / block_bytes;
    const std::int64_t into_period = past_first_gap % block_bytes;
    return (first_gap_offset - payload_offset) + periods * block_data_bytes +
           std::max<std::int64_t>(0, into_period - gap_bytes);
}

namespace {

// Hands the next `count` input bytes to the block writer.
bool copy_run(std::FILE* in, std::int64_t count, tap_writer& block) {
    // A private copy of the writer, which no store into a stream buffer can
    // alias, keeps its stream and checksum in registers through the loop.
    tap_writer writer = block;
    for (; count > 0; --count) {
        const int value = read_byte(in);
        if (value == EOF)
            break;
        put_byte(writer, static_cast<std::uint8_t>(value));
    }
    block = writer;
    return count == 0;
}

// Reads and drops the next `count` input bytes: gaps are never sought over,
// so the input is read in one forward pass.
bool drop_run(std::FILE* in, std::int64_t count) {
    for (; count > 0; --count) {
        if (read_byte(in) == EOF)
            return false;
    }
    return true;
}

}  // namespace

bool copy_payload(std::FILE* in, std::int64_t input_size, tap_writer& writer) {
    std::int64_t offset = payload_offset;
    for (std::int64_t gap = first_gap_offset; offset < input_size; gap += block_bytes) {
        const std::int64_t data_end = std::min(gap, input_size);
        const std::int64_t gap_end = std::min(gap + gap_bytes, input_size);
        if (!copy_run(in, data_end - offset, writer) || !drop_run(in, gap_end - data_end))
            return false;
        offset = gap_end;
    }
    return true;
}
