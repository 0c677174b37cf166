#include "tape/recording_check.hpp"

#include "common/byte_scan.hpp"
#include "recording.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

using recording::bytes;

// The problems found in `cas` handed over in pieces of `piece` bytes, the
// full blocks summed 32 bytes a step or by the plain sum.
problem_list problems_in(const bytes& cas, std::size_t piece, bool wide = false) {
    static recording_check check;
    check = recording_check{};
    check.wide_vectors = wide;
    for (std::size_t at = 0; at < cas.size(); at += piece)
        check_recording_bytes(check, cas.data() + at, std::min(piece, cas.size() - at));
    finish_recording(check);
    return check.problems;
}

std::string text_of(const problem_list& problems) {
    std::string text;
    for (std::size_t i = 0; i < problems.size; ++i)
        text += std::to_string(problems.first[i].offset) + ": " + problems.first[i].text + "\n";
    return text + std::to_string(problems.count) + " in all";
}

// Every part of a recording (the leader, a header, the data, a gap) cut at
// every place by the end of a piece, as a read that returns less than asked
// for or the end of a buffer cuts it: the check finds the same.
TEST(RecordingCheck, FindsTheSameWhereverThePiecesEnd) {
    const bytes intact = recording::make_recording(recording::program_of_size(1000));
    bytes damaged = intact;
    damaged[700] ^= 0x01;                  // a data byte of block 2
    damaged[260 + 277 + 5 + 3] ^= 0x01;    // block 2's number
    damaged.insert(damaged.end(), 3, 0x00);  // past the last block
    const std::string expected = text_of(problems_in(damaged, damaged.size()));
    EXPECT_NE(expected.find("block 2: number is"), std::string::npos) << expected;
    EXPECT_NE(expected.find("goes on after block"), std::string::npos) << expected;
    for (std::size_t piece = 1; piece <= 300; ++piece) {
        ASSERT_EQ(problems_in(intact, piece).count, 0) << "pieces of " << piece;
        ASSERT_EQ(text_of(problems_in(damaged, piece)), expected) << "pieces of " << piece;
    }
}

TEST(RecordingCheck, SumsUpAnIntactRecording) {
    const bytes program = recording::program_of_size(3 * 256 - 35);  // three full blocks
    static recording_check check;
    check = recording_check{};
    const bytes cas = recording::make_recording(program, 'Q');
    check_recording_bytes(check, cas.data(), cas.size());
    finish_recording(check);
    EXPECT_EQ(check.problems.count, 0);
    EXPECT_EQ(check.name, 'Q');
    EXPECT_EQ(check.blocks, 3u);
    EXPECT_EQ(check.program.walk.address, 0x10D6u + 3 * 256);
    EXPECT_TRUE(check_is_over(check));
}

TEST(RecordingCheck, KeepsTheFirstTenProblemsByOffset) {
    problem_list list;
    for (int i = 20; i > 0; --i)
        add_problem(list, i, "problem %d", i);
    EXPECT_EQ(list.count, 20);
    ASSERT_EQ(list.size, 10u);
    for (std::size_t i = 0; i < list.size; ++i)
        EXPECT_EQ(list.first[i].offset, static_cast<std::int64_t>(i + 1));
    EXPECT_STREQ(list.first[0].text, "problem 1");
}

}  // namespace

// Each byte of a gap damaged in turn, where a block's data and the gap
// after it lie in one piece (checked in one step, or with the full blocks
// after it in a run) and where the pieces are single bytes (checked part
// by part): found, and the same problems at the same offsets either way.
// The gaps after block 1, after a full block 2 and before the last block.
TEST(RecordingCheck, AGapDamagedAnywhereIsFoundWhetherTheGapIsWholeOrCut) {
    const bytes intact = recording::make_recording(recording::program_of_size(1000));
    for (std::size_t at = 0; at < 3 * 21; ++at) {
        const std::size_t block = at / 21 == 0 ? 1 : at / 21 == 1 ? 2 : 4;
        const std::size_t gap = 260 + 10 + 256 + 277 * (block - 1);  // checksum, nulls, next sync and header
        SCOPED_TRACE("gap byte " + std::to_string(at % 21) + " after block " + std::to_string(block));
        const std::size_t byte = gap + at % 21;
        bytes damaged = intact;
        damaged[byte] ^= 0x10;
        const std::string whole = text_of(problems_in(damaged, damaged.size()));
        EXPECT_EQ(text_of(problems_in(damaged, 1)), whole);
        EXPECT_EQ(text_of(problems_in(damaged, damaged.size(), have_wide_vectors())), whole);
        EXPECT_EQ(whole.find("\n0 in all"), std::string::npos) << whole;  // found, either way
    }
}

