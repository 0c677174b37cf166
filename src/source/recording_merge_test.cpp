// The merge of several recordings of one tape: what is kept, what is left
// out and named, and recordings of different tapes told apart.
#include "source/recording_merge.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

constexpr int tape_blocks = 10;

// Block `index` (from 0) of a W tape of 10 blocks from 1000, its bytes
// made from `seed`; numbers count down to 0.
recorded_block block_of(int index, bool trusted = true, std::uint8_t seed = 0) {
    recorded_block block;
    block.number = static_cast<std::uint8_t>(tape_blocks - 1 - index);
    block.address = static_cast<std::uint16_t>(0x1000 + 256 * index);
    block.length = index == tape_blocks - 1 ? 40 : 256;
    block.trusted = trusted;
    block.at = 1.0 + index;
    for (int i = 0; i < block.length; ++i)
        block.data[i] = static_cast<std::uint8_t>(i * 7 + index + seed);
    return block;
}

// A recording of the tape that gives every block but those in `bad`,
// which it heard bad.
std::vector<recorded_block> recording_without(std::vector<int> bad, int blocks = tape_blocks) {
    std::vector<recorded_block> recording;
    for (int i = 0; i < blocks; ++i)
        recording.push_back(block_of(i, std::find(bad.begin(), bad.end(), i) == bad.end()));
    return recording;
}

std::vector<int> numbers_of(const tape_merge& merge) {
    std::vector<int> numbers;
    for (const merged_block& block : merge.blocks)
        numbers.push_back(block.key.number);
    return numbers;
}

std::vector<std::uint8_t> tape_of(const std::vector<std::vector<recorded_block>>& recordings) {
    tape_merge merge;
    merge_recordings(recordings, merge);
    std::vector<std::uint8_t> tape;
    lay_out_merge(merge, tape);
    return tape;
}

TEST(RecordingMerge, EachRecordingGivesWhatTheOthersLost) {
    const std::vector<std::vector<recorded_block>> recordings = {
        recording_without({3}), recording_without({5, 9}), recording_without({}, 6)};
    tape_merge merge;
    merge_recordings(recordings, merge);
    EXPECT_EQ(numbers_of(merge), (std::vector<int>{9, 8, 7, 6, 5, 4, 3, 2, 1, 0}));
    EXPECT_TRUE(merge.disputed.empty());
    EXPECT_TRUE(merge.lost.empty());
    EXPECT_TRUE(merge.apart.empty());
    // The last block (number 0) the first alone gives: the second heard
    // it bad and the third was cut short before it.
    ASSERT_EQ(merge.tally.size(), 3u);
    EXPECT_EQ(merge.tally[0].gave, 9u);
    EXPECT_EQ(merge.tally[0].alone, 1u);
    EXPECT_EQ(merge.tally[1].gave, 8u);
    EXPECT_EQ(merge.tally[1].alone, 0u);
    EXPECT_EQ(merge.tally[2].gave, 6u);
    EXPECT_EQ(merge.tally[2].alone, 0u);
    // The bytes are the copies', with their sums, and a block backed by
    // three recordings says so.
    EXPECT_EQ(merge.blocks[0].backed, 3u);
    EXPECT_EQ(merge.blocks[9].key.length, 40);
    EXPECT_EQ(merge.blocks[6].data[10], block_of(6).data[10]);

    // Any order: the same tape.
    const std::vector<std::uint8_t> first = tape_of(recordings);
    std::vector<std::size_t> order = {0, 1, 2};
    while (std::next_permutation(order.begin(), order.end()))
        EXPECT_EQ(tape_of({recordings[order[0]], recordings[order[1]], recordings[order[2]]}), first);
    // One save: its leader, then ten blocks of 256 or 40 bytes, each with
    // sync, header, checksum and nulls.
    EXPECT_EQ(first.size(), 256u + 9u * (256 + 21) + (40 + 21));
}

