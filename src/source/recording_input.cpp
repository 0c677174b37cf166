/*
 * Gives a recording's source notes and the text for a place in it, leaving the recording
 * unchanged.
 */
#include "source/recording_input.hpp"

const problem_list& source_notes(const recording_input& input) {
    // Static, so the reference returned for a recording without notes outlives the call.
    static const problem_list none;
    return input.noted != nullptr ? *input.noted : none;
}

shown_place shown_offset(const recording_input& input, std::int64_t offset) {
    shown_place shown;
    if (input.offsets == offset_unit::source_places)
        format_text(shown.text, sizeof shown.text, input.places.format, place_of(input.places, offset));
    else
        format_text(shown.text, sizeof shown.text, "offset %lld", static_cast<long long>(offset));
    return shown;
}
