// Recordings that differ from what CSAVE writes, one fault each: converted
// as ever, with a warning that says where; and through --check, which
// writes nothing and fails.
#include "files.hpp"
#include "recording.hpp"
#include "run.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

using recording::bytes;

const std::string program = CAS_TO_TAP;

// A three-block program: lines that link on, past the end of block 1.
const bytes lines = recording::program_of_size(600);

bytes intact() { return recording::make_recording(lines); }

// A recording of the program's memory after `change`, with every header
// and checksum made right again.
bytes resealed(const std::function<void(bytes&)>& change) {
    bytes memory = recording::memory_of(lines);
    change(memory);
    return recording::record_memory(memory);
}

std::uint32_t word_at(const bytes& memory, std::uint32_t address) {
    const std::size_t at = address - recording::load_address;
    return static_cast<std::uint32_t>(memory[at] | memory[at + 1] << 8);
}

void put_word(bytes& memory, std::uint32_t address, std::uint32_t value) {
    const std::size_t at = address - recording::load_address;
    memory[at] = static_cast<std::uint8_t>(value);
    memory[at + 1] = static_cast<std::uint8_t>(value >> 8);
}

// The address of the program's line `n`, counting from 0.
std::uint32_t line_address(const bytes& memory, int n) {
    std::uint32_t address = recording::program_address + 1;
    for (int i = 0; i < n; ++i)
        address = word_at(memory, address);
    return address;
}

// Sets the header byte `field` (0 address low .. 3 number) of block `block`
// (counting from 0) and makes its header checksum right again.
bytes with_header(std::size_t block, std::size_t field, std::uint8_t value) {
    bytes cas = intact();
    std::uint8_t* header = &cas[260 + 277 * block + 5];
    header[field] = value;
    header[4] = static_cast<std::uint8_t>(header[0] + header[1] + header[2] + header[3]);
    return cas;
}

// A NAS-SYS W tape of machine code: nulls where the D3 prefix and the name
// stand, and blocks from 0C80 rather than BASIC's 10D6.
bytes machine_code_tape() {
    bytes cas = intact();
    std::fill(cas.begin(), cas.begin() + 4, 0x00);
    for (std::size_t block = 0, at = 260; at < cas.size(); ++block, at += 277) {
        std::uint8_t* header = &cas[at + 5];
        const std::uint32_t address = 0x0C80 + 256 * static_cast<std::uint32_t>(block);
        header[0] = static_cast<std::uint8_t>(address);
        header[1] = static_cast<std::uint8_t>(address >> 8);
        header[4] = static_cast<std::uint8_t>(header[0] + header[1] + header[2] + header[3]);
    }
    return cas;
}

bytes changed(bytes cas, std::size_t offset, std::uint8_t value) {
    cas[offset] = value;
    return cas;
}

