// --decode of several tape images whose trusted copies of a block differ:
// the block is left out, and each version is named with every recording
// that gave it.
#include "files.hpp"
#include "recording.hpp"
#include "run.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

using recording::bytes;

TEST(MergeDisputes, EachVersionNamesEveryRecordingThatGaveIt) {
    const scratch_folder scratch;
    const fs::path dir{scratch.path};
    // Three blocks of machine code from 1000; in the third block of the
    // other version, bit 2 set in one byte and cleared in another, so that
    // its sum holds.
    bytes code(3 * 256);
    for (std::size_t i = 0; i < code.size(); ++i)
        code[i] = static_cast<std::uint8_t>(i * 29 + (i >> 7));
    bytes moved = code;
    std::size_t set = 2 * 256, cleared = 2 * 256;
    while ((moved[set] & 4) != 0)
        ++set;
    while ((moved[cleared] & 4) == 0)
        ++cleared;
    moved[set] |= 4;
    moved[cleared] &= static_cast<std::uint8_t>(~4);
    const auto tape_of = [](const bytes& memory) {
        return recording::joined({recording::leader_nulls(), recording::monitor_blocks(memory, 0x1000)});
    };
    write_file(dir / "a.cas", tape_of(code));
    write_file(dir / "b.cas", tape_of(moved));
    write_file(dir / "c.cas", tape_of(code));
    write_file(dir / "d.cas", tape_of(moved));
    const std::string program = CAS_TO_TAP;
    const run_result result = run(program, {program, "--decode", "a.cas", "b.cas", "c.cas", "d.cas", "out.cas"}, dir.string());
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_NE(result.err.find("cas-to-tap: block 0 1200: left out: trusted copies of it differ: "
                              "one in b.cas, d.cas; another in a.cas, c.cas\n"),
              std::string::npos)
        << result.err;
    EXPECT_NE(result.err.find("cas-to-tap: out.cas: 2 blocks from 4 recordings\n"), std::string::npos) << result.err;
    // Neither version is taken.
    const bytes out = read_file(dir / "out.cas");
    for (const bytes* version : {&code, &moved})
        EXPECT_EQ(std::search(out.begin(), out.end(), version->begin() + 512, version->end()), out.end());
}

// A recording that cannot be opened fails the decode of them all: nothing
// is written from the others.
TEST(MergeDisputes, ARecordingThatCannotBeOpenedFailsTheDecode) {
    const scratch_folder scratch;
    const fs::path dir{scratch.path};
    write_file(dir / "a.cas", recording::joined({recording::leader_nulls(), recording::monitor_blocks(bytes(300, 7), 0x1000)}));
    const std::string program = CAS_TO_TAP;
    const run_result result = run(program, {program, "--decode", "a.cas", "missing.cas", "out.cas"}, dir.string());
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, "Can't open input file\n");
    EXPECT_EQ(result.err, "cas-to-tap: missing.cas: No such file or directory\n");
    EXPECT_EQ(names_in(dir), std::vector<std::string>{"a.cas"});
    // Written to a descriptor other than standard output's, the messages
    // stay on standard output.
    const run_result through = run("/bin/sh", {"sh", "-c", "exec \"$0\" --decode a.cas missing.cas /dev/fd/3 3>out.cas", program},
                                   dir.string());
    EXPECT_EQ(through.status, 1);
    EXPECT_EQ(through.out, "Can't open input file\n");
    EXPECT_EQ(read_file(dir / "out.cas"), bytes{});
}

// The CAS a decode writes replaces an existing file only where it is
// empty (a CAS has no mark of its own to be told by), or with -f.
TEST(DecodeOutput, AnEmptyFileIsReplacedAndAnyOtherKeptWithoutForce) {
    const scratch_folder scratch;
    const fs::path dir{scratch.path};
    const bytes tape = recording::joined({recording::leader_nulls(), recording::monitor_blocks(bytes(300, 7), 0x1000)});
    write_file(dir / "a.cas", tape);
    const std::string program = CAS_TO_TAP;
    write_file(dir / "empty.cas", {});
    const run_result empty = run(program, {program, "--decode", "a.cas", "empty.cas"}, dir.string());
    EXPECT_EQ(empty.status, 0) << empty.out << empty.err;
    EXPECT_EQ(read_file(dir / "empty.cas"), read_file(dir / "a.cas"));
    const bytes notes = {'n', 'o', 't', 'e', 's', '\n'};
    write_file(dir / "notes.cas", notes);
    const run_result kept = run(program, {program, "--decode", "a.cas", "notes.cas"}, dir.string());
    EXPECT_EQ(kept.status, 1);
    EXPECT_EQ(kept.out, "Output file is not empty: not replaced (-f replaces it)\n");
    EXPECT_EQ(read_file(dir / "notes.cas"), notes);
}

}  // namespace
