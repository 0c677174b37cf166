#include "audio/block_merge.hpp"

#include <algorithm>
#include <cstring>
#include <utility>

namespace {

// How decisive a byte must be (bit_framer.hpp's share of a clean bit's
// margin): below `weak_byte` it was a near thing; at `strong_byte` it was
// heard clearly; and to stand against copies that heard it otherwise, it
// must be so much more decisive than the most decisive of them.
constexpr float weak_byte = 0.15f;
constexpr float strong_byte = 0.5f;
constexpr float clear_lead = 0.2f;
// Where two versions whose sums hold differ, the sums say nothing: the
// one taken must have been heard so clearly there, and so much more
// clearly than the other.
constexpr float contested_byte = 0.7f;
// A copy whose sums fail, differing from another in more bytes than this,
// slipped its frame.
constexpr std::size_t slip_bytes = 8;
// Heard surely: two copies whose sums hold, this decisive, stand against
// copies whose sums fail and that heard no more decisively than this
// much above them; or, decisive, against those that heard this much
// less decisively.
constexpr float sure_byte = 0.6f;
constexpr float sure_slack = 0.05f;
// A copy's weakest byte as its pass measured it, below which it was weak.
constexpr float weak_margin = 0.15f;
constexpr float contested_lead = 0.3f;
// A byte heard less decisively than this was a near thing: as likely
// heard wrong as right.
constexpr float near_thing = 0.05f;

bool same_header(const block_copy& a, const block_copy& b) {
    return a.address == b.address && a.length == b.length && a.number == b.number;
}

bool same_data(const block_copy& a, const block_copy& b) {
    for (std::size_t i = 0; i < a.length; ++i)
        if (a.data[i] != b.data[i])
            return false;
    return true;
}

// What the copies heard at one place of a block: those that heard the
// value weighed, and those that heard another, with the most decisive of
// each.
struct hearing {
    std::size_t witnesses = 0, others = 0;
    std::size_t good_witnesses = 0;  // of the witnesses, copies whose sums hold
    std::size_t most_alike = 0;      // the most of the others that heard one same value
    float witness_best = 0, other_best = 0;
    float own = 0;                   // how decisively the copy weighed heard it
    // Of the others, the most decisive whose checksums held: there, two
    // versions of the block pass its sums, and the sums cannot tell them.
    bool good_other = false;
    float good_other_best = 0;
};

void hear(hearing& h, bool same, float decisive, bool good) {
    if (same) {
        ++h.witnesses;
        h.good_witnesses += good ? 1 : 0;
        h.witness_best = std::max(h.witness_best, decisive);
    } else {
        ++h.others;
        h.other_best = std::max(h.other_best, decisive);
        if (good) {
            h.good_other = true;
            h.good_other_best = std::max(h.good_other_best, decisive);
        }
    }
}

// The most of `count` values, other than `own`, that are alike.
std::size_t most_alike(const std::uint8_t* values, std::size_t count, std::uint8_t own) {
    std::size_t most = 0;
    for (std::size_t i = 0; i < count; ++i) {
        if (values[i] == own)
            continue;
        std::size_t alike = 0;
        for (std::size_t j = 0; j < count; ++j)
            alike += values[j] == values[i] ? 1 : 0;
        most = std::max(most, alike);
    }
    return most;
}

bool in_doubt(const hearing& h);

// Whether a value stands against the others heard at its place, among
// `count` copies heard in all: not in doubt, and heard so by two copies or
// more and by none otherwise (or the copy is the only one heard, and not
// weak there); or, not weakly, by more copies than heard any one other
// value (as many, where two of them passed their sums); or decisively,
// and clearly more so than any other value there.
bool stands(const hearing& h, std::size_t count) {
    if (in_doubt(h))
        return false;
    if (h.others == 0)
        return h.witnesses >= 2 || (count == 1 && h.witness_best >= weak_byte);
    // Copies of one sound misread alike: one copy whose sums hold must be
    // backed by more other copies than heard any one other value. Where
    // two or more whose sums hold heard it so, as many as that is enough:
    // a copy whose sums fail is wrong somewhere.
    const bool backed = h.good_witnesses >= 2 ? h.witnesses >= h.most_alike : h.witnesses - 1 > h.most_alike;
    if (backed && h.witness_best >= weak_byte)
        return true;
    // Where every copy heard it weakly (a dropout), two copies whose sums
    // hold, and no fewer than heard any one other value, stand.
    if (h.good_witnesses >= 2 && h.witnesses >= h.most_alike && h.other_best < weak_byte)
        return true;
    // A frame slipped after a dropout reads every byte after it wrong, and
    // decisively, alike in several passes: against them, two copies whose
    // sums hold, heard surely and as decisively as any other value, stand.
    if (h.good_witnesses >= 2 && ((h.witness_best >= sure_byte && h.witness_best + sure_slack >= h.other_best) ||
                                  (h.witness_best >= strong_byte && h.witness_best >= h.other_best + sure_slack)))
        return true;
    return h.witness_best >= strong_byte && h.witness_best >= h.other_best + clear_lead;
}

// Whether a value is in doubt: heard weakly by every copy that heard it so,
// where another copy heard another value decisively; or, where a copy
// whose sums hold too heard another value, heard neither clearly beyond
// doubt and far more decisively than that, nor decisively by three times
// as many copies as heard otherwise, none of them more decisive.
bool in_doubt(const hearing& h) {
    if (h.good_other) {
        const bool clearly = h.witness_best >= contested_byte && h.witness_best >= h.good_other_best + contested_lead;
        const bool by_far =
            h.witnesses >= 3 * h.others && h.witness_best >= strong_byte && h.witness_best >= h.other_best;
        return !clearly && !by_far;
    }
    return h.witness_best < weak_byte && h.other_best >= strong_byte;
}

// What the copies of `group`, and for the header every copy heard at its
// time (`around`), heard at each place of `copy`, handed to
// `judge(const hearing&, std::size_t count)` in turn while it says yes.
template <typename Judge>
bool every_place(const block_copy& copy, const block_copy* group, std::size_t count, const block_copy* around,
                 std::size_t around_count, Judge&& judge) {
    const std::uint8_t mine[4] = {static_cast<std::uint8_t>(copy.address), static_cast<std::uint8_t>(copy.address >> 8),
                                  static_cast<std::uint8_t>(copy.length), copy.number};
    std::uint8_t heard_values[64];
    const std::size_t most_values = sizeof heard_values;
    for (std::size_t k = 0; k < 5; ++k) {
        hearing h;
        std::size_t values = 0;
        for (std::size_t c = 0; c < around_count; ++c) {
            const block_copy& other = around[c];
            const std::uint8_t theirs[4] = {static_cast<std::uint8_t>(other.address),
                                            static_cast<std::uint8_t>(other.address >> 8),
                                            static_cast<std::uint8_t>(other.length), other.number};
            // The header's checksum follows from the four: a header is
            // alike or not.
            const bool same = k == 4 ? same_header(copy, other) : mine[k] == theirs[k];
            hear(h, same, other.head[k], false);
            if (values < most_values)
                heard_values[values++] = k == 4 ? static_cast<std::uint8_t>(same ? 0 : 1) : theirs[k];
        }
        h.most_alike = most_alike(heard_values, values, k == 4 ? 0 : mine[k]);
        h.own = copy.head[k];
        // Every header heard passed its own sum.
        h.good_witnesses = h.witnesses;
        if (!judge(h, around_count))
            return false;
    }
    // A copy whose sums fail and that differs from this one in nearly every
    // byte from some byte on slipped its frame there, and read every byte
    // after it wrong, alike with other passes that slipped so: it says
    // nothing of the bytes.
    bool slipped[64] = {};
    for (std::size_t c = 0; c < count && c < 64; ++c) {
        // A slip reads wrong nearly every byte from where it happened to
        // the end; errors strewn over the block are no slip.
        std::size_t differ = 0, first = 0;
        const std::size_t heard = std::min<std::size_t>(copy.length, group[c].have);
        for (std::size_t i = heard; i-- > 0;)
            if (group[c].data[i] != copy.data[i]) {
                ++differ;
                first = i;
            }
        slipped[c] = differ > slip_bytes && 4 * differ >= 3 * (heard - first);
        // A frame slipped under hiss may, once in 256, read a block whose
        // sums hold, and it reads every bit at its middle, as clearly as
        // the right frame; passes that decide alike slip alike, so neither
        // how clearly nor by how many copies tells which of two such
        // versions slipped: neither is taken.
        if (slipped[c] && group[c].good)
            return false;
    }
    for (std::size_t i = 0; i <= copy.length; ++i) {
        hearing h;
        std::size_t values = 0;
        const std::uint8_t own = i < copy.length ? copy.data[i] : copy.checksum;
        for (std::size_t c = 0; c < count; ++c) {
            const block_copy& other = group[c];
            if ((c < 64 && slipped[c]) || (i < copy.length ? i >= other.have : !other.checksum_read))
                continue;
            const std::uint8_t value = i < copy.length ? other.data[i] : other.checksum;
            hear(h, value == own, i < copy.length ? other.decisive[i] : other.checksum_decisive, other.good);
            if (values < most_values)
                heard_values[values++] = value;
        }
        h.most_alike = most_alike(heard_values, values, own);
        h.own = i < copy.length ? copy.decisive[i] : copy.checksum_decisive;
        if (!judge(h, count))
            return false;
    }
    return true;
}

// Whether a value that does not stand may be let pass, once in a block:
// not in doubt, not weak, and heard so by two copies whose sums hold.
bool passable(const hearing& h) {
    return !in_doubt(h) && h.witness_best >= weak_byte && h.good_witnesses >= 2;
}

// The weakest byte of a copy, as decisive.
float weakest(const block_copy& copy) {
    float least = std::min(copy.checksum_decisive, copy.sync);
    for (float h : copy.head)
        least = std::min(least, h);
    for (std::size_t i = 0; i < copy.have; ++i)
        least = std::min(least, copy.decisive[i]);
    return least;
}

// Whether a copy whose sums hold is trusted: every byte of it stands, but
// perhaps one that may be let pass. A copy wrong in one byte alone fails
// its sum, so a wrong copy whose sum holds is wrong in two bytes or more:
// one byte that others heard otherwise cannot make it wrong, where every
// other byte stands.
bool trustworthy(const block_copy& copy, const block_copy* group, std::size_t count, const block_copy* around,
                 std::size_t around_count) {
    std::size_t let_pass = 0;
    // Under heavy hiss the other passes misread three times as many bits
    // as the pass that hears the tones in their phases, often decisively:
    // a byte its copy heard clearly stands against theirs, but where a
    // copy whose sums hold too heard otherwise.
    return every_place(copy, group, count, around, around_count, [&](const hearing& h, std::size_t heard) {
        if (stands(h, heard) || (copy.locked && h.own >= weak_byte && !in_doubt(h)))
            return true;
        return passable(h) && ++let_pass <= 1;
    });
}

// The bytes of a copy, its header and checksums with its data, heard so
// near the middle between the tones that either was as likely, and by no
// copy of `group` heard so decisively: under flutter the tones' phases
// waver and that pass has near things where the others hear clearly.
std::size_t near_things(const block_copy& copy, const block_copy* group, std::size_t count) {
    std::size_t near = 0;
    for (std::size_t k = 0; k < 5; ++k) {
        if (copy.head[k] >= near_thing)
            continue;
        float clearest = 0;
        for (std::size_t c = 0; c < count; ++c)
            clearest = std::max(clearest, group[c].head[k]);
        near += clearest < strong_byte ? 1 : 0;
    }
    for (std::size_t i = 0; i <= copy.have; ++i) {
        const bool sum = i == copy.have;
        if (sum && !copy.checksum_read)
            break;
        if ((sum ? copy.checksum_decisive : copy.decisive[i]) >= near_thing)
            continue;
        float clearest = 0;
        for (std::size_t c = 0; c < count; ++c) {
            const block_copy& other = group[c];
            if (sum ? other.checksum_read && other.checksum == copy.checksum
                    : i < other.have && other.data[i] == copy.data[i])
                clearest = std::max(clearest, sum ? other.checksum_decisive : other.decisive[i]);
        }
        near += clearest < strong_byte ? 1 : 0;
    }
    return near;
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
    block.end = copy.end;
    block.address = copy.address;
    block.length = copy.length;
    block.number = copy.number;
    block.have = copy.have;
    block.checksum_read = copy.checksum_read;
    block.checksum = copy.checksum;
    std::memcpy(block.data, copy.data, copy.have);
}

// Merges one header's copies, heard at one time among `around`.
bool merge_group(const block_copy* group, std::size_t count, const block_copy* around, std::size_t around_count,
                 heard_block& block, std::uint32_t& refused) {
    // A good version every byte of which stands (at most one can): of its
    // copies, the one heard most decisively.
    const block_copy* trusted = nullptr;
    bool any_good = false;
    for (std::size_t i = 0; i < count; ++i) {
        if (!group[i].good)
            continue;
        any_good = true;
        if (trusted != nullptr) {
            if (same_data(group[i], *trusted) && weakest(group[i]) > weakest(*trusted))
                trusted = &group[i];
        } else if (group[i].framed && trustworthy(group[i], group, count, around, around_count)) {
            trusted = &group[i];
        }
    }
    // Two near things in the copy of the pass that hiss misleads least,
    // heard as the copy trusted: each was as likely heard wrong as right,
    // and two bytes heard wrong alike by every pass (a burst of hiss) keep
    // the sum as often as once in ten. The others' word on them is no
    // better where they heard them no more than weakly: under hiss they
    // misread three times as many bits.
    for (std::size_t i = 0; i < count && trusted != nullptr; ++i)
        if (group[i].locked && group[i].good && same_data(group[i], *trusted) &&
            near_things(group[i], group, count) >= 2)
            trusted = nullptr;
    block = heard_block{};
    block.copies = static_cast<std::uint32_t>(count);
    for (std::size_t i = 0; i < count; ++i)
        if (group[i].named) {
            block.named = true;
            block.name = group[i].name;
        }
    if (trusted != nullptr) {
        take_copy(block, *trusted);
        block.good = true;
        // How surely: a rival trusted in another recording of the tape
        // outweighs it only where this is weak.
        // Firm: heard alike by two passes or more, one of them framed with
        // no weak byte.
        std::size_t alike = 0;
        bool clean = false;
        for (std::size_t i = 0; i < count; ++i)
            if (group[i].good && same_data(group[i], *trusted)) {
                ++alike;
                clean = clean || (group[i].framed && group[i].margin >= weak_margin && weakest(group[i]) >= weak_byte);
            }
        const bool firm = alike >= 2 && clean;
        block.weak = !firm;
        return true;
    }
    // A bad block that one pass alone heard may be no block at all: a
    // misframed stretch whose header sum happened to hold. Nor is one
    // whose four FF no pass framed decisively: the idle tone before a
    // leader reads as stray FF, and the leader as a header of nulls whose
    // sum holds.
    if (!any_good && count < 2)
        return false;
    float clearest_sync = 0;
    for (std::size_t i = 0; i < count; ++i)
        clearest_sync = std::max(clearest_sync, group[i].sync);
    if (!any_good && clearest_sync < weak_byte)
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
    block.untrusted = any_good;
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
        if (merge_group(group.data(), group.size(), copies.data() + from, to - from, block, refused)) {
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

void drop_blocks_across_good(std::vector<heard_block>& blocks) {
    std::vector<heard_block> kept;
    kept.reserve(blocks.size());
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        const heard_block& block = blocks[i];
        bool across = false;
        // Blocks are in order of their start: a good one it lies across
        // starts before its end.
        for (std::size_t j = 0; j < blocks.size() && !across && !block.good; ++j)
            across = j != i && blocks[j].good && blocks[j].at <= block.end && block.at <= blocks[j].end;
        if (!across)
            kept.push_back(block);
    }
    blocks = std::move(kept);
}
