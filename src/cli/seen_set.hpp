// What a run has met (output names, the recordings' files), by a 64-bit
// hash of each, with the index of the first thing met under it: a table
// that grows with what it holds, so that a look-up costs the same at the
// 100,000th name as at the first. A hash found is only a maybe (two things
// may share one), which the caller makes sure of.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct seen_set {
    std::vector<std::uint64_t> hashes;  // 0 marks a free slot
    std::vector<std::int32_t> first;    // the index of the first thing met under each
    std::size_t used = 0;
};

// A 64-bit hash of `count` bytes.
std::uint64_t hash_of(const void* data, std::size_t count);

// Notes thing `index` under `hash`, where nothing is noted under it yet.
void add_seen(seen_set& set, std::uint64_t hash, std::int32_t index);

// The index of the first thing noted under `hash`, or -1.
std::int32_t first_seen(const seen_set& set, std::uint64_t hash);

// Forgets everything.
void clear_seen(seen_set& set);