bytes joined(bytes first, const bytes& second) {
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

bytes cut(const bytes& cas, std::size_t size) { return bytes(cas.begin(), cas.begin() + static_cast<std::ptrdiff_t>(size)); }

// The number of lines in a program image, by its links.
std::size_t lines_in(const bytes& image) {
    std::size_t count = 0;
    for (std::size_t at = 1; image[at] != 0 || image[at + 1] != 0; ++count)
        at = (image[at] | image[at + 1] << 8) - recording::program_address;
    return count;
}

struct damage {
    const char* what;
    bytes cas;
    std::size_t offset;  // of the first problem
    const char* says;    // a part of the first warning
    bool scan_finds_it = false;  // whole saves that --scan converts: said first
};

std::vector<damage> damages() {
    const bytes cas = intact();
    const std::size_t end = cas.size();
    bytes binary(10000);
    for (std::size_t i = 0; i < binary.size(); ++i)
        binary[i] = static_cast<std::uint8_t>(i * 7 + 0x7F);
    const std::string text = "10 PRINT \"HELLO\"\n20 GOTO 10\n";
    bytes leader_without_nulls(cas.begin(), cas.begin() + 4);
    leader_without_nulls.insert(leader_without_nulls.end(), cas.begin() + 260, cas.end());
    bytes from_audio{0x00, 0x00, 0x00};
    from_audio.insert(from_audio.end(), cas.begin() + 260, cas.end());
    bytes extra_null = cas;
    extra_null.insert(extra_null.begin() + 10, 0x00);
    const std::size_t data_checksum_2 = 260 + 277 + 10 + 256;

    return {
        {"a flipped data byte", changed(cas, 600, cas[600] ^ 0x10), data_checksum_2, "block 2: data checksum"},
        {"a wrong prefix", changed(cas, 1, 0xD2), 1, "starts D3 D2 D3, expected D3 D3 D3", true},
        {"a byte among the leader's nulls", changed(cas, 100, 0x01), 100, "256 nulls", true},
        {"an extra null in the leader", extra_null, 260, "block 1: expected the sync", true},
        {"no nulls after the name", leader_without_nulls, 5, "nulls", true},
        {"decoded from audio", from_audio, 0, "expected D3 D3 D3", true},
        {"two saves joined", joined(cas, cas), end, "goes on after block 3", true},
        {"cut inside a block", cut(cas, 600), 600, "block 2: the recording ends inside its data"},
        {"cut after a whole block", cut(cas, 260 + 277), 260 + 277, "blocks 1 to 0 are missing"},
        {"a wrong header checksum", changed(cas, 260 + 9, cas[260 + 9] ^ 1), 269, "header checksum", true},
        {"a wrong address", with_header(1, 1, 0x20), 260 + 277 + 5, "address is 20D6, expected 11D6"},
        {"a block number out of turn", with_header(1, 3, 5), 260 + 277 + 8, "number is 5, expected 1"},
        {"a first block numbered one too high", with_header(0, 3, 3), 260 + 8,
         "block 1: number is 3, expected 2: the recording's length makes 3 blocks"},
        {"a short block that is not the last", with_header(0, 2, 0x80), 260 + 7, "only the last block"},
        {"a byte among a block's nulls", changed(cas, 260 + 10 + 256 + 4, 0x55), 260 + 10 + 256 + 4,
         "block 1: has 55 where the 10 nulls", true},
        {"a wrong end-of-program pointer", resealed([](bytes& m) { m[0] ^= 1; }), 270, "end-of-program pointer"},
        {"no 00 before the first line", resealed([](bytes& m) { m[recording::variable_bytes] = 0x20; }), 305,
         "before the first line is 20"},
        {"a chain without its end link", resealed([](bytes& m) {
             m.resize(m.size() - 2);
             put_word(m, recording::load_address, recording::load_address + static_cast<std::uint32_t>(m.size()));
         }),
         recording::offset_of(recording::load_address + static_cast<std::uint32_t>(recording::memory_of(lines).size()) - 3) + 1,
         "where the end link 0000 should be"},
        {"a last line without its 00", resealed([](bytes& m) {
             m.resize(m.size() - 3);
             put_word(m, recording::load_address, recording::load_address + static_cast<std::uint32_t>(m.size()));
         }),
         recording::offset_of(line_address(recording::memory_of(lines), static_cast<int>(lines_in(lines)) - 1)),
         "runs past the recorded data"},
        {"a machine-code tape", machine_code_tape(), 0, "the recording starts 00 00 00", true},
        {"a program binary", binary, 0, "the recording starts 7F"},
        {"a text file", bytes(text.begin(), text.end()), 0, "the recording starts 31 30 20"},
        {"an empty file", {}, 0, "ends inside its 260-byte leader"},
    };
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> result;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        result.push_back(line);
    return result;
}

// The lines after the one that points to --scan, which comes first where
// a scan finds whole saves, and nowhere else.
std::vector<std::string> lines_after_hint(std::vector<std::string> lines, const std::string& prefix,
                                          const damage& d) {
    const std::string hint = prefix + "not laid out as CSAVE writes it, but holds ";
    for (std::size_t i = 1; i < lines.size(); ++i)
        EXPECT_EQ(lines[i].find("--scan converts"), std::string::npos) << lines[i];
    if (!d.scan_finds_it) {
        if (!lines.empty()) {
            EXPECT_EQ(lines[0].find("--scan converts"), std::string::npos) << lines[0];
        }
        return lines;
    }
    EXPECT_FALSE(lines.empty());
    if (lines.empty())
        return lines;
    EXPECT_EQ(lines[0].rfind(hint, 0), 0u) << lines[0];
    EXPECT_NE(lines[0].find("; --scan converts "), std::string::npos) << lines[0];
    lines.erase(lines.begin());
    return lines;
}

class Check : public ::testing::Test {
protected:
    run_result convert(const std::vector<std::string>& args) {
        std::vector<std::string> argv{program};
        argv.insert(argv.end(), args.begin(), args.end());
        return run(program, argv, dir.string());
    }

    const scratch_folder scratch;
    const fs::path dir{scratch.path};
};

TEST_F(Check, DamagedRecordingsConvertAsEverWithAWarningThatSaysWhere) {
    for (const damage& d : damages()) {
        SCOPED_TRACE(d.what);
        write_file(dir / "in.cas", d.cas);
        const run_result result = convert({"in.cas", "out.tap"});
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(read_file(dir / "out.tap"), tap_block(payload_by_offset(d.cas)));
        const std::vector<std::string> warnings = lines_after_hint(lines_of(result.err), "cas-to-tap: in.cas: ", d);
        ASSERT_FALSE(warnings.empty());
        EXPECT_EQ(warnings[0].rfind("cas-to-tap: in.cas: offset " + std::to_string(d.offset) + ": ", 0), 0u)
            << warnings[0];
        EXPECT_NE(warnings[0].find(d.says), std::string::npos) << warnings[0];
    }
}

TEST_F(Check, CheckingADamagedRecordingFailsAndWritesNothing) {
    for (const damage& d : damages()) {
        SCOPED_TRACE(d.what);
        write_file(dir / "in.cas", d.cas);
        const run_result result = convert({"--check", "in.cas"});
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.err, "");
        const std::vector<std::string> problems = lines_after_hint(lines_of(result.out), "in.cas: ", d);
        ASSERT_FALSE(problems.empty());
        EXPECT_EQ(problems[0].rfind("in.cas: offset " + std::to_string(d.offset) + ": ", 0), 0u) << problems[0];
        EXPECT_EQ(names_in(dir), std::vector<std::string>{"in.cas"});
    }
}