namespace {

// Each data byte of a full block among full ones damaged in turn: its sum
// no longer holds, and that is told the same where the blocks are summed
// 32 bytes a step, by the plain sum, and byte by byte.
TEST(RecordingCheck, ADataByteDamagedAnywhereInAFullBlockIsFoundEachWay) {
    const bytes intact = recording::make_recording(recording::program_of_size(3000));
    const std::size_t data = 260 + 277 * 2 + 10;  // block 3's
    int told = 0;
    for (std::size_t byte = data; byte < data + 256; ++byte) {
        bytes damaged = intact;
        damaged[byte] ^= 0x40;
        const std::string by_bytes = text_of(problems_in(damaged, 1));
        SCOPED_TRACE("data byte " + std::to_string(byte - data));
        EXPECT_EQ(text_of(problems_in(damaged, damaged.size())), by_bytes);
        EXPECT_EQ(text_of(problems_in(damaged, damaged.size(), have_wide_vectors())), by_bytes);
        told += by_bytes.find("block 3: data checksum") != std::string::npos ? 1 : 0;
    }
    EXPECT_EQ(told, 256);
}

// Each byte of the sync, header and checksum of a block among full ones,
// damaged in several ways, where the blocks around it are checked in one
// step (a whole recording in one piece) and byte by byte: found, and told
// the same either way.
TEST(RecordingCheck, AHeaderDamagedAmongFullBlocksIsFoundInOneStepAsByteByByte) {
    const bytes intact = recording::make_recording(recording::program_of_size(3000));
    int compared = 0;
    for (const std::size_t block : {std::size_t{2}, std::size_t{6}}) {
        // From the checksum of the block before to the header's sum.
        const std::size_t first = 260 + 277 * (block - 1) - 11;
        for (std::size_t byte = first; byte < first + 21; ++byte) {
            for (const int change : {0x01, 0x10, 0x80, 0x100, 0x1FF}) {
                bytes damaged = intact;
                damaged[byte] = change == 0x100   ? 0x00
                                : change == 0x1FF ? 0xFF
                                                  : static_cast<std::uint8_t>(damaged[byte] ^ change);
                if (damaged[byte] == intact[byte])
                    continue;
                const std::string by_bytes = text_of(problems_in(damaged, 1));
                SCOPED_TRACE("block " + std::to_string(block) + " byte " + std::to_string(byte - first) + " change " +
                             std::to_string(change));
                EXPECT_EQ(text_of(problems_in(damaged, damaged.size())), by_bytes);
                EXPECT_EQ(text_of(problems_in(damaged, damaged.size(), have_wide_vectors())), by_bytes);
                EXPECT_EQ(by_bytes.find("\n0 in all"), std::string::npos) << by_bytes;
                ++compared;
            }
        }
    }
    EXPECT_GT(compared, 150);
}

// A header that is wrong but sums right, as a faulty writer makes it, or
// whose first data byte happens to be the sum its header should have:
// among full blocks, checked in one step and byte by byte, found and told
// the same. Block 199 stands at D6D6, where the address's two bytes agree.
TEST(RecordingCheck, AHeaderWrongButSummingRightIsFoundInOneStepAsByteByByte) {
    const bytes intact = recording::make_recording(recording::program_of_size(52000));
    int compared = 0;
    for (const std::size_t block : {std::size_t{2}, std::size_t{6}, std::size_t{199}}) {
        const std::size_t header = 260 + 277 * (block - 1) + 5;
        ASSERT_LT(header + 5, intact.size());
        for (int field = 0; field < 5; ++field) {
            for (const int change : {1, -1, 0x10}) {
                bytes damaged = intact;
                if (field < 4) {
                    damaged[header + field] = static_cast<std::uint8_t>(damaged[header + field] + change);
                    damaged[header + 4] = static_cast<std::uint8_t>(damaged[header] + damaged[header + 1] +
                                                                    damaged[header + 2] + damaged[header + 3]);
                } else {
                    damaged[header + 5] = damaged[header + 4];
                    damaged[header + 4] = static_cast<std::uint8_t>(damaged[header + 4] + change);
                }
                const std::string by_bytes = text_of(problems_in(damaged, 1));
                SCOPED_TRACE("block " + std::to_string(block) + " field " + std::to_string(field) + " change " +
                             std::to_string(change));
                EXPECT_EQ(text_of(problems_in(damaged, damaged.size())), by_bytes);
                EXPECT_EQ(text_of(problems_in(damaged, damaged.size(), have_wide_vectors())), by_bytes);
                EXPECT_EQ(by_bytes.find("\n0 in all"), std::string::npos) << by_bytes;
                ++compared;
            }
        }
    }
    EXPECT_EQ(compared, 45);
}

}  // namespace

namespace {

// Each of the leader's 256 nulls damaged in turn, the recording in one
// piece (the nulls looked at in one step) and byte by byte: found at its
// offset, and told the same either way.
TEST(RecordingCheck, ALeaderNullDamagedAnywhereIsFoundInOneStepAsByteByByte) {
    const bytes intact = recording::make_recording(recording::program_of_size(300));
    int told = 0;
    for (std::size_t byte = 4; byte < 260; ++byte) {
        bytes damaged = intact;
        damaged[byte] = static_cast<std::uint8_t>(byte % 7 == 0 ? 0x80 : 0x01);
        const std::string by_bytes = text_of(problems_in(damaged, 1));
        SCOPED_TRACE("leader byte " + std::to_string(byte));
        EXPECT_EQ(text_of(problems_in(damaged, damaged.size())), by_bytes);
        told += by_bytes.rfind(std::to_string(byte) + ": the leader has", 0) == 0 ? 1 : 0;
    }
    EXPECT_EQ(told, 256);
}

}  // namespace
