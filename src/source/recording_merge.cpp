#include "source/recording_merge.hpp"

#include "tape/monitor_tape.hpp"

#include <algorithm>
#include <cstring>

namespace {

// The order of a tape as the monitor writes it: by address, a save's
// blocks counting down.
bool before(const block_key& a, const block_key& b) {
    if (a.address != b.address)
        return a.address < b.address;
    if (a.number != b.number)
        return a.number > b.number;
    return a.length > b.length;
}

bool same_key(const block_key& a, const block_key& b) {
    return a.address == b.address && a.number == b.number && a.length == b.length;
}

block_key key_of(const recorded_block& block) {
    return block_key{block.address, block.length, block.number};
}

struct entry {
    block_key key;
    std::size_t recording = 0;
    const recorded_block* block = nullptr;
};

bool same_bytes(const entry& a, const entry& b) {
    return std::memcmp(a.block->data, b.block->data, a.key.length) == 0;
}

// One version of a block: copies with the same bytes.
struct version {
    std::size_t from = 0, to = 0;    // its copies, in the sorted entries
    std::vector<std::size_t> recordings;
    bool weak = true;                // every copy of it weak
};

// The name of a save's first block: the one its copies heard most, the
// lowest of those heard as often, so that the order of the recordings does
// not choose it.
void take_name(const std::vector<entry>& entries, const version& kept, merged_block& block) {
    std::uint32_t heard[256] = {};
    for (std::size_t i = kept.from; i < kept.to; ++i)
        if (entries[i].block->named) {
            block.named = true;
            ++heard[entries[i].block->name];
        }
    std::uint32_t most = 0;
    for (std::size_t name = 0; name < 256; ++name)
        if (heard[name] > most) {
            most = heard[name];
            block.name = static_cast<std::uint8_t>(name);
        }
}

// Which save a block is of: W writes block n at the save's start plus
// 256 times (its first number - n), so the address plus 256 times the
// number is the same in all of a save's blocks.
std::uint16_t save_of(const block_key& key) {
    return static_cast<std::uint16_t>(key.address + 256u * key.number);
}

// Puts `items` in the order of a tape: a save at a time, the saves by the
// address of the first block heard of each, each save's blocks counting
// down.
template <typename Item, typename Key>
void order_as_tape(std::vector<Item>& items, Key&& key_of_item) {
    std::vector<std::pair<std::uint16_t, std::uint16_t>> first;  // save, address of its highest number
    std::vector<std::uint8_t> highest;
    for (const Item& item : items) {
        const block_key& key = key_of_item(item);
        std::size_t s = 0;
        while (s < first.size() && first[s].first != save_of(key))
            ++s;
        if (s == first.size()) {
            first.emplace_back(save_of(key), key.address);
            highest.push_back(key.number);
        } else if (key.number > highest[s]) {
            highest[s] = key.number;
            first[s].second = key.address;
        }
    }
    auto start_of = [&](const block_key& key) {
        for (const auto& save : first)
            if (save.first == save_of(key))
                return save.second;
        return std::uint16_t{0};
    };
    std::stable_sort(items.begin(), items.end(), [&](const Item& a, const Item& b) {
        const block_key& x = key_of_item(a);
        const block_key& y = key_of_item(b);
        if (save_of(x) != save_of(y)) {
            const std::uint16_t from_x = start_of(x), from_y = start_of(y);
            return from_x != from_y ? from_x < from_y : save_of(x) < save_of(y);
        }
        return before(x, y);
    });
}

// The blocks a save must have held but no recording heard: those between
// two heard blocks whose numbers skip, and those below the last heard,
// down to 0.
void infer_unheard(std::vector<block_key> keys, std::vector<lost_block>& lost) {
    order_as_tape(keys, [](const block_key& key) -> const block_key& { return key; });
    for (std::size_t i = 0; i < keys.size(); ++i) {
        const block_key& here = keys[i];
        const bool more = i + 1 < keys.size() && save_of(keys[i + 1]) == save_of(here);
        // A copy at the same number under another length is no gap.
        if (more && keys[i + 1].number == here.number)
            continue;
        const unsigned lowest = more ? keys[i + 1].number + 1u : 0u;
        for (unsigned number = here.number; number-- > lowest;) {
            lost_block unheard;
            unheard.key.number = static_cast<std::uint8_t>(number);
            unheard.key.address = static_cast<std::uint16_t>(here.address + 256u * (here.number - number));
            unheard.key.length = number > 0 ? 256 : 0;
            lost.push_back(unheard);
        }
    }
}

}  // namespace