// Programs that Nascom BASIC loads and runs, since the ROM rebuilds every
// link by walking the lines to their 00: intact, with the lines walked.
TEST_F(Check, WhatTheRomLoadsIsIntact) {
    const std::size_t walked = lines_in(lines);
    struct variant {
        const char* what;
        bytes cas;
    };
    const variant variants[] = {
        {"a stored link that is wrong",
         resealed([](bytes& m) { put_word(m, line_address(m, 2), word_at(m, line_address(m, 2)) + 7); })},
        {"a link that leads back", resealed([](bytes& m) { put_word(m, line_address(m, 3), 0x10FA); })},
        {"a link that passes over a line, to just past its 00",
         resealed([](bytes& m) { put_word(m, line_address(m, 1), line_address(m, 3)); })},
        {"line 0 after line 1", resealed([](bytes& m) {
             put_word(m, line_address(m, 0) + 2, 1);
             put_word(m, line_address(m, 1) + 2, 0);
         })},
        {"bytes kept after the end link", resealed([](bytes& m) {
             m.insert(m.end(), {0x41, 0x00, 0x42, 0x43});
             put_word(m, recording::load_address, recording::load_address + static_cast<std::uint32_t>(m.size()));
         })},
    };
    for (const variant& v : variants) {
        SCOPED_TRACE(v.what);
        write_file(dir / "in.cas", v.cas);
        const run_result converted = convert({"in.cas", "out.tap"});
        EXPECT_EQ(converted.status, 0);
        EXPECT_EQ(converted.err, "");
        const run_result checked = convert({"--check", "in.cas"});
        EXPECT_EQ(checked.status, 0);
        EXPECT_NE(checked.out.find(", " + std::to_string(walked) + " lines\n"), std::string::npos) << checked.out;
        const run_result scanned = convert({"--check", "--scan", "in.cas"});
        EXPECT_EQ(scanned.status, 0);
        EXPECT_NE(scanned.out.find(", " + std::to_string(walked) + " lines\n"), std::string::npos) << scanned.out;
    }
}

