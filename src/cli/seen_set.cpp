#include "cli/seen_set.hpp"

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

// The slot where `hash` stands or would stand: open addressing, stepping on
// by one.
std::size_t slot_of(const seen_set& set, std::uint64_t hash) {
    const std::size_t mask = set.hashes.size() - 1;
    std::size_t slot = static_cast<std::size_t>(hash) & mask;
    while (set.hashes[slot] != 0 && set.hashes[slot] != hash)
        slot = (slot + 1) & mask;
    return slot;
}

// Twice the slots, the things noted moved over: the table stays at most
// half full.
void grow(seen_set& set) {
    seen_set larger;
    const std::size_t size = set.hashes.empty() ? 1024 : set.hashes.size() * 2;
    larger.hashes.assign(size, 0);
    larger.first.assign(size, -1);
    for (std::size_t i = 0; i < set.hashes.size(); ++i)
        if (set.hashes[i] != 0) {
            const std::size_t slot = slot_of(larger, set.hashes[i]);
            larger.hashes[slot] = set.hashes[i];
            larger.first[slot] = set.first[i];
        }
    larger.used = set.used;
    set.hashes.swap(larger.hashes);
    set.first.swap(larger.first);
}

}  // namespace

std::uint64_t hash_of(const void* data, std::size_t count) {
    std::uint64_t hash = 14695981039346656037ull;
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    for (std::size_t i = 0; i < count; ++i)
        hash = (hash ^ bytes[i]) * 1099511628211ull;
    hash = mixed(hash);
    return hash != 0 ? hash : 1;  // 0 marks a free slot
}

void add_seen(seen_set& set, std::uint64_t hash, std::int32_t index) {
    if ((set.used + 1) * 2 > set.hashes.size())
        grow(set);
    const std::size_t slot = slot_of(set, hash);
    if (set.hashes[slot] != 0)
        return;
    set.hashes[slot] = hash;
    set.first[slot] = index;
    ++set.used;
}

std::int32_t first_seen(const seen_set& set, std::uint64_t hash) {
    if (set.hashes.empty())
        return -1;
    const std::size_t slot = slot_of(set, hash);
    return set.hashes[slot] == hash ? set.first[slot] : -1;
}

void clear_seen(seen_set& set) {
    set = seen_set{};
}
