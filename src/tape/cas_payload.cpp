#include "tape/cas_payload.hpp"

#include "common/byte_scan.hpp"

#include <algorithm>
#include <cstring>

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

void put_payload(tap_writer& writer, std::int64_t offset, const std::uint8_t* data, std::size_t count) {
    const std::int64_t end = offset + static_cast<std::int64_t>(count);
    std::int64_t at = std::max(offset, payload_offset);
    if (at >= end)
        return;
    // The run of program bytes that `at` lies in, or the one after the gap
    // it lies in, ends where the next gap starts.
    std::int64_t run_end = first_gap_offset;
    if (at >= first_gap_offset) {
        const std::int64_t gap = at - (at - first_gap_offset) % block_bytes;
        at = std::max(at, gap + gap_bytes);
        run_end = gap + block_bytes;
    }
    // Where the piece's program fits what is left of the buffer (as a
    // conversion's always does), its runs are copied one after another,
    // as put_bytes would copy each, and folded into the checksum: the full
    // blocks' as they are copied, in one pass, and what was buffered before
    // them first. A shorter run (the first and the last) is copied and
    // folded apart, which is cheaper for a single span.
    if (end - at <= static_cast<std::int64_t>(tap_writer::buffer_bytes - writer.buffered)) {
        checksum_of(writer);
        std::uint8_t* to = writer.buffer + writer.buffered;
        while (at < end) {
            const std::uint8_t* const from = data + (at - offset);
            if (run_end - at == block_data_bytes && run_end <= end) {
                // This full block and those after it that lie whole in the piece.
                const std::int64_t runs = 1 + (end - run_end) / block_bytes;
                writer.checksum ^=
                    copy_runs_folding(to, from, block_data_bytes, block_bytes, static_cast<std::size_t>(runs));
                to += runs * block_data_bytes;
                at += runs * block_bytes;
                run_end += runs * block_bytes;
                continue;
            }
            const std::size_t run = static_cast<std::size_t>(std::min(run_end, end) - at);
            std::memcpy(to, from, run);
            writer.checksum ^= xor_of(to, run);
            to += run;
            at = run_end + gap_bytes;
            run_end += block_bytes;
        }
        writer.buffered = static_cast<std::size_t>(to - writer.buffer);
        writer.unfolded = writer.buffered;
        return;
    }
    while (at < end) {
        const std::int64_t stop = std::min(run_end, end);
        put_bytes(writer, data + (at - offset), static_cast<std::size_t>(stop - at));
        at = run_end + gap_bytes;  // past the gap that follows
        run_end += block_bytes;
    }
}
