/*
 * Turns an offset in the tape bytes into text, as a place in the source or a plain number.
 */
#include "source/recording.hpp"

shown_place shown_offset(const recording_input& input, std::int64_t offset) {
    shown_place shown;
    // The cast is for %lld: std::int64_t may be plain long.
    if (input.offsets == offset_unit::source_places)
        format_text(shown.text, sizeof shown.text, input.places.format, place_of(input.places, offset));
    else
        format_text(shown.text, sizeof shown.text, "offset %lld", static_cast<long long>(offset));
    return shown;
}