TEST(RecordingMerge, ABlockNoRecordingGaveWholeIsNamedWithWhereItWasHeard) {
    tape_merge merge;
    // Block 4 bad in both; block 6 heard in neither, though 5 and 7 were.
    std::vector<recorded_block> first = recording_without({4}), second = recording_without({4});
    first.erase(first.begin() + 6);
    second.erase(second.begin() + 6);
    second[4].at = 20.5;
    merge_recordings({first, second}, merge);
    EXPECT_EQ(merge.blocks.size(), 8u);
    ASSERT_EQ(merge.lost.size(), 2u);
    EXPECT_EQ(merge.lost[0].key.number, 5);
    EXPECT_EQ(merge.lost[0].key.address, 0x1400);
    ASSERT_EQ(merge.lost[0].bad.size(), 2u);
    EXPECT_EQ(merge.lost[0].bad[1].recording, 1u);
    EXPECT_EQ(merge.lost[0].bad[1].at, 20.5);
    EXPECT_EQ(merge.lost[1].key.number, 3);
    EXPECT_EQ(merge.lost[1].key.address, 0x1600);
    EXPECT_TRUE(merge.lost[1].bad.empty());

    // A bad copy whose header is itself a misreading (its sum held by
    // chance) names no block, nor the hundreds its number would put after
    // it; two recordings that heard it alike do.
    recorded_block junk = block_of(0, false);
    junk.number = 200;
    junk.address = 0x4BDF;
    first.push_back(junk);
    merge_recordings({first, second}, merge);
    EXPECT_EQ(merge.lost.size(), 2u);
    second.push_back(junk);
    merge_recordings({first, second}, merge);
    EXPECT_EQ(merge.lost.size(), 3u);

    // A block heard only bad is lost though another save has a block of
    // its number, or one at its address, heard whole.
    {
        std::vector<recorded_block> one = recording_without({}, 3), two = recording_without({}, 3);
        recorded_block other = block_of(1);  // number 8 at 1100, of a save from 0200
        other.address = 0x0A00;
        one.push_back(other);
        two.push_back(other);
        recorded_block bad = block_of(1, false);
        bad.address = 0x3000;  // number 8 again, of a save from 2800
        one.push_back(bad);
        two.push_back(bad);
        merge_recordings({one, two}, merge);
        bool found = false;
        for (const lost_block& l : merge.lost)
            found = found || (l.key.address == 0x3000 && l.key.number == 8 && l.bad.size() == 2);
        EXPECT_TRUE(found);
    }
    // A tape cut short in every recording: the blocks down to 0 are lost.
    merge_recordings({recording_without({}, 7), recording_without({}, 8)}, merge);
    ASSERT_EQ(merge.lost.size(), 2u);
    EXPECT_EQ(merge.lost[1].key.number, 0);
    EXPECT_EQ(merge.lost[1].key.address, 0x1900);
    // A save's blocks are whole but its last, whose length no copy told.
    EXPECT_EQ(merge.lost[0].key.length, 256);
    EXPECT_EQ(merge.lost[1].key.length, 0);
}

TEST(RecordingMerge, TrustedCopiesThatDifferAreLeftOutAndNamed) {
    // The second recording's block 6 holds with two bits moved: its sum is
    // the same.
    std::vector<recorded_block> first = recording_without({}), second = recording_without({});
    second[6].data[3] ^= 0x04;
    second[6].data[9] ^= 0x04;
    ASSERT_NE(second[6].data[3] & 0x04, first[6].data[3] & 0x04);
    ASSERT_NE(second[6].data[9] & 0x04, first[6].data[9] & 0x04);
    tape_merge merge;
    merge_recordings({first, second}, merge);
    EXPECT_EQ(merge.blocks.size(), 9u);
    ASSERT_EQ(merge.disputed.size(), 1u);
    EXPECT_EQ(merge.disputed[0].key.number, 3);
    ASSERT_EQ(merge.disputed[0].versions.size(), 2u);
    EXPECT_EQ(merge.disputed[0].versions[0].size() + merge.disputed[0].versions[1].size(), 2u);
    EXPECT_TRUE(merge.apart.empty());
    EXPECT_TRUE(merge.lost.empty());
    // Not guessed either way: no copy of it is in the tape.
    for (const merged_block& block : merge.blocks)
        EXPECT_NE(block.key.number, 3);
}

struct rival_case {
    const char* what;
    int backing;        // recordings that trust the first version
    int rivals;         // recordings that trust the other
    bool rival_weak;
    bool kept;          // the first version is taken
};

const rival_case rival_cases[] = {
    {"two against one on weak frames", 2, 1, true, true},
    {"two against one on firm frames", 2, 1, false, false},
    {"one against one on weak frames", 1, 1, true, false},
    {"three against two on weak frames", 3, 2, true, false},
};

TEST(RecordingMerge, AVersionBackedByMoreRecordingsOutweighsOnlyALoneWeakRival) {
    for (const rival_case& c : rival_cases) {
        std::vector<std::vector<recorded_block>> recordings;
        for (int i = 0; i < c.backing; ++i)
            recordings.push_back(recording_without({}));
        for (int i = 0; i < c.rivals; ++i) {
            recordings.push_back(recording_without({}));
            recordings.back()[2] = block_of(2, true, 1);
            recordings.back()[2].weak = c.rival_weak;
        }
        tape_merge merge;
        merge_recordings(recordings, merge);
        EXPECT_EQ(merge.blocks.size(), c.kept ? 10u : 9u) << c.what;
        EXPECT_EQ(merge.disputed.size(), c.kept ? 0u : 1u) << c.what;
        if (c.kept) {
            EXPECT_EQ(merge.blocks[2].data[5], block_of(2).data[5]) << c.what;
        }
    }
}

