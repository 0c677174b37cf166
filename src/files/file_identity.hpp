// Which file a name or a descriptor leads to, and which bytes of it: two
// names are one file where writing through one changes what the other
// reads. A block device's bytes are those of what lies under it: a loop
// device's are a range of its backing file (which may be another loop
// device, and so on), a partition's a range of its whole disk. So each
// identity names the file at the bottom of any such stack, its base, and
// the range of it that it reaches.
#pragma once

#include <cstdint>

struct file_identity {
    // The node itself: the device and the file's number on it (for a
    // device, its device number).
    std::uint64_t device = 0;
    std::uint64_t number = 0;
    // What its bytes are stored in, where that is another file: a block
    // device's backing file or whole disk, found through any stack. Both 0
    // where the node is its own base.
    std::uint64_t base_device = 0;
    std::uint64_t base_number = 0;
    // The bytes of the base it reaches, from `start` up to `end`.
    std::uint64_t start = 0;
    std::uint64_t end = ~std::uint64_t{0};
};

inline bool has_base(const file_identity& a) {
    return a.base_device != 0 || a.base_number != 0;
}

// Whether two identities are one file: the same node, or ranges that
// overlap of one base (a loop device and the file it is backed by, either
// way round, two loop devices on one file, a partition and its disk).
inline bool operator==(const file_identity& a, const file_identity& b) {
    if (a.device == b.device && a.number == b.number)
        return true;
    const std::uint64_t a_device = has_base(a) ? a.base_device : a.device;
    const std::uint64_t a_number = has_base(a) ? a.base_number : a.number;
    const std::uint64_t b_device = has_base(b) ? b.base_device : b.device;
    const std::uint64_t b_number = has_base(b) ? b.base_number : b.number;
    return a_device == b_device && a_number == b_number && a.start < b.end && b.start < a.end;
}

// The window `identity` reaches, seen from below: the node's bytes from
// `offset` of the file under it, `size` of them (0: to its end). The
// window so far, in the node's own bytes, moves to the file under it.
inline void narrow_to(file_identity& identity, std::uint64_t offset, std::uint64_t size) {
    const std::uint64_t most = ~std::uint64_t{0};
    const std::uint64_t limit = size == 0 ? most : size;
    const std::uint64_t end = identity.end < limit ? identity.end : limit;
    identity.start = identity.start > most - offset ? most : identity.start + offset;
    identity.end = end > most - offset ? most : end + offset;
}