TEST_F(Check, OutOfStepBlocksAreReportedOnce) {
    bytes cas = intact();
    cas.insert(cas.begin() + 10, 0x00);
    write_file(dir / "in.cas", cas);
    // The one problem, after the line that points to --scan.
    EXPECT_EQ(lines_of(convert({"in.cas", "out.tap"}).err).size(), 2u);
}

TEST_F(Check, WarningsStopAtTenAndCountTheRest) {
    // A flipped byte in each of 14 blocks.
    bytes cas = recording::make_recording(recording::program_of_size(3500));
    for (std::size_t block = 0; block < 14; ++block)
        cas[260 + 277 * block + 100] ^= 0x01;
    write_file(dir / "in.cas", cas);
    const std::vector<std::string> warnings = lines_of(convert({"in.cas", "out.tap"}).err);
    ASSERT_EQ(warnings.size(), 11u);
    EXPECT_EQ(warnings[0].rfind("cas-to-tap: in.cas: offset 526: block 1: data checksum", 0), 0u) << warnings[0];
    EXPECT_EQ(warnings[10], "cas-to-tap: in.cas: 4 more problems");
    const run_result checked = convert({"--check", "in.cas"});
    ASSERT_EQ(lines_of(checked.out).size(), 11u);
    EXPECT_EQ(lines_of(checked.out)[10], "in.cas: 4 more problems");
}


TEST_F(Check, IntactRecordingsAreSummed) {
    const bytes full = recording::program_of_size(3 * 256 - 35);  // fills three blocks exactly
    write_file(dir / "one.cas", recording::make_recording(recording::program_of_size(8), 'A'));
    write_file(dir / "full.cas", recording::make_recording(full));
    write_file(dir / "none.cas", recording::make_recording(recording::basic_program({}), '\x07'));
    const run_result result = convert({"--check", "one.cas", "full.cas", "none.cas"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, "one.cas: intact, name 41 'A', 1 block, 10D6-1100, 1 line\n"
                          "full.cas: intact, name 53 'S', 3 blocks, 10D6-13D5, " +
                              std::to_string(lines_in(full)) + " lines\n"
                          "none.cas: intact, name 07, 1 block, 10D6-10FB, 0 lines\n");
}

// The scan sums a BASIC save the same way: one block and one line are
// named in the singular.
TEST_F(Check, TheScanSumsABasicSaveByItsBlocksAndLines) {
    write_file(dir / "one.cas", recording::make_recording(recording::program_of_size(8), 'A'));
    write_file(dir / "full.cas", recording::make_recording(recording::program_of_size(3 * 256 - 35)));
    write_file(dir / "none.cas", recording::make_recording(recording::basic_program({}), '\x07'));
    const run_result result = convert({"--check", "--scan", "one.cas", "full.cas", "none.cas"});
    EXPECT_EQ(result.status, 0);
    const std::vector<std::string> lines = lines_of(result.out);
    ASSERT_EQ(lines.size(), 3u) << result.out;
    const auto ends_with = [](const std::string& line, const std::string& end) {
        return line.size() >= end.size() && line.compare(line.size() - end.size(), end.size(), end) == 0;
    };
    EXPECT_TRUE(ends_with(lines[0], ", 1 block, 1 line")) << lines[0];
    EXPECT_NE(lines[1].find(", 3 blocks, "), std::string::npos) << lines[1];
    EXPECT_TRUE(ends_with(lines[1], " lines")) << lines[1];
    EXPECT_TRUE(ends_with(lines[2], ", 1 block, 0 lines")) << lines[2];
}

// A save none of whose blocks is good is passed over by the scan, but
// told: beside a whole save, the recording is not intact.
TEST_F(Check, TheScanToldOfASaveWithNoGoodBlockIsNoIntactRecording) {
    const bytes code = recording::joined({recording::leader_nulls(), recording::monitor_blocks(bytes(300, 7), 0x0C80)});
    bytes spoilt = recording::monitor_blocks(bytes(100, 9), 0x2000);
    spoilt[20] ^= 0x10;  // a data byte: the block's checksum fails
    write_file(dir / "stray.cas", recording::joined({code, recording::leader_nulls(), spoilt}));
    const run_result result = convert({"--check", "--scan", "stray.cas"});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, "stray.cas: offset 859: save 2: no block from 2000, number 0, is good: it is passed over\n");
}

