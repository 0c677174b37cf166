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

void put_payload(tap_writer& writer, std::int64_t offset, const std::uint8_t* data, std::size_t count) {
    const std::int64_t end = offset + static_cast<std::int64_t>(count);
    std::int64_t at = std::max(offset, payload_offset);
    while (at < end) {
        // The run of program bytes that `at` lies in ends at the next gap.
        std::int64_t run_end = first_gap_offset;
        if (at >= first_gap_offset) {
            const std::int64_t into_period = (at - first_gap_offset) % block_bytes;
            if (into_period < gap_bytes) {
                at += gap_bytes - into_period;  // dropped
                continue;
            }
            run_end = at - into_period + block_bytes;
        }
        run_end = std::min(run_end, end);
        put_bytes(writer, data + (at - offset), static_cast<std::size_t>(run_end - at));
        at = run_end;
    }
}
