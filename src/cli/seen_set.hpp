// What a run has met (names, files), as bits set by two hashes each, so
// that memory stays the same however many things there are. A bit found
// set is only a maybe, which the caller makes sure of.
#pragma once

#include <cstddef>
#include <cstdint>

struct seen_set {
    static constexpr std::size_t bits = std::size_t{1} << 16;
    std::uint64_t words[bits / 64] = {};
};

// A 64-bit hash of `count` bytes.
std::uint64_t hash_of(const void* data, std::size_t count);

// Notes `hash` as met.
void add_seen(seen_set& set, std::uint64_t hash);

// Whether `hash` may have been met; never false for one that was.
bool maybe_seen(const seen_set& set, std::uint64_t hash);