// Machine code saved by the monitor is no CSAVE recording: the check
// and the conversion say where its blocks begin (their sync, ahead of the
// header) and what --scan would make of them.
TEST_F(Check, ARecordingOfMachineCodeIsToldWhereItsBlocksBegin) {
    const bytes code = recording::joined({recording::leader_nulls(), bytes(44, 0x00),
                                          recording::monitor_blocks(bytes(300, 7), 0x0C80)});
    write_file(dir / "code.cas", code);
    const std::string hint =
        "code.cas: not laid out as CSAVE writes it, but holds 1 whole save, blocks from offset 300: "
        "code 0C80-0DAB, 2 blocks; --scan converts it\n";
    const run_result checked = convert({"--check", "code.cas"});
    EXPECT_EQ(checked.status, 1);
    EXPECT_EQ(checked.out.rfind(hint, 0), 0u) << checked.out;
    const run_result converted = convert({"code.cas", "code.tap"});
    EXPECT_NE(converted.err.find("cas-to-tap: " + hint), std::string::npos) << converted.err;
}

// A tape of more saves than a line names: the first are named, all are
// counted, in the check's line and in the plain conversion's hint.
TEST_F(Check, ATapeOfManySavesNamesTheFirstAndCountsAll) {
    std::vector<bytes> saves;
    std::string named;
    for (unsigned i = 0; i < 40; ++i) {
        const auto address = static_cast<std::uint16_t>(0x1000 + i * 0x100);
        saves.push_back(recording::monitor_blocks(bytes(16, static_cast<std::uint8_t>(i)), address));
        char one[40];
        std::snprintf(one, sizeof one, "%scode %04X-%04X, 1 block", i > 0 ? "; " : "", 0x1000 + i * 0x100,
                      0x100F + i * 0x100);
        if (i < 20)
            named += one;
    }
    write_file(dir / "many.cas", recording::joined(saves));
    const run_result check = convert({"--check", "--scan", "many.cas"});
    EXPECT_EQ(check.status, 0);
    EXPECT_EQ(check.out, "many.cas: intact, 40 saves: " + named + "\n");
    const run_result plain = convert({"many.cas", "many.tap"});
    EXPECT_EQ(plain.status, 0);
    EXPECT_EQ(lines_of(plain.err).at(0), "cas-to-tap: many.cas: not laid out as CSAVE writes it, but holds 40 whole "
                                         "saves, blocks from offset 0: " + named + "; --scan converts them");
}

