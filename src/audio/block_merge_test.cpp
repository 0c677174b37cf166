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
// copy on a while after the block began, some passes later than others;
// blocks far apart, or so near that the next block's first copy comes
// before the last of the block before it.
TEST(BlockMerge, CopiesMergedInPartsGiveWhatTheyGiveAtOnce) {
    struct arrival {
        std::int64_t when;
        block_copy copy;
    };
    constexpr std::int64_t delay[3] = {50, 300, 260};
    for (const std::int64_t apart : {500, 250}) {
        std::vector<block_copy> all;
        std::vector<arrival> arrivals;
        for (int block = 0; block < 8; ++block)
            for (int pass = 0; pass < 3; ++pass) {
                block_copy copy =
                    copy_of(static_cast<std::uint8_t>(0x10 + block), pass != 1, 1000 + block * apart + pass * 40);
                copy.address = static_cast<std::uint16_t>(0x1000 + block * 0x100);
                all.push_back(copy);
                arrivals.push_back({copy.at + delay[pass], copy});
            }
        std::stable_sort(arrivals.begin(), arrivals.end(),
                         [](const arrival& a, const arrival& b) { return a.when < b.when; });
        const merged whole = merge(all);
        ASSERT_EQ(whole.blocks.size(), 8u);
        for (std::int64_t step = 0; step < 500; step += 7) {
            std::vector<block_copy> waiting;
            std::size_t most_waiting = 0;
            merged parts;
            for (std::int64_t now = 0, next = 0; now < 6000; now += 1 + step % 13) {
                for (; next < static_cast<std::int64_t>(arrivals.size()) && arrivals[next].when <= now; ++next)
                    waiting.push_back(arrivals[next].copy);
                // No copy still to come began before the latest delay.
                merge_settled_copies(waiting, 100, now - 300, parts.blocks, parts.refused);
                most_waiting = std::max(most_waiting, waiting.size());
            }
            // What settled was taken out as it settled: no more than three
            // blocks' copies ever waited.
            EXPECT_LE(most_waiting, 9u) << apart << ", " << step;
            merge_copies(waiting, 100, parts.blocks, parts.refused);
            ASSERT_EQ(parts.blocks.size(), whole.blocks.size()) << apart << ", " << step;
            for (std::size_t i = 0; i < whole.blocks.size(); ++i) {
                EXPECT_EQ(parts.blocks[i].address, whole.blocks[i].address) << apart << ", " << step;
                EXPECT_EQ(parts.blocks[i].copies, whole.blocks[i].copies) << apart << ", " << step;
                EXPECT_EQ(parts.blocks[i].good, whole.blocks[i].good) << apart << ", " << step;
            }
        }
    }
}

}  // namespace