void merge_recordings(const std::vector<std::vector<recorded_block>>& recordings, tape_merge& merge) {
    merge = tape_merge{};
    merge.tally.resize(recordings.size());
    std::vector<entry> entries;
    for (std::size_t r = 0; r < recordings.size(); ++r)
        for (const recorded_block& block : recordings[r])
            if (block.trusted)
                entries.push_back(entry{key_of(block), r, &block});
    std::sort(entries.begin(), entries.end(), [](const entry& a, const entry& b) {
        if (!same_key(a.key, b.key))
            return before(a.key, b.key);
        const int bytes = std::memcmp(a.block->data, b.block->data, a.key.length);
        if (bytes != 0)
            return bytes < 0;
        return a.recording < b.recording;
    });

    // Which versions each pair of recordings shares, key by key, to tell
    // recordings of different tapes.
    const std::size_t count = recordings.size();
    std::vector<std::uint32_t> shared(count * count, 0), differ(count * count, 0);
    std::vector<block_key> known;  // every block heard, good or bad or disputed
    std::vector<version> versions;
    for (std::size_t from = 0; from < entries.size();) {
        std::size_t to = from;
        while (to < entries.size() && same_key(entries[to].key, entries[from].key))
            ++to;
        const block_key key = entries[from].key;
        known.push_back(key);
        versions.clear();
        for (std::size_t i = from; i < to; ++i) {
            if (versions.empty() || !same_bytes(entries[versions.back().from], entries[i])) {
                versions.push_back(version{});
                versions.back().from = i;
            }
            version& v = versions.back();
            v.to = i + 1;
            if (v.recordings.empty() || v.recordings.back() != entries[i].recording)
                v.recordings.push_back(entries[i].recording);
            v.weak = v.weak && entries[i].block->weak;
        }
        // A pair both trusting the block: one version in common, or none.
        for (std::size_t a = 0; a < count; ++a)
            for (std::size_t b = a + 1; b < count; ++b) {
                bool a_has = false, b_has = false, together = false;
                for (const version& v : versions) {
                    const bool in_a = std::binary_search(v.recordings.begin(), v.recordings.end(), a);
                    const bool in_b = std::binary_search(v.recordings.begin(), v.recordings.end(), b);
                    a_has = a_has || in_a;
                    b_has = b_has || in_b;
                    together = together || (in_a && in_b);
                }
                if (a_has && b_has) {
                    ++shared[a * count + b];
                    differ[a * count + b] += together ? 0 : 1;
                }
            }
        // The version backed by the most recordings, where every rival
        // stands alone on weak frames; else none.
        const version* top = &versions[0];
        for (const version& v : versions)
            if (v.recordings.size() > top->recordings.size())
                top = &v;
        bool kept = true;
        for (const version& v : versions)
            if (&v != top && (v.recordings.size() != 1 || !v.weak || top->recordings.size() < 2))
                kept = false;
        if (!kept) {
            disputed_block dispute;
            dispute.key = key;
            for (const version& v : versions)
                dispute.versions.push_back(v.recordings);
            merge.disputed.push_back(dispute);
        } else {
            merged_block block;
            block.key = key;
            block.backed = static_cast<std::uint32_t>(top->recordings.size());
            std::memcpy(block.data, entries[top->from].block->data, key.length);
            take_name(entries, *top, block);
            merge.blocks.push_back(block);
            for (const std::size_t r : top->recordings) {
                ++merge.tally[r].gave;
                merge.tally[r].alone += top->recordings.size() == 1 ? 1 : 0;
            }
        }
        from = to;
    }
    for (std::size_t a = 0; a < count; ++a)
        for (std::size_t b = a + 1; b < count; ++b) {
            const std::uint32_t both = shared[a * count + b], apart = differ[a * count + b];
            if (apart * 2 > both)
                merge.apart.push_back(tapes_apart{a, b, both, apart});
        }

    // The blocks heard only bad: no copy of them at that number and
    // address is trusted anywhere, nor disputed. A bad copy's header may
    // itself be a misreading whose sum happened to hold: one is named only
    // where it is of a save some recording gave a block of whole, or where
    // two recordings heard it alike.
    const std::size_t heard_whole = known.size();
    auto of_a_save_heard = [&](const block_key& key) {
        for (std::size_t k = 0; k < heard_whole; ++k)
            if (save_of(known[k]) == save_of(key))
                return true;
        return false;
    };
    std::vector<lost_block> bad_only;
    for (std::size_t r = 0; r < count; ++r)
        for (const recorded_block& block : recordings[r]) {
            if (block.trusted)
                continue;
            const block_key key = key_of(block);
            bool whole = false;
            for (std::size_t k = 0; k < heard_whole && !whole; ++k)
                whole = known[k].number == key.number && known[k].address == key.address;
            if (whole)
                continue;
            auto lost = std::find_if(bad_only.begin(), bad_only.end(),
                                     [&](const lost_block& l) { return same_key(l.key, key); });
            if (lost == bad_only.end()) {
                bad_only.push_back(lost_block{});
                lost = bad_only.end() - 1;
                lost->key = key;
            }
            lost->bad.push_back(lost_block::heard{r, block.at});
        }
    for (const lost_block& lost : bad_only) {
        bool two = false;
        for (const lost_block::heard& heard : lost.bad)
            two = two || heard.recording != lost.bad[0].recording;
        if (two || of_a_save_heard(lost.key)) {
            merge.lost.push_back(lost);
            known.push_back(lost.key);
        }
    }
    // The gaps, of the saves some recording gave a block of whole.
    std::vector<block_key> of_saves_heard;
    for (const block_key& key : known)
        if (of_a_save_heard(key))
            of_saves_heard.push_back(key);
    infer_unheard(of_saves_heard, merge.lost);
    order_as_tape(merge.lost, [](const lost_block& block) -> const block_key& { return block.key; });
    order_as_tape(merge.blocks, [](const merged_block& block) -> const block_key& { return block.key; });
    order_as_tape(merge.disputed, [](const disputed_block& block) -> const block_key& { return block.key; });
}

void lay_out_merge(const tape_merge& merge, std::vector<std::uint8_t>& tape) {
    tape.clear();
    const merged_block* earlier = nullptr;
    for (const merged_block& block : merge.blocks) {
        if (earlier == nullptr || save_of(earlier->key) != save_of(block.key))
            put_save_start(tape, block.named, block.name);
        put_block(tape, block.key.address, block.key.length, block.key.number, block.data, block.key.length,
                  sum_of_bytes(block.data, block.key.length));
        earlier = &block;
    }
}