TEST_F(Check, EveryRecordingIsCheckedAndAnyFailureFails) {
    write_file(dir / "good.cas", intact());
    write_file(dir / "bad.cas", changed(intact(), 600, 0x00));
    fs::create_directory(dir / "folder.cas");
    const run_result result = convert({"--check", "missing.cas", "good.cas", "bad.cas", "folder.cas"});
    EXPECT_EQ(result.status, 1);
    const std::vector<std::string> printed = lines_of(result.out);
    ASSERT_EQ(printed.size(), 4u) << result.out;
    EXPECT_EQ(printed[0], "missing.cas: Can't open input file: No such file or directory");
    EXPECT_EQ(printed[1].rfind("good.cas: intact, ", 0), 0u);
    EXPECT_EQ(printed[2].rfind("bad.cas: offset 803: block 2: data checksum", 0), 0u);
    EXPECT_EQ(printed[3], "folder.cas: Can't open input file: Is a directory");

    // A pipe is read to its end, and checked as a file is; `-` is
    // standard input, shown as `-`.
    run_options piped;
    piped.stdin_is_pipe = true;
    const run_result empty = run(program, {program, "--check", "/dev/stdin"}, dir.string(), piped);
    EXPECT_EQ(empty.status, 1);
    EXPECT_EQ(empty.out, "/dev/stdin: offset 0: the recording ends inside its 260-byte leader\n");
    const bytes same = recording::make_recording(recording::sample_program());
    write_file(dir / "same.cas", same);
    piped.stdin_data.assign(same.begin(), same.end());
    const run_result pipe = run(program, {program, "--check", "-", "same.cas"}, dir.string(), piped);
    EXPECT_EQ(pipe.status, 0) << pipe.out;
    const std::vector<std::string> lines = lines_of(pipe.out);
    ASSERT_EQ(lines.size(), 2u) << pipe.out;
    EXPECT_EQ(lines[0].rfind("-: intact, ", 0), 0u) << pipe.out;
    EXPECT_EQ(lines[0].substr(1), lines[1].substr(8));
}

