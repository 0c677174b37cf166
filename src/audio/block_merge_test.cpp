// The merge of the copies the passes heard: which copy is taken, and which
// is not trusted on its checksums alone.
#include "audio/block_merge.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

block_copy copy_of(std::uint8_t fill, bool good, std::int64_t at = 1000) {
    block_copy copy;
    copy.at = at;
    copy.address = 0x1000;
    copy.length = 8;
    copy.number = 0;
    copy.have = 8;
    copy.checksum_read = true;
    copy.good = good;
    for (int i = 0; i < 8; ++i)
        copy.data[i] = fill;
    return copy;
}

struct merged {
    std::vector<heard_block> blocks;
    std::uint32_t refused = 0;
};

merged merge(std::vector<block_copy> copies) {
    merged out;
    merge_copies(copies, 100, out.blocks, out.refused);
    return out;
}

TEST(BlockMerge, TwoPassesThatAgreeAreTrusted) {
    const merged m = merge({copy_of(0x11, true), copy_of(0x11, true, 1010), copy_of(0x22, false, 1005)});
    ASSERT_EQ(m.blocks.size(), 1u);
    EXPECT_TRUE(m.blocks[0].good);
    EXPECT_EQ(m.blocks[0].data[0], 0x11);
}

TEST(BlockMerge, GoodVersionsThatDifferInOneByteAreNeitherTrusted) {
    block_copy first = copy_of(0x11, true), second = copy_of(0x11, true, 1010);
    second.data[0] = 0x12;  // its first byte only
    const merged none = merge({first, second});
    EXPECT_TRUE(none.blocks.empty());
    EXPECT_EQ(none.refused, 1u);
    // Beside a bad copy, the bad copy stands, as bad.
    const merged bad = merge({first, second, copy_of(0x33, false, 1020)});
    ASSERT_EQ(bad.blocks.size(), 1u);
    EXPECT_FALSE(bad.blocks[0].good);
    EXPECT_TRUE(bad.blocks[0].untrusted);
    EXPECT_EQ(bad.blocks[0].data[0], 0x33);
}

TEST(BlockMerge, ALoneGoodCopyNeedsEveryByteHeardSoByMoreThanHeardItOtherwise) {
    const block_copy lone = copy_of(0x11, true);
    // Other passes heard it bad, each wrong in another byte, and all of
    // them wrong in byte 6.
    block_copy a = copy_of(0x11, false, 1001), b = copy_of(0x11, false, 1002), c = copy_of(0x11, false, 1003);
    a.data[7] = 0x99;
    b.data[0] = 0x98;
    a.data[6] = 0x96;
    b.data[6] = 0x95;
    c.data[6] = 0x94;
    // Byte 6 heard so by no other: not trusted.
    const merged unseen = merge({lone, a, b, c});
    ASSERT_EQ(unseen.blocks.size(), 1u);
    EXPECT_FALSE(unseen.blocks[0].good);
    // Heard so by one, and otherwise by one each: still no more than heard
    // it otherwise.
    c.data[6] = 0x11;
    EXPECT_FALSE(merge({lone, a, b, c}).blocks.at(0).good);
    // Passes misread alike: two heard byte 6 as one other value, one as
    // the lone copy's.
    b.data[6] = 0x96;
    EXPECT_FALSE(merge({lone, a, b, c}).blocks.at(0).good);
    // Heard so by two, otherwise by one.
    b.data[6] = 0x11;
    const merged seen = merge({lone, a, b, c});
    ASSERT_EQ(seen.blocks.size(), 1u);
    EXPECT_TRUE(seen.blocks[0].good);
    EXPECT_EQ(seen.blocks[0].data[6], 0x11);
    // Alone, it is taken only where no byte of it was weak.
    block_copy weak = lone;
    weak.margin = 0.05f;
    weak.decisive[3] = 0.05f;
    EXPECT_TRUE(merge({lone}).blocks.at(0).good);
    EXPECT_TRUE(merge({weak}).blocks.empty());
}

