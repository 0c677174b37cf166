#include "audio/block_merge.hpp"

#include <algorithm>
#include <cstring>

namespace {

// Below this a byte's weakest bit was a near thing.
constexpr float weak_margin = 0.15f;

bool same_header(const block_copy& a, const block_copy& b) {
    return a.address == b.address && a.length == b.length && a.number == b.number;
}

bool same_data(const block_copy& a, const block_copy& b) {
    for (std::size_t i = 0; i < a.length; ++i)
        if (a.data[i] != b.data[i])
            return false;
    return true;
}

// Whether every byte of `copy` was heard so by other copies of the group,
// more of them than heard any other value there. Passes of one sound
// misread alike, so one witness to a byte is not enough where others
// heard it otherwise.
bool witnessed(const block_copy& copy, const block_copy* group, std::size_t count) {
    for (std::size_t i = 0; i < copy.length; ++i) {
        std::size_t agree = 0, most_other = 0;
        for (std::size_t c = 0; c < count; ++c) {
            const block_copy& other = group[c];
            if (&other == &copy || i >= other.have)
                continue;
            if (other.data[i] == copy.data[i]) {
                ++agree;
                continue;
            }
            // How many heard this other value here.
            std::size_t same = 0;
            for (std::size_t d = 0; d < count; ++d)
                same += &group[d] != &copy && i < group[d].have && group[d].data[i] == other.data[i] ? 1 : 0;
            most_other = std::max(most_other, same);
        }
        if (agree == 0 || agree <= most_other)
            return false;
    }
    return true;
}

// The better of two bad copies: more of it heard, then its bytes framed,
// then its weakest byte stronger.
bool better_bad(const block_copy& a, const block_copy& b) {
    if (a.have != b.have)
        return a.have > b.have;
    if (a.checksum_read != b.checksum_read)
        return a.checksum_read;
    if (a.framed != b.framed)
        return a.framed;
    return a.margin > b.margin;
}

void take_copy(heard_block& block, const block_copy& copy) {
    block.at = copy.at;
    block.address = copy.address;
    block.length = copy.length;
    block.number = copy.number;
    block.have = copy.have;
    block.checksum_read = copy.checksum_read;
    block.checksum = copy.checksum;
    std::memcpy(block.data, copy.data, copy.have);
}

// Merges one header's copies, heard at one time.
bool merge_group(const block_copy* group, std::size_t count, heard_block& block, std::uint32_t& refused) {
    // The good versions, and how many passes heard each.
    const block_copy* top = nullptr;
    std::size_t top_support = 0, second_support = 0, versions = 0;
    for (std::size_t i = 0; i < count; ++i) {
        if (!group[i].good)
            continue;
        bool counted = false;
        for (std::size_t j = 0; j < i && !counted; ++j)
            counted = group[j].good && same_data(group[j], group[i]);
        if (counted)
            continue;
        ++versions;
        std::size_t support = 0;
        for (std::size_t j = i; j < count; ++j)
            support += group[j].good && same_data(group[j], group[i]) ? 1 : 0;
        if (support > top_support) {
            second_support = top_support;
            top_support = support;
            top = &group[i];
        } else if (support > second_support) {
            second_support = support;
        }
    }
    bool trusted = false;
    if (top != nullptr) {
        if (top_support >= 2)
            trusted = top_support > second_support;
        else if (versions == 1 && top->framed)
            trusted = count > 1 ? witnessed(*top, group, count) : top->margin >= weak_margin;
    }
    block = heard_block{};
    block.copies = static_cast<std::uint32_t>(count);
    for (std::size_t i = 0; i < count; ++i)
        if (group[i].named) {
            block.named = true;
            block.name = group[i].name;
        }
    if (trusted) {
        take_copy(block, *top);
        block.good = true;
        // How surely: a rival trusted in another recording of the tape
        // outweighs it only where this is weak.
        bool firm = false;
        for (std::size_t i = 0; i < count && top_support >= 2; ++i)
            firm = firm || (group[i].good && same_data(group[i], *top) && group[i].framed &&
                            group[i].margin >= weak_margin);
        block.weak = !firm;
        return true;
    }
    // A bad block that one pass alone heard may be no block at all: a
    // misframed stretch whose header sum happened to hold.
    if (top == nullptr && count < 2)
        return false;
    const block_copy* best = nullptr;
    for (std::size_t i = 0; i < count; ++i)
        if (!group[i].good && (best == nullptr || better_bad(group[i], *best)))
            best = &group[i];
    if (best == nullptr) {
        ++refused;
        return false;
    }
    take_copy(block, *best);
    block.untrusted = top != nullptr;
    return true;
}

}  // namespace

void merge_copies(std::vector<block_copy>& copies, std::int64_t near, std::vector<heard_block>& blocks,
                  std::uint32_t& refused) {
    std::stable_sort(copies.begin(), copies.end(),
                     [](const block_copy& a, const block_copy& b) { return a.at < b.at; });
    std::vector<block_copy> group;
    for (std::size_t from = 0; from < copies.size();) {
        // The copies heard at one time...
        std::size_t to = from + 1;
        while (to < copies.size() && copies[to].at - copies[from].at <= near)
            ++to;
        // ... under the header heard most often there.
        std::size_t chosen = from, chosen_count = 0;
        for (std::size_t i = from; i < to; ++i) {
            std::size_t n = 0;
            for (std::size_t j = from; j < to; ++j)
                n += same_header(copies[i], copies[j]) ? 1 : 0;
            if (n > chosen_count) {
                chosen = i;
                chosen_count = n;
            }
        }
        group.clear();
        for (std::size_t i = from; i < to; ++i)
            if (same_header(copies[i], copies[chosen]))
                group.push_back(copies[i]);
        heard_block block;
        if (merge_group(group.data(), group.size(), block, refused)) {
            block.at = copies[chosen].at;
            blocks.push_back(block);
        }
        from = to;
    }
}

void merge_settled_copies(std::vector<block_copy>& copies, std::int64_t near, std::int64_t horizon,
                          std::vector<heard_block>& blocks, std::uint32_t& refused) {
    std::stable_sort(copies.begin(), copies.end(),
                     [](const block_copy& a, const block_copy& b) { return a.at < b.at; });
    std::size_t cut = 0;
    while (cut < copies.size() && copies[cut].at < horizon)
        ++cut;
    // Back to where the copies before are apart from those after, and from
    // any still to come.
    while (cut > 0) {
        const bool apart = cut == copies.size() || copies[cut].at - copies[cut - 1].at > near;
        if (apart && copies[cut - 1].at + near < horizon)
            break;
        --cut;
    }
    if (cut == 0)
        return;
    std::vector<block_copy> settled(copies.begin(), copies.begin() + static_cast<std::ptrdiff_t>(cut));
    copies.erase(copies.begin(), copies.begin() + static_cast<std::ptrdiff_t>(cut));
    merge_copies(settled, near, blocks, refused);
}