TEST_F(Check, HelpAndVersionAndOtherCommandLines) {
    const run_result version = convert({"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, "cas-to-tap " CAS_TO_TAP_VERSION "\n");
    EXPECT_EQ(convert({"-V"}).out, version.out);

    const run_result help = convert({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out.rfind("Usage: " + program + " [Nascom CAS file] [Spectrum TAP file]\n", 0), 0u);
    EXPECT_NE(help.out.find("--check [--scan] [-q] [--labels FILE] RECORDING..."), std::string::npos);
    EXPECT_EQ(convert({"-h"}).out, help.out);

    EXPECT_EQ(convert({"--check"}).out, usage_of(program));
    write_file(dir / "--help", intact());
    const run_result named = convert({"./--help", "out.tap"});
    EXPECT_EQ(named.status, 0);
    EXPECT_EQ(named.err, "");
}

}  // namespace

namespace {

// A check of several recordings ends with their count of each kind, on
// standard error; -q prints only the problems and that count.
TEST(CheckSummary, CountsEachKindOfRecording) {
    const scratch_folder scratch;
    const fs::path dir{scratch.path};
    const bytes intact = recording::make_recording(recording::sample_program());
    bytes damaged = intact;
    damaged[400] ^= 0x01;
    // Machine code: not laid out as CSAVE writes it, but whole to a scan.
    const bytes code = recording::joined({recording::leader_nulls(), recording::monitor_blocks(bytes(300, 7), 0x0C80)});
    write_file(dir / "a.cas", intact);
    write_file(dir / "b.cas", damaged);
    write_file(dir / "c.cas", code);
    write_file(dir / "d.txt", bytes(500, 'x'));
    // A sound whose header is cut short: counted by its cause, as is e.cas,
    // which is missing.
    const std::string cut_sound = "RIFF\x24\x10\0\0WAVEfmt ";
    write_file(dir / "f.wav", bytes(cut_sound.begin(), cut_sound.end()));
    const std::string program = CAS_TO_TAP;
    const std::vector<std::string> names = {"a.cas", "b.cas", "c.cas", "d.txt", "e.cas", "f.wav"};
    std::vector<std::string> args = {program, "--check"};
    args.insert(args.end(), names.begin(), names.end());
    const run_result offsets = run(program, args, dir.string());
    EXPECT_EQ(offsets.status, 1);
    EXPECT_EQ(offsets.err.substr(offsets.err.rfind("cas-to-tap: ")),
              "cas-to-tap: 6 recordings: 1 intact, 2 with problems, 1 holding no recording, 1 not opened, "
              "1 not decoded; 1 read right only by --scan\n");
    args.insert(args.begin() + 2, "--scan");
    const run_result scanned = run(program, args, dir.string());
    EXPECT_EQ(scanned.err.substr(scanned.err.rfind("cas-to-tap: ")),
              "cas-to-tap: 6 recordings: 2 intact, 1 with problems, 1 holding no recording, 1 not opened, "
              "1 not decoded\n");
    const run_result quiet = run(program, {program, "--check", "-q", "--scan", "a.cas", "b.cas", "c.cas"}, dir.string());
    EXPECT_EQ(quiet.out.find("intact"), std::string::npos) << quiet.out;
    EXPECT_NE(quiet.out.find("b.cas: "), std::string::npos) << quiet.out;
    EXPECT_EQ(quiet.err, "cas-to-tap: 3 recordings: 2 intact, 1 with problems, 0 holding no recording\n");
    // A file that reads shorter than it measured: a failed read.
    const std::string shorter = file_shorter_than_measured();
    if (!shorter.empty()) {
        const std::string err = run(program, {program, "--check", "--scan", "a.cas", shorter}, dir.string()).err;
        EXPECT_EQ(err.substr(err.rfind("cas-to-tap: ")),
                  "cas-to-tap: 2 recordings: 1 intact, 0 with problems, 0 holding no recording, 1 unreadable\n");
    }
    // One recording: no count.
    EXPECT_EQ(run(program, {program, "--check", "a.cas"}, dir.string()).err, "");
}

// A closed standard output ends every mode at once, with status 1 and the
// reason.
TEST(ClosedOutput, EndsTheRunWithItsReason) {
    const scratch_folder scratch;
    const fs::path dir{scratch.path};
    write_file(dir / "a.cas", recording::make_recording(recording::program_of_size(5000)));
    const std::string program = CAS_TO_TAP;
    // The reader goes before the program writes: sh's `exec 1>&-`-like
    // closed pipe, made with a reader that exits at once.
    const std::vector<std::string> modes = {"--check a.cas a.cas a.cas a.cas", "--list a.cas", "--help",
                                            "--version", "a.cas -"};
    for (const std::string& mode : modes) {
        const run_result result =
            run("/bin/sh", {"sh", "-c", "(sleep 0.2; \"$0\" " + mode + "; echo \"status $?\" >&2) | true", program},
                dir.string());
        EXPECT_NE(result.err.find("status 1"), std::string::npos) << mode << "\n" << result.err;
        EXPECT_NE(result.err.find("Broken pipe"), std::string::npos) << mode << "\n" << result.err;
    }
}

}  // namespace

namespace {

// Names are shown so that no byte of theirs acts on a terminal: C0 and C1
// controls and bytes that are not UTF-8 as `?`, other UTF-8 as it is.
TEST(ShownNames, ControlsAndBrokenUtf8AreQuestionMarks) {
    const scratch_folder scratch;
    const std::string program = CAS_TO_TAP;
    const std::pair<std::string, std::string> names[] = {
        {"a\x1b[31mX", "a?[31mX"},       {"a\xc2\x9b" "31mX", "a?31mX"}, {"b\xff\xfe", "b??"},
        {"\xc3\xa7" "a", "\xc3\xa7" "a"}, {"\xe2\x82\xac", "\xe2\x82\xac"}, {"\xc0\xaf", "??"},
        {"\xed\xa0\x80", "???"},        {"\xf0\x9f\x98\x80", "\xf0\x9f\x98\x80"}, {"cut\xe2\x82", "cut??"},
        {"\xd0\x96", "\xd0\x96"},       {"\xdf\xbf", "\xdf\xbf"},
        // Lead bytes F5 to FF begin no sequence, whatever follows them.
        {"\xf5\x80\x80", "???"},       {"\xf8\x88\x80\x80\x80", "?????"}, {"\xff\xbf\xbf", "???"},
        {"\xf4\x90\x80\x80", "????"},
    };
    for (const auto& [name, shown] : names) {
        const run_result result = run(program, {program, "--check", name}, scratch.path);
        EXPECT_EQ(result.out, shown + ": Can't open input file: No such file or directory\n") << shown;
    }
}

}  // namespace
