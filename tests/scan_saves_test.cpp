// --scan over a tape of several saves: each save's memory is its own,
// whatever the save before it held, and what no block of it holds reads
// as 00.
#include "files.hpp"
#include "recording.hpp"
#include "run.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

using recording::bytes;

const std::string program = CAS_TO_TAP;

// The monitor's blocks of `memory` from `address`, less block `missing`
// (counting from 0; -1 for none).
bytes blocks_without(const bytes& memory, std::uint16_t address, int missing) {
    bytes tape = recording::monitor_blocks(memory, address);
    if (missing >= 0)
        tape.erase(tape.begin() + 277 * missing, tape.begin() + 277 * (missing + 1));
    return tape;
}

TEST(ScanSaves, AHoleInASaveIsNullsWhateverTheSaveBeforeHeld) {
    const bytes first(4 * 256, 0xAA);
    const bytes second(4 * 256, 0x55);
    for (int missing : {1, 2}) {
        SCOPED_TRACE(missing);
        const scratch_folder scratch;
        const fs::path dir{scratch.path};
        write_file(dir / "in.cas", recording::joined({recording::leader_nulls(), blocks_without(first, 0x4000, -1),
                                                      recording::leader_nulls(), blocks_without(second, 0x4000, missing)}));
        const run_result result = run(program, {program, "--scan", "in.cas", "out.tap"}, dir.string());
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_NE(result.err.find("missing"), std::string::npos) << result.err;
        bytes held = second;
        std::fill(held.begin() + 256 * missing, held.begin() + 256 * (missing + 1), 0x00);
        bytes expected = tap_block(first);
        const bytes then = tap_block(held);
        expected.insert(expected.end(), then.begin(), then.end());
        EXPECT_EQ(read_file(dir / "out.tap"), expected);
    }
}

// A save whose only block the tape's end cuts is read when the tape ends:
// within its nulls it is good, within its data it is passed over; either
// way it ends the save before it, which is written.
TEST(ScanSaves, ABlockCutAtTheTapesEndEndsTheSaveBeforeIt) {
    const bytes first(2 * 256, 0xAA);
    const bytes second(100, 0x55);
    const struct {
        std::size_t cut;  // bytes cut from the tape's end
        bool second_good;
    } cases[] = {{1, true}, {5, true}, {10, true}, {12, false}, {50, false}, {105, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cut);
        const scratch_folder scratch;
        const fs::path dir{scratch.path};
        bytes tape = recording::joined({recording::leader_nulls(), blocks_without(first, 0x4000, -1),
                                        recording::leader_nulls(), blocks_without(second, 0x6000, -1)});
        tape.resize(tape.size() - c.cut);
        write_file(dir / "in.cas", tape);
        const run_result result = run(program, {program, "--scan", "in.cas", "out.tap"}, dir.string());
        EXPECT_EQ(result.status, 0) << result.err;
        bytes expected = tap_block(first);
        if (c.second_good) {
            const bytes then = tap_block(second);
            expected.insert(expected.end(), then.begin(), then.end());
        } else {
            EXPECT_NE(result.err.find("save 2: no block from 6000, number 0, is good: it is passed over"),
                      std::string::npos) << result.err;
        }
        EXPECT_EQ(read_file(dir / "out.tap"), expected) << result.err;
    }
}

// A block read twice, both copies good (a tape played over a stretch
// again) before the last: the save is whole, and no copy is told as bad.
TEST(ScanSaves, TwoGoodCopiesOfABlockMakeNoWarning) {
    const bytes memory(3 * 256, 0x3C);
    const bytes blocks = recording::monitor_blocks(memory, 0x4000);
    for (std::size_t repeated : {0u, 1u}) {  // not block 0, which ends a save
        SCOPED_TRACE(repeated);
        const scratch_folder scratch;
        const fs::path dir{scratch.path};
        bytes tape = recording::joined({recording::leader_nulls(), blocks});
        const auto copy = tape.begin() + static_cast<std::ptrdiff_t>(256 + 277 * repeated);
        tape.insert(copy + 277, copy, copy + 277);
        write_file(dir / "in.cas", tape);
        const run_result result = run(program, {program, "--scan", "in.cas", "out.tap"}, dir.string());
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.err, "");
        EXPECT_EQ(read_file(dir / "out.tap"), tap_block(memory));
        const run_result checked = run(program, {program, "--check", "--scan", "in.cas"}, dir.string());
        EXPECT_EQ(checked.status, 0) << checked.out;
    }
}

}  // namespace