TEST(RecordingMerge, RecordingsOfDifferentTapesAreToldApart) {
    // Another program at the same addresses: every block differs.
    std::vector<recorded_block> other;
    for (int i = 0; i < tape_blocks; ++i)
        other.push_back(block_of(i, true, 0x55));
    tape_merge merge;
    merge_recordings({recording_without({}), recording_without({1}), other}, merge);
    ASSERT_EQ(merge.apart.size(), 2u);
    EXPECT_EQ(merge.apart[0].first, 0u);
    EXPECT_EQ(merge.apart[0].second, 2u);
    EXPECT_EQ(merge.apart[0].shared, 10u);
    EXPECT_EQ(merge.apart[0].differ, 10u);
    EXPECT_EQ(merge.apart[1].first, 1u);
    EXPECT_EQ(merge.apart[1].shared, 9u);
    // Half of them differing is not most.
    std::vector<recorded_block> half = recording_without({});
    for (int i = 0; i < 5; ++i)
        half[static_cast<std::size_t>(i)] = block_of(i, true, 0x55);
    merge_recordings({recording_without({}), half}, merge);
    EXPECT_TRUE(merge.apart.empty());
    EXPECT_EQ(merge.disputed.size(), 5u);
}

TEST(RecordingMerge, ASaveKeepsItsName) {
    std::vector<recorded_block> named = recording_without({}), unnamed = recording_without({});
    named[0].named = true;
    named[0].name = 'L';
    // The name's prefix comes first in either order.
    for (const auto& recordings : {std::vector<std::vector<recorded_block>>{named, unnamed},
                                   std::vector<std::vector<recorded_block>>{unnamed, named}}) {
        const std::vector<std::uint8_t> tape = tape_of(recordings);
        ASSERT_GT(tape.size(), 4u);
        EXPECT_EQ(tape[0], 0xD3);
        EXPECT_EQ(tape[2], 0xD3);
        EXPECT_EQ(tape[3], 'L');
    }
}

// Several saves on one tape come in the order of their first blocks'
// addresses, whatever order they were heard in, each counting down; a
// save's start is its highest block, not the first heard of it.
TEST(RecordingMerge, SavesComeInTheOrderOfTheirStarts) {
    auto block = [](std::uint16_t address, std::uint8_t number, std::uint16_t length) {
        recorded_block b;
        b.address = address;
        b.number = number;
        b.length = length;
        b.trusted = true;
        for (int i = 0; i < length; ++i)
            b.data[i] = static_cast<std::uint8_t>(address + i);
        return b;
    };
    // Saves from 1000 (two blocks), 1080 (one of 16 bytes) and 0800
    // (three): each save's address plus 256 times its numbers is its own,
    // in an order other than that of the starts.
    const std::vector<recorded_block> heard = {
        block(0x1080, 0, 16), block(0x1100, 0, 256), block(0x0A00, 0, 256),
        block(0x1000, 1, 256), block(0x0900, 1, 256), block(0x0800, 2, 256),
    };
    std::vector<recorded_block> reversed(heard.rbegin(), heard.rend());
    for (const auto& recording : {heard, reversed}) {
        tape_merge merge;
        merge_recordings({recording, recording}, merge);
        std::vector<int> addresses;
        for (const merged_block& b : merge.blocks)
            addresses.push_back(b.key.address);
        EXPECT_EQ(addresses, (std::vector<int>{0x0800, 0x0900, 0x0A00, 0x1000, 0x1100, 0x1080}));
        EXPECT_TRUE(merge.lost.empty());
        // Each save laid out after a leader of its own.
        std::vector<std::uint8_t> tape;
        lay_out_merge(merge, tape);
        EXPECT_EQ(tape.size(), 3u * 256 + 5 * (256 + 21) + (16 + 21));
    }
    // A save that runs past FFFF starts where its highest number is, not
    // at its lowest address: it comes after the save from 8000.
    const std::vector<recorded_block> wrapping = {block(0x0000, 0, 256), block(0x8000, 0, 256), block(0xFF00, 1, 256)};
    for (const auto& recording : {wrapping, std::vector<recorded_block>(wrapping.rbegin(), wrapping.rend())}) {
        tape_merge merge;
        merge_recordings({recording, recording}, merge);
        std::vector<int> addresses;
        for (const merged_block& b : merge.blocks)
            addresses.push_back(b.key.address);
        ASSERT_EQ(addresses.size(), 3u);
        EXPECT_EQ(addresses[0], 0x8000);
    }
}

// A recording may hold a block many times over (a tape played twice, a
// CAS of repeated saves): each copy agrees with itself, and the block is
// kept once.
TEST(RecordingMerge, ABlockHeardManyTimesInOneRecordingIsKeptOnce) {
    std::vector<recorded_block> repeated;
    for (int copy = 0; copy < 40; ++copy)
        for (int i = 0; i < tape_blocks; ++i)
            repeated.push_back(block_of(i));
    tape_merge merge;
    merge_recordings({repeated, recording_without({}), repeated}, merge);
    EXPECT_EQ(numbers_of(merge), (std::vector<int>{9, 8, 7, 6, 5, 4, 3, 2, 1, 0}));
    EXPECT_TRUE(merge.disputed.empty());
    EXPECT_TRUE(merge.apart.empty());
    EXPECT_EQ(merge.blocks[0].backed, 3u);
}

}  // namespace