// A copy cut short (the sound went quiet in it) witnesses only the bytes
// it heard, for the lone copy or against it: not what lies after them.
TEST(BlockMerge, ACopyCutShortWitnessesOnlyWhatItHeard) {
    block_copy cut = copy_of(0x11, false, 1002);
    cut.have = 7;
    cut.checksum_read = false;
    cut.data[7] = 0x00;
    // Byte 7 heard by no other copy.
    block_copy lone = copy_of(0x11, true);
    lone.data[7] = 0x00;
    EXPECT_FALSE(merge({lone, cut}).blocks.at(0).good);
    // Byte 7 heard so by two and otherwise by one: the cut copy does not
    // make that two against two.
    const block_copy a = copy_of(0x11, false, 1003), b = copy_of(0x11, false, 1004);
    block_copy c = copy_of(0x11, false, 1005);
    c.data[7] = 0x00;
    EXPECT_TRUE(merge({copy_of(0x11, true), a, b, c, cut}).blocks.at(0).good);
}

TEST(BlockMerge, AHeaderHeardByFewerPassesAtOneTimeIsAMisreading) {
    block_copy phantom = copy_of(0x11, true, 1004);
    phantom.address = 0x5000;
    const merged m = merge({copy_of(0x11, true), copy_of(0x11, true, 1002), phantom});
    ASSERT_EQ(m.blocks.size(), 1u);
    EXPECT_EQ(m.blocks[0].address, 0x1000);
    // Far apart in time, two blocks.
    EXPECT_EQ(merge({copy_of(0x11, true), copy_of(0x11, true, 1002), copy_of(0x11, true, 5000),
                     copy_of(0x11, true, 5001)})
                  .blocks.size(),
              2u);
    // Heard only bad, by one pass: left out.
    EXPECT_TRUE(merge({copy_of(0x11, false)}).blocks.empty());
}

}  // namespace

namespace {

// Copies merged in parts, as the sound goes, give the blocks they give
// merged at once, wherever the horizons fall: inside a block's copies, or
// where a copy still to come lies near the last merged. Each pass hands a
// copy on a while after the block began, some passes later than others.
TEST(BlockMerge, CopiesMergedInPartsGiveWhatTheyGiveAtOnce) {
    struct arrival {
        std::int64_t when;
        block_copy copy;
    };
    constexpr std::int64_t delay[3] = {50, 300, 260};
    std::vector<block_copy> all;
    std::vector<arrival> arrivals;
    for (int block = 0; block < 4; ++block)
        for (int pass = 0; pass < 3; ++pass) {
            block_copy copy = copy_of(static_cast<std::uint8_t>(0x10 + block), pass != 1, 1000 + block * 500 + pass * 40);
            copy.address = static_cast<std::uint16_t>(0x1000 + block * 0x100);
            all.push_back(copy);
            arrivals.push_back({copy.at + delay[pass], copy});
        }
    std::stable_sort(arrivals.begin(), arrivals.end(),
                     [](const arrival& a, const arrival& b) { return a.when < b.when; });
    const merged whole = merge(all);
    ASSERT_EQ(whole.blocks.size(), 4u);
    for (std::int64_t step = 0; step < 500; step += 7) {
        std::vector<block_copy> waiting;
        merged parts;
        for (std::int64_t now = 0, next = 0; now < 4000; now += 1 + step % 13) {
            for (; next < static_cast<std::int64_t>(arrivals.size()) && arrivals[next].when <= now; ++next)
                waiting.push_back(arrivals[next].copy);
            // No copy still to come began before the latest delay.
            merge_settled_copies(waiting, 100, now - 300, parts.blocks, parts.refused);
        }
        merge_copies(waiting, 100, parts.blocks, parts.refused);
        ASSERT_EQ(parts.blocks.size(), whole.blocks.size()) << step;
        for (std::size_t i = 0; i < whole.blocks.size(); ++i) {
            EXPECT_EQ(parts.blocks[i].address, whole.blocks[i].address) << step;
            EXPECT_EQ(parts.blocks[i].copies, whole.blocks[i].copies) << step;
            EXPECT_EQ(parts.blocks[i].good, whole.blocks[i].good) << step;
        }
    }
}

}  // namespace
