// Where tape bytes made from another source (a sound, a dump) stand in
// that source, so that a problem found in them is told where a user finds
// it: "12.3 s" into a sound, "line 45" of a dump.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

struct tape_place {
    std::int64_t offset = 0;  // in the tape bytes
    double at = 0;            // in the source: seconds, or a line's number
};

struct tape_places {
    std::vector<tape_place> places;  // in order of offset
    const char* format = "%.1f s";   // how `at` is shown
};

// The place of the byte at `offset`: that of the last place at or before
// it, or the first where it comes before them all.
inline double place_of(const tape_places& places, std::int64_t offset) {
    if (places.places.empty())
        return 0;
    const auto after = std::upper_bound(places.places.begin(), places.places.end(), offset,
                                        [](std::int64_t at, const tape_place& place) { return at < place.offset; });
    return after == places.places.begin() ? after->at : std::prev(after)->at;
}