namespace {

// A block of 64 bytes as recorded, each byte with bit 7 set in bytes 10
// and 20, and a copy of it as heard, every byte framed as decisively as
// `decisive`.
constexpr std::size_t trust_length = 64;

std::uint8_t recorded_byte(std::size_t i) {
    return static_cast<std::uint8_t>(i == 10 || i == 20 ? 0x80 | i : i * 37 % 128);
}

block_copy heard_as_recorded(float decisive, std::int64_t at) {
    block_copy copy;
    copy.at = at;
    copy.address = 0x2000;
    copy.length = trust_length;
    copy.number = 3;
    copy.have = trust_length;
    copy.checksum_read = true;
    copy.good = true;
    std::uint8_t sum = 0;
    for (std::size_t i = 0; i < trust_length; ++i) {
        copy.data[i] = recorded_byte(i);
        copy.decisive[i] = decisive;
        sum = static_cast<std::uint8_t>(sum + copy.data[i]);
    }
    copy.checksum = sum;
    copy.checksum_decisive = decisive;
    copy.sync = decisive;
    for (float& h : copy.head)
        h = decisive;
    return copy;
}

// Bit 7 lost in bytes 10 and 20: the sum drops by 256, and still holds.
block_copy bit_7_lost_twice(float decisive_there, std::int64_t at) {
    block_copy copy = heard_as_recorded(0.9f, at);
    for (const std::size_t i : {10u, 20u}) {
        copy.data[i] = static_cast<std::uint8_t>(copy.data[i] & 0x7F);
        copy.decisive[i] = decisive_there;
    }
    return copy;
}

// One byte misread: the sum fails.
block_copy misread_at(std::size_t i, std::uint8_t value, float decisive_there, std::int64_t at) {
    block_copy copy = heard_as_recorded(0.8f, at);
    copy.data[i] = value;
    copy.decisive[i] = decisive_there;
    copy.good = false;
    return copy;
}

// A frame slipped by a bit from byte `from` on: every byte after it read
// otherwise, decisively; the sum fails.
block_copy slipped_from(std::size_t from, std::int64_t at) {
    block_copy copy = heard_as_recorded(0.9f, at);
    for (std::size_t i = from; i < trust_length; ++i)
        copy.data[i] = static_cast<std::uint8_t>(copy.data[i] >> 1 | (copy.data[i + 1] & 1) << 7);
    copy.good = false;
    return copy;
}

// As recorded, by the pass that hears the tones in their own phases.
block_copy locked_as_recorded(float decisive, std::int64_t at) {
    block_copy copy = heard_as_recorded(decisive, at);
    copy.locked = true;
    return copy;
}

// The same, with bytes 10 and 20 near things; those of `others` heard at
// them as decisively as `there`.
std::vector<block_copy> near_at_10_and_20(std::size_t near, float there) {
    std::vector<block_copy> copies = {locked_as_recorded(0.5f, 1000), heard_as_recorded(0.5f, 1001),
                                      heard_as_recorded(0.5f, 1002)};
    for (std::size_t i = 0; i < near; ++i)
        copies[0].decisive[i == 0 ? 10 : 20] = 0.02f;
    for (std::size_t c = 1; c < copies.size(); ++c)
        copies[c].decisive[10] = copies[c].decisive[20] = there;
    return copies;
}

// Slipped from byte 20 on, and its sum held all the same (once in 256).
block_copy slipped_and_summed(std::int64_t at) {
    block_copy copy = slipped_from(20, at);
    copy.good = true;
    return copy;
}

// Slipped from the first byte on, and cut short after 9 bytes: every
// byte it heard wrong.
block_copy slipped_and_cut(std::int64_t at) {
    block_copy copy = slipped_from(0, at);
    copy.have = 9;
    copy.checksum_read = false;
    return copy;
}

// As recorded, byte 40 weakly.
block_copy weak_at_40(float decisive_there, std::int64_t at) {
    block_copy copy = heard_as_recorded(0.7f, at);
    copy.decisive[40] = decisive_there;
    return copy;
}

// Bytes 12 and 50 misread alike, as passes of one sound do; the sum fails.
block_copy misread_twice(std::int64_t at) {
    block_copy copy = misread_at(12, 0x12, 0.45f, at);
    copy.data[50] = 0x50;
    copy.decisive[50] = 0.45f;
    return copy;
}

// Bytes 35 and 36 misread alike, as passes of one sound do; the sum fails.
block_copy misread_35_and_36(float decisive_there, std::int64_t at) {
    block_copy copy = misread_at(35, 0x55, decisive_there, at);
    copy.data[36] = 0x56;
    copy.decisive[36] = decisive_there;
    return copy;
}

// As recorded, bytes 10 and 20 (those bit_7_lost_twice loses) framed as
// decisively as `there`, the rest clearly.
block_copy recorded_with_10_and_20_at(float there, std::int64_t at) {
    block_copy copy = heard_as_recorded(0.9f, at);
    copy.decisive[10] = copy.decisive[20] = there;
    return copy;
}

// What the merge made of the copies: no block, a bad one, the block as
// recorded, or a wrong block (one whose sums hold, not as recorded).
enum class verdict { none, bad, right, wrong };

verdict verdict_of(std::vector<block_copy> copies) {
    const merged m = merge(std::move(copies));
    if (m.blocks.empty())
        return verdict::none;
    const heard_block& block = m.blocks.at(0);
    if (!block.good)
        return verdict::bad;
    for (std::size_t i = 0; i < trust_length; ++i)
        if (block.data[i] != recorded_byte(i))
            return verdict::wrong;
    return verdict::right;
}

struct trust_case {
    const char* name;
    std::vector<block_copy> copies;
    verdict expected;
};

// Which copy is trusted: by how decisively each byte was heard and how it
// stands against the other copies, never by its sums alone.
TEST(BlockMerge, ACopyIsTrustedByHowEachByteWasHeardNotByItsSums) {
    const trust_case cases[] = {
        {"the cleanest copy, where three weaker passes misread byte 35 alike",
         {heard_as_recorded(0.9f, 1000), misread_at(35, 0x55, 0.4f, 1001), misread_at(35, 0x55, 0.3f, 1002),
          misread_at(35, 0x55, 0.35f, 1003)},
         verdict::right},
        {"a clean copy, where the others misread byte 35 as decisively",
         {heard_as_recorded(0.9f, 1000), misread_at(35, 0x55, 0.85f, 1001), misread_at(35, 0x55, 0.8f, 1002),
          misread_at(35, 0x55, 0.8f, 1003)},
         verdict::bad},
        {"bit 7 lost in two bytes, weakly, by two passes, beside one clean right copy",
         {bit_7_lost_twice(0.1f, 1000), bit_7_lost_twice(0.08f, 1001), heard_as_recorded(0.9f, 1002)},
         verdict::right},
        {"bit 7 lost in two bytes, weakly, by two passes, beside bad copies that heard them clearly",
         {bit_7_lost_twice(0.1f, 1000), bit_7_lost_twice(0.08f, 1001), misread_at(5, 0x00, 0.1f, 1002)},
         verdict::bad},
        {"bit 7 lost in two bytes, weakly, by one pass, beside right copies",
         {bit_7_lost_twice(0.1f, 1000), heard_as_recorded(0.7f, 1001), heard_as_recorded(0.6f, 1002)},
         verdict::right},
        {"bit 7 lost in two bytes, weakly, heard alone", {bit_7_lost_twice(0.1f, 1000)}, verdict::none},
        {"bit 7 lost in two bytes, weakly, beside bad copies that heard one of them so",
         {bit_7_lost_twice(0.1f, 1000), misread_at(10, recorded_byte(10) & 0x7F, 0.1f, 1001),
          misread_at(20, recorded_byte(20) & 0x7F, 0.1f, 1002)},
         verdict::bad},
        {"a good copy with a weak byte the others heard decisively otherwise",
         {[] {
              block_copy weak = heard_as_recorded(0.9f, 1000);
              weak.data[40] = 0x01;
              weak.data[41] = static_cast<std::uint8_t>(weak.data[41] - 1);
              weak.decisive[40] = weak.decisive[41] = 0.05f;
              return weak;
          }(),
          [] {
              block_copy weak = heard_as_recorded(0.9f, 1001);
              weak.data[40] = 0x01;
              weak.data[41] = static_cast<std::uint8_t>(weak.data[41] - 1);
              weak.decisive[40] = weak.decisive[41] = 0.1f;
              return weak;
          }(),
          misread_at(3, 0x00, 0.2f, 1002)},
         verdict::bad},
        {"three clean passes alike, where five passes slipped a bit after a dropout",
         {heard_as_recorded(0.9f, 1000), heard_as_recorded(0.95f, 1001), heard_as_recorded(0.9f, 1002),
          slipped_from(20, 1003), slipped_from(20, 1004), slipped_from(20, 1005), slipped_from(20, 1006),
          slipped_from(20, 1007)},
         verdict::right},
        {"two passes alike, where as many misread two bytes alike",
         {heard_as_recorded(0.5f, 1000), heard_as_recorded(0.4f, 1001), misread_twice(1002), misread_twice(1003)},
         verdict::right},
        {"two passes alike, where more misread one byte alike (a copy whose sum holds is wrong in two bytes)",
         {heard_as_recorded(0.5f, 1000), heard_as_recorded(0.4f, 1001), misread_at(30, 0x44, 0.35f, 1002),
          misread_at(30, 0x44, 0.3f, 1003), misread_at(30, 0x44, 0.3f, 1004)},
         verdict::right},
        {"two passes alike, where more misread two bytes alike, not slipped",
         {heard_as_recorded(0.4f, 1000), heard_as_recorded(0.4f, 1001), misread_twice(1002), misread_twice(1003),
          misread_twice(1004)},
         verdict::bad},
        {"three passes alike, where every pass heard byte 40 weakly and three others each their own way",
         {weak_at_40(0.13f, 1000), weak_at_40(0.1f, 1001), weak_at_40(0.12f, 1002),
          misread_at(40, 0x01, 0.07f, 1003), misread_at(40, 0x02, 0.05f, 1004), misread_at(40, 0x03, 0.1f, 1005)},
         verdict::right},
        {"two clean passes alike", {heard_as_recorded(0.9f, 1000), heard_as_recorded(0.8f, 1001)}, verdict::right},
        {"one clean pass alone", {heard_as_recorded(0.9f, 1000)}, verdict::right},
        {"one weak pass alone", {heard_as_recorded(0.1f, 1000)}, verdict::none},
        {"a clean copy whose lead over three passes that misread byte 35 alike is not clear",
         {heard_as_recorded(0.8f, 1000), misread_at(35, 0x55, 0.65f, 1001), misread_at(35, 0x55, 0.65f, 1002),
          misread_at(35, 0x55, 0.6f, 1003)},
         verdict::bad},
        {"a clean copy clearly ahead of three passes that misread byte 35 alike",
         {heard_as_recorded(0.8f, 1000), misread_at(35, 0x55, 0.55f, 1001), misread_at(35, 0x55, 0.55f, 1002),
          misread_at(35, 0x55, 0.5f, 1003)},
         verdict::right},
        {"a copy heard weakly throughout, however far ahead of three passes that misread byte 35 alike",
         {heard_as_recorded(0.4f, 1000), misread_at(35, 0x55, 0.1f, 1001), misread_at(35, 0x55, 0.1f, 1002),
          misread_at(35, 0x55, 0.1f, 1003)},
         verdict::bad},
        {"a clean copy of the pass that hears the tones in their phases, where the others misread byte 35 as "
         "decisively",
         {locked_as_recorded(0.9f, 1000), misread_at(35, 0x55, 0.85f, 1001), misread_at(35, 0x55, 0.8f, 1002),
          misread_at(35, 0x55, 0.8f, 1003)},
         verdict::right},
        {"a copy of the pass that hears the tones in their phases, weak at a byte the others misread alike",
         {[] {
              block_copy copy = locked_as_recorded(0.9f, 1000);
              copy.decisive[35] = 0.1f;
              return copy;
          }(),
          misread_at(35, 0x55, 0.3f, 1001), misread_at(35, 0x55, 0.3f, 1002)},
         verdict::bad},
        {"three passes alike, one of them the phases', with two near things in its copy the others heard weakly",
         near_at_10_and_20(2, 0.3f), verdict::none},
        {"three passes alike, one of them the phases', with one near thing in its copy the others heard weakly",
         near_at_10_and_20(1, 0.3f), verdict::right},
        {"three passes alike, one of them the phases', with two near things in its copy the others heard clearly",
         near_at_10_and_20(2, 0.6f), verdict::right},
        {"three passes alike, not decisively, where one slipped and its sums happened to hold",
         {heard_as_recorded(0.45f, 1000), heard_as_recorded(0.45f, 1001), heard_as_recorded(0.4f, 1002),
          slipped_and_summed(1003)},
         verdict::none},
        {"five clean passes alike, where one slipped and its sums happened to hold",
         {heard_as_recorded(0.9f, 1000), heard_as_recorded(0.9f, 1001), heard_as_recorded(0.9f, 1002),
          heard_as_recorded(0.9f, 1003), heard_as_recorded(0.9f, 1004), slipped_and_summed(1005)},
         verdict::none},
        {"four passes that slipped alike and whose sums held, beside one clean pass",
         {slipped_and_summed(1000), slipped_and_summed(1001), slipped_and_summed(1002), slipped_and_summed(1003),
          heard_as_recorded(0.9f, 1004)},
         verdict::none},
        {"two passes alike, not decisively, where three passes slipped from the first byte and were then cut",
         {heard_as_recorded(0.5f, 1000), heard_as_recorded(0.5f, 1001), slipped_and_cut(1002), slipped_and_cut(1003),
          slipped_and_cut(1004)},
         verdict::right},
        {"a copy heard weakly at a byte one other pass heard otherwise as weakly",
         {[] {
              block_copy copy = heard_as_recorded(0.9f, 1000);
              copy.decisive[35] = 0.3f;
              return copy;
          }(),
          misread_at(35, 0x55, 0.1f, 1001)},
         verdict::bad},
        {"two passes alike, surely, where more misread two bytes alike about as decisively",
         {heard_as_recorded(0.62f, 1000), heard_as_recorded(0.62f, 1001), misread_35_and_36(0.65f, 1002),
          misread_35_and_36(0.65f, 1003), misread_35_and_36(0.6f, 1004)},
         verdict::right},
        {"two passes alike, surely, where more misread two bytes alike more decisively",
         {heard_as_recorded(0.62f, 1000), heard_as_recorded(0.62f, 1001), misread_35_and_36(0.75f, 1002),
          misread_35_and_36(0.75f, 1003), misread_35_and_36(0.7f, 1004)},
         verdict::bad},
        {"two passes alike, decisively, where more misread two bytes alike less decisively",
         {heard_as_recorded(0.55f, 1000), heard_as_recorded(0.55f, 1001), misread_35_and_36(0.45f, 1002),
          misread_35_and_36(0.45f, 1003), misread_35_and_36(0.4f, 1004)},
         verdict::right},
        {"two passes alike, not decisively, where more misread one byte alike",
         {heard_as_recorded(0.45f, 1000), heard_as_recorded(0.45f, 1001), misread_at(30, 0x44, 0.35f, 1002),
          misread_at(30, 0x44, 0.35f, 1003), misread_at(30, 0x44, 0.3f, 1004)},
         verdict::right},
        {"three passes alike, not decisively, where more misread one byte alike",
         {heard_as_recorded(0.45f, 1000), heard_as_recorded(0.45f, 1001), heard_as_recorded(0.45f, 1002),
          misread_at(30, 0x44, 0.35f, 1003), misread_at(30, 0x44, 0.35f, 1004), misread_at(30, 0x44, 0.3f, 1005),
          misread_at(30, 0x44, 0.3f, 1006)},
         verdict::right},
        {"two passes alike, not decisively, where more misread two bytes alike",
         {heard_as_recorded(0.45f, 1000), heard_as_recorded(0.45f, 1001), misread_35_and_36(0.35f, 1002),
          misread_35_and_36(0.35f, 1003), misread_35_and_36(0.3f, 1004)},
         verdict::bad},
        {"three passes alike against one whose sums hold too, none clearly",
         {recorded_with_10_and_20_at(0.6f, 1000), recorded_with_10_and_20_at(0.6f, 1001),
          recorded_with_10_and_20_at(0.6f, 1002), bit_7_lost_twice(0.5f, 1003)},
         verdict::right},
        {"three passes alike against one whose sums hold too, as decisively as it",
         {recorded_with_10_and_20_at(0.5f, 1000), recorded_with_10_and_20_at(0.5f, 1001),
          recorded_with_10_and_20_at(0.5f, 1002), bit_7_lost_twice(0.4f, 1003)},
         verdict::right},
        {"two passes alike against one whose sums hold too, none clearly",
         {recorded_with_10_and_20_at(0.6f, 1000), recorded_with_10_and_20_at(0.6f, 1001), bit_7_lost_twice(0.5f, 1002)},
         verdict::none},
        {"three passes alike against one whose sums hold too and that heard it more decisively",
         {recorded_with_10_and_20_at(0.6f, 1000), recorded_with_10_and_20_at(0.6f, 1001),
          recorded_with_10_and_20_at(0.6f, 1002), bit_7_lost_twice(0.65f, 1003)},
         verdict::none},
    };
    for (const trust_case& c : cases)
        EXPECT_EQ(static_cast<int>(verdict_of(c.copies)), static_cast<int>(c.expected)) << c.name;
}

// The idle tone before a leader reads as stray FF, framed weakly, and the
// leader's nulls as a header whose sum holds and data that does not: no
// block. The same block with its FF framed clearly is a bad block.
TEST(BlockMerge, FourFFNoPassFramedClearlyBeganNoBlock) {
    auto leader_read_as_block = [](float sync, std::int64_t at) {
        block_copy copy = copy_of(0x00, false, at);
        copy.address = 0;
        copy.number = 0;
        copy.sync = sync;
        return copy;
    };
    EXPECT_TRUE(merge({leader_read_as_block(0.01f, 1000), leader_read_as_block(0.02f, 1003)}).blocks.empty());
    const merged clear = merge({leader_read_as_block(0.01f, 1000), leader_read_as_block(0.6f, 1003)});
    ASSERT_EQ(clear.blocks.size(), 1u);
    EXPECT_FALSE(clear.blocks[0].good);
}

// The monitor writes one block after another: a bad block that lies
// across a good one is a misreading, and is dropped; one beside it stays.
TEST(BlockMerge, ABadBlockAcrossAGoodOneIsDropped) {
    auto block_at = [](std::int64_t at, std::int64_t end, bool good) {
        heard_block block;
        block.at = at;
        block.end = end;
        block.good = good;
        block.address = static_cast<std::uint16_t>(at);
        return block;
    };
    std::vector<heard_block> blocks = {block_at(0, 900, false), block_at(500, 1500, true),
                                       block_at(1600, 2600, false), block_at(2700, 3700, true),
                                       block_at(3000, 3200, false)};
    drop_blocks_across_good(blocks);
    ASSERT_EQ(blocks.size(), 3u);
    EXPECT_EQ(blocks[0].at, 500);
    EXPECT_EQ(blocks[1].at, 1600);
    EXPECT_EQ(blocks[2].at, 2700);
}

// Good blocks are the monitor's however they lie: those of another save on
// another channel of the capture lie across them, and all stay.
TEST(BlockMerge, GoodBlocksAcrossEachOtherAllStay) {
    std::vector<heard_block> blocks(4);
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        blocks[i].good = true;
        blocks[i].at = static_cast<std::int64_t>(i % 2 * 300 + i / 2 * 2000);
        blocks[i].end = blocks[i].at + 1500;
        blocks[i].address = static_cast<std::uint16_t>(0x1000 * (i + 1));
    }
    drop_blocks_across_good(blocks);
    EXPECT_EQ(blocks.size(), 4u);
}

}  // namespace

