/*
 * Reads a measured file forward in two steps that share `input.piece` and `input.pending`. The
 * first leaves the opening bytes in the piece; the second copies them out and reads on without
 * seeking, so the order matters.
 */
#include "source/regular_file.hpp"

#include <algorithm>
#include <cstring>

namespace {

constexpr const char* ends_early = "it ends before the size it was measured at";

}  // namespace

input_result read_first_piece(recording_input& input) {
    const std::int64_t want = std::min<std::int64_t>(input.size, recording_input::piece_bytes);
    const std::int64_t have = want > 0 ? read_some(input.file, input.piece, static_cast<std::size_t>(want)) : 0;
    if (have < 0) {
        input.why = last_error_text();
        return input_result::cannot_read;
    }
    if (have < want) {
        input.why = ends_early;
        return input_result::cannot_read;
    }
    input.at_start = true;
    input.pending = static_cast<std::size_t>(have);
    return input_result::done;
}

input_result read_whole_file(recording_input& input, std::uint8_t* into) {
    std::int64_t have = static_cast<std::int64_t>(input.pending);
    if (input.pending > 0)
        std::memcpy(into, input.piece, input.pending);
    // The piece is used up now; a count left here would offer the same bytes again.
    input.pending = 0;
    input.at_start = false;
    while (have < input.size) {
        const std::int64_t got = read_some(input.file, into + have, static_cast<std::size_t>(input.size - have));
        // Zero must stop the loop too, since `have` would then never reach the size.
        if (got <= 0) {
            input.why = got < 0 ? last_error_text() : ends_early;
            return input_result::cannot_read;
        }
        have += got;
    }
    return input_result::done;
}
