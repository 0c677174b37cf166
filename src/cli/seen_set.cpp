#include "seen_set.hpp"

namespace {

// FNV-1a, then mixed so that its low and high bits both spread well (the
// names of one archive differ in a digit or two).
std::uint64_t mixed(std::uint64_t hash) {
    hash ^= hash >> 30;
    hash *= 0xBF58476D1CE4E5B9ull;
    hash ^= hash >> 27;
    hash *= 0x94D049BB133111EBull;
    return hash ^ (hash >> 31);
}

std::uint64_t mask_of(std::uint64_t bit) {
    return std::uint64_t{1} << (bit % 64);
}

}  // namespace

std::uint64_t hash_of(const void* data, std::size_t count) {
    std::uint64_t hash = 14695981039346656037ull;
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    for (std::size_t i = 0; i < count; ++i)
        hash = (hash ^ bytes[i]) * 1099511628211ull;
    return mixed(hash);
}

void add_seen(seen_set& set, std::uint64_t hash) {
    const std::uint64_t first = hash % seen_set::bits;
    const std::uint64_t second = (hash >> 32) % seen_set::bits;
    set.words[first / 64] |= mask_of(first);
    set.words[second / 64] |= mask_of(second);
}

bool maybe_seen(const seen_set& set, std::uint64_t hash) {
    const std::uint64_t first = hash % seen_set::bits;
    const std::uint64_t second = (hash >> 32) % seen_set::bits;
    return (set.words[first / 64] & mask_of(first)) != 0 && (set.words[second / 64] & mask_of(second)) != 0;
}