namespace {

// How surely a trusted block was heard (a rival trusted in another
// recording of the tape outweighs it only where it is weak): firm where two
// passes or more heard it alike, their sums holding, one of them framed
// with no weak byte.
TEST(BlockMerge, ABlockIsFirmOnlyWhereTwoGoodCopiesHeardItAlikeOneOfThemCleanly) {
    auto with_margin = [](block_copy copy, float margin, bool framed) {
        copy.margin = margin;
        copy.framed = framed;
        return copy;
    };
    block_copy same_data_bad_sum = heard_as_recorded(0.9f, 1001);
    same_data_bad_sum.good = false;
    same_data_bad_sum.checksum = static_cast<std::uint8_t>(same_data_bad_sum.checksum + 1);
    same_data_bad_sum.checksum_decisive = 0.3f;
    struct firm_case {
        const char* name;
        std::vector<block_copy> copies;
        bool weak;
    };
    const firm_case cases[] = {
        {"one clean pass alone", {heard_as_recorded(0.9f, 1000)}, true},
        {"two clean passes alike", {heard_as_recorded(0.9f, 1000), heard_as_recorded(0.8f, 1001)}, false},
        {"two passes alike, each with a weak bit",
         {with_margin(heard_as_recorded(0.9f, 1000), 0.05f, true), with_margin(heard_as_recorded(0.8f, 1001), 0.1f, true)},
         true},
        {"two passes alike, the one with no weak bit not framed throughout",
         {with_margin(heard_as_recorded(0.9f, 1000), 0.05f, true), with_margin(heard_as_recorded(0.8f, 1001), 1, false)},
         true},
        {"two passes alike, one of them with a weak byte",
         {heard_as_recorded(0.9f, 1000), weak_at_40(0.1f, 1001)}, false},
        {"a clean pass, and one whose sums hold that lost bit 7 in two bytes",
         {heard_as_recorded(0.9f, 1000), bit_7_lost_twice(0.1f, 1001)}, true},
        {"a clean pass, and one of the same data whose checksum was misread", {heard_as_recorded(0.9f, 1000), same_data_bad_sum},
         true},
    };
    for (const firm_case& c : cases) {
        const merged m = merge(c.copies);
        ASSERT_EQ(m.blocks.size(), 1u) << c.name;
        ASSERT_TRUE(m.blocks[0].good) << c.name;
        EXPECT_EQ(m.blocks[0].weak, c.weak) << c.name;
    }
}

// Of a block heard only bad, the copy kept is the best heard: more of it,
// then its checksum read, then every byte framed, then its weakest bit
// clearer; whichever pass heard it first.
TEST(BlockMerge, TheBestBadCopyIsKept) {
    auto bad = [](std::uint8_t fill, std::uint16_t have, bool checksum_read, bool framed, float margin) {
        block_copy copy = copy_of(fill, false);
        copy.have = have;
        copy.checksum_read = checksum_read;
        copy.framed = framed;
        copy.margin = margin;
        return copy;
    };
    struct bad_case {
        const char* name;
        block_copy better, worse;
    };
    const bad_case cases[] = {
        {"more bytes heard", bad(0x11, 8, true, false, 0.1f), bad(0x22, 6, false, true, 0.9f)},
        {"more bytes heard, both cut short", bad(0x11, 7, false, false, 0.1f), bad(0x22, 5, false, true, 0.9f)},
        {"its checksum read", bad(0x11, 8, true, false, 0.1f), bad(0x22, 8, false, true, 0.9f)},
        {"every byte framed", bad(0x11, 8, true, true, 0.1f), bad(0x22, 8, true, false, 0.9f)},
        {"a clearer weakest bit", bad(0x11, 8, true, true, 0.5f), bad(0x22, 8, true, true, 0.2f)},
    };
    for (const bad_case& c : cases)
        for (const bool better_first : {true, false}) {
            block_copy first = better_first ? c.better : c.worse, second = better_first ? c.worse : c.better;
            first.at = 1000;
            second.at = 1003;
            const merged m = merge({first, second});
            ASSERT_EQ(m.blocks.size(), 1u) << c.name;
            EXPECT_FALSE(m.blocks[0].good) << c.name;
            EXPECT_EQ(m.blocks[0].data[0], 0x11) << c.name << (better_first ? ", heard first" : ", heard second");
            EXPECT_EQ(m.blocks[0].have, c.better.have) << c.name;
        }
}

// A header is weighed as its data is, against every header heard at its
// time: one another pass heard otherwise as decisively is not trusted; and
// the header heard most often stands wherever its copies lie among the
// others.
TEST(BlockMerge, AHeaderIsTrustedOnlyWhereItStandsAgainstTheOthersHeardThen) {
    auto other_header = [](float decisive) {
        block_copy copy = copy_of(0x11, false, 1003);
        copy.address = 0x1100;  // its high byte
        for (float& h : copy.head)
            h = decisive;
        return copy;
    };
    const merged contested = merge({copy_of(0x11, true), other_header(1)});
    EXPECT_TRUE(contested.blocks.empty());
    EXPECT_EQ(contested.refused, 1u);
    const merged clear = merge({copy_of(0x11, true), other_header(0.3f)});
    ASSERT_EQ(clear.blocks.size(), 1u);
    EXPECT_TRUE(clear.blocks[0].good);
    EXPECT_EQ(clear.blocks[0].address, 0x1000);

    // Two copies of a header against three heard otherwise, more
    // decisively: where each of the three is its own, the header may pass
    // once; where they heard one byte alike, it is in doubt there too.
    auto header_at = [](std::uint16_t address, std::uint8_t number, float decisive, bool good, std::int64_t at) {
        block_copy copy = copy_of(0x11, good, at);
        copy.address = address;
        copy.number = number;
        for (float& h : copy.head)
            h = decisive;
        return copy;
    };
    const merged own_ways = merge({header_at(0x1000, 0, 0.55f, true, 1000), header_at(0x1000, 0, 0.55f, true, 1001),
                                   header_at(0x2000, 0, 0.9f, false, 1002), header_at(0x3000, 0, 0.9f, false, 1003),
                                   header_at(0x4000, 0, 0.9f, false, 1004)});
    ASSERT_EQ(own_ways.blocks.size(), 1u);
    EXPECT_TRUE(own_ways.blocks[0].good);
    EXPECT_EQ(own_ways.blocks[0].address, 0x1000);
    const merged alike = merge({header_at(0x1000, 0, 0.55f, true, 1000), header_at(0x1000, 0, 0.55f, true, 1001),
                                header_at(0x2000, 5, 0.9f, false, 1002), header_at(0x3000, 5, 0.9f, false, 1003),
                                header_at(0x4000, 5, 0.9f, false, 1004)});
    EXPECT_TRUE(alike.blocks.empty());
    EXPECT_EQ(alike.refused, 1u);

    // A header misread in its number: the block is the one heard most
    // often, at its time, of its copies alone.
    const merged renumbered = merge({header_at(0x1000, 2, 1, true, 1000), header_at(0x1000, 3, 1, true, 1002),
                                     header_at(0x1000, 3, 1, true, 1004)});
    ASSERT_EQ(renumbered.blocks.size(), 1u);
    EXPECT_EQ(renumbered.blocks[0].number, 3);
    EXPECT_EQ(renumbered.blocks[0].at, 1002);
    EXPECT_EQ(renumbered.blocks[0].copies, 2u);

    block_copy phantom = copy_of(0x11, true, 1000);
    phantom.address = 0x5000;
    for (const std::int64_t first : {0, 2000}) {
        std::vector<block_copy> copies = {phantom, copy_of(0x11, true, 1002), copy_of(0x11, true, 1004)};
        if (first > 0)
            copies.insert(copies.begin(), copy_of(0x33, true, first - 5000));
        const merged m = merge(copies);
        ASSERT_EQ(m.blocks.size(), first > 0 ? 2u : 1u);
        EXPECT_EQ(m.blocks.back().address, 0x1000);
        EXPECT_TRUE(m.blocks.back().good);
    }
}

}  // namespace

namespace {

// The last byte of a block of 256 is weighed as decisively as it was
// heard, apart from its checksum's: a lone good copy does not stand against
// a bad one that heard that byte otherwise as decisively, and stands where
// the bad one heard it weakly.
TEST(BlockMerge, TheLastByteOfAFullBlockIsWeighedAsItWasHeard) {
    auto full_block = [](bool good, std::int64_t at) {
        block_copy copy = copy_of(0x11, good, at);
        copy.length = copy.have = 256;
        for (std::size_t i = 0; i < 256; ++i)
            copy.data[i] = static_cast<std::uint8_t>(i * 7);
        return copy;
    };
    for (const float there : {0.9f, 0.2f}) {
        block_copy rival = full_block(false, 1003);
        rival.data[255] = 0x42;
        rival.decisive[255] = there;
        rival.checksum_decisive = 1.1f - there;
        const merged m = merge({full_block(true, 1000), rival});
        ASSERT_EQ(m.blocks.size(), 1u) << there;
        EXPECT_EQ(m.blocks[0].good, there < 0.5f) << there;
        EXPECT_EQ(m.blocks[0].data[255], there < 0.5f ? static_cast<std::uint8_t>(255 * 7) : 0x42) << there;
    }
}

}  // namespace
