// Several recordings of one tape decoded together (--decode REC... CAS):
// captures that each lost other blocks give the whole tape; trusted copies
// that differ are left out and named; recordings of different tapes write
// nothing; the output is never one of the recordings. And the label track
// of a sound's blocks. The sound is made here, by the tape's own encoding,
// with the damage put in on purpose.
#include "files.hpp"
#include "recording.hpp"
#include "run.hpp"
#include "tape_sound.hpp"

#include <sndfile.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

using recording::bytes;

const std::string program = CAS_TO_TAP;

// A W tape of machine code: ten blocks from 1000, the last of 96 bytes.
constexpr int blocks_on_tape = 10;
bytes code_of(unsigned seed) {
    bytes out(9 * 256 + 96);
    for (std::size_t i = 0; i < out.size(); ++i)
        out[i] = static_cast<std::uint8_t>(i * 29 + (i >> 7) + seed * 101);
    return out;
}
const bytes code = code_of(0);
bytes tape_of(const bytes& memory) {
    return recording::joined({recording::leader_nulls(), recording::monitor_blocks(memory, 0x1000)});
}
const bytes code_tape = tape_of(code);

// Where block `index` (from 0, in the order of the tape) begins in it: its
// sync's first byte. A block is its sync and header (10 bytes), data,
// checksum and 10 nulls.
std::size_t sync_of(int index) {
    return 256 + static_cast<std::size_t>(index) * 277;
}

constexpr int rate = 22050;
const tape_sound::faults clean = [] {
    tape_sound::faults faults;
    faults.rate = rate;
    faults.snr_db = 35;
    return faults;
}();

// When the byte at `offset` of the tape begins to sound.
double seconds_of(std::size_t offset) {
    return (static_cast<int>(clean.lead_seconds * clean.baud) + 10.0 * static_cast<double>(offset)) / clean.baud;
}

std::size_t length_of(int index) {
    return index == blocks_on_tape - 1 ? 96 : 256;
}

// The sound of `tape`, with each block of `dropped` silenced for 40 ms in
// the middle of its data.
std::vector<float> sound_of(const bytes& tape, const std::vector<int>& dropped = {}) {
    std::vector<float> samples = tape_sound::play(tape, clean);
    for (const int index : dropped) {
        const auto from = static_cast<std::size_t>(seconds_of(sync_of(index) + 10 + length_of(index) / 2) * rate);
        for (std::size_t i = from; i < from + rate / 25 && i < samples.size(); ++i)
            samples[i] = 0;
    }
    return samples;
}

// The numbers of the blocks of a CAS whose checksums hold, as R reads it.
std::set<int> good_blocks(const bytes& cas) {
    std::set<int> good;
    for (std::size_t at = 0; at + 9 < cas.size(); ++at) {
        if (cas[at] != 0xFF || cas[at + 1] != 0xFF || cas[at + 2] != 0xFF || cas[at + 3] != 0xFF)
            continue;
        const std::uint8_t* header = &cas[at + 4];
        if (static_cast<std::uint8_t>(header[0] + header[1] + header[2] + header[3]) != header[4])
            continue;
        const std::size_t length = header[2] == 0 ? 256 : header[2];
        const std::size_t data = at + 9;
        if (data + length >= cas.size())
            break;
        std::uint8_t sum = 0;
        for (std::size_t i = 0; i < length; ++i)
            sum = static_cast<std::uint8_t>(sum + cas[data + i]);
        if (sum == cas[data + length])
            good.insert(header[3]);
        at = data + length;
    }
    return good;
}

// Block numbers from indices: the first block of the tape is number 9.
std::set<int> numbers_of(const std::vector<int>& indices) {
    std::set<int> numbers;
    for (const int index : indices)
        numbers.insert(blocks_on_tape - 1 - index);
    return numbers;
}

std::set<int> every_block() {
    return numbers_of({0, 1, 2, 3, 4, 5, 6, 7, 8, 9});
}

class Merge : public ::testing::Test {
protected:
    void sound(const std::string& name, const std::vector<float>& samples) {
        tape_sound::write_sound((dir / name).string(), samples, rate, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    }
    run_result cas_to_tap(const std::vector<std::string>& args) {
        std::vector<std::string> all{program};
        all.insert(all.end(), args.begin(), args.end());
        return run(program, all, dir.string());
    }
    // The six captures' situation: a dropout in block 3; blocks 5 and 9
    // bad; a clean capture cut short inside block 7.
    void three_captures() {
        sound("a.wav", sound_of(code_tape, {3}));
        sound("b.wav", sound_of(code_tape, {5, 9}));
        sound("c.wav", sound_of(bytes(code_tape.begin(), code_tape.begin() + static_cast<std::ptrdiff_t>(sync_of(7) + 100))));
    }
    const scratch_folder scratch;
    const fs::path dir{scratch.path};
};

TEST_F(Merge, CapturesThatEachLostOtherBlocksGiveTheWholeTape) {
    three_captures();
    // What each gives alone.
    const std::vector<std::string> names = {"a.wav", "b.wav", "c.wav"};
    std::vector<std::set<int>> alone;
    for (const std::string& name : names) {
        ASSERT_EQ(cas_to_tap({"--decode", name, name + ".cas"}).status, 0);
        alone.push_back(good_blocks(read_file(dir / (name + ".cas"))));
    }
    EXPECT_EQ(alone[0], numbers_of({0, 1, 2, 4, 5, 6, 7, 8, 9}));
    EXPECT_EQ(alone[1], numbers_of({0, 1, 2, 3, 4, 6, 7, 8}));
    EXPECT_EQ(alone[2], numbers_of({0, 1, 2, 3, 4, 5, 6}));

    // All three: every block, the tape as W wrote it, byte for byte.
    const run_result merged = cas_to_tap({"--decode", "a.wav", "b.wav", "c.wav", "all.cas"});
    EXPECT_EQ(merged.status, 0) << merged.out << merged.err;
    EXPECT_EQ(merged.out, "");
    EXPECT_EQ(read_file(dir / "all.cas"), code_tape);
    EXPECT_NE(merged.err.find("cas-to-tap: a.wav: 9 blocks, 1 of them given by no other recording\n"),
              std::string::npos)
        << merged.err;
    EXPECT_NE(merged.err.find("cas-to-tap: c.wav: 7 blocks, 0 of them given by no other recording\n"),
              std::string::npos)
        << merged.err;
    EXPECT_NE(merged.err.find("cas-to-tap: all.cas: 10 blocks from 3 recordings\n"), std::string::npos)
        << merged.err;

    // Each pair: the union of what its two give; a block neither gives is
    // named with where it was heard bad.
    for (std::size_t x = 0; x < 3; ++x)
        for (std::size_t y = x + 1; y < 3; ++y) {
            const run_result pair = cas_to_tap({"-f", "--decode", names[x], names[y], "pair.cas"});
            EXPECT_EQ(pair.status, 0) << pair.err;
            std::set<int> both = alone[x];
            both.insert(alone[y].begin(), alone[y].end());
            EXPECT_EQ(good_blocks(read_file(dir / "pair.cas")), both) << names[x] << " " << names[y];
        }
    const run_result lacking = cas_to_tap({"-f", "--decode", "b.wav", "c.wav", "pair.cas"});
    EXPECT_NE(lacking.err.find("cas-to-tap: block 0 1900: no recording gave it whole: heard bad in b.wav at "),
              std::string::npos)
        << lacking.err;

    // Any order: the same bytes.
    std::vector<std::string> order = names;
    while (std::next_permutation(order.begin(), order.end())) {
        const run_result again = cas_to_tap({"-f", "--decode", order[0], order[1], order[2], "again.cas"});
        EXPECT_EQ(again.status, 0);
        EXPECT_EQ(read_file(dir / "again.cas"), code_tape) << order[0] << order[1] << order[2];
    }
}

TEST_F(Merge, TrustedCopiesThatDifferAreLeftOutAndNamed) {
    // Block 6 with two bits moved: bit 2 set in one byte and cleared in
    // another, so that its sum holds.
    bytes moved = code;
    const std::size_t from = 6 * 256;
    std::size_t set = from, cleared = from;
    while ((moved[set] & 4) != 0)
        ++set;
    while ((moved[cleared] & 4) == 0)
        ++cleared;
    moved[set] |= 4;
    moved[cleared] &= static_cast<std::uint8_t>(~4);
    sound("true.wav", sound_of(code_tape));
    sound("moved.wav", sound_of(tape_of(moved)));
    const run_result result = cas_to_tap({"--decode", "true.wav", "moved.wav", "out.cas"});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_NE(result.err.find("cas-to-tap: block 3 1600: left out: trusted copies of it differ: one in moved.wav; "
                              "another in true.wav\n"),
              std::string::npos)
        << result.err;
    // Neither copy is taken, nor any mix of the two.
    std::set<int> expected = every_block();
    expected.erase(3);
    const bytes out = read_file(dir / "out.cas");
    EXPECT_EQ(good_blocks(out), expected);
    EXPECT_EQ(std::search(out.begin(), out.end(), moved.begin() + from, moved.begin() + from + 256), out.end());
    EXPECT_EQ(std::search(out.begin(), out.end(), code.begin() + from, code.begin() + from + 256), out.end());

    // Another program at the same addresses: not one tape.
    sound("other.wav", sound_of(tape_of(code_of(1))));
    const run_result apart = cas_to_tap({"--decode", "true.wav", "other.wav", "apart.cas"});
    EXPECT_EQ(apart.status, 1);
    EXPECT_EQ(apart.out, "Recordings of different tapes: nothing written\n");
    EXPECT_NE(apart.err.find("true.wav and other.wav are not recordings of one tape: 10 of the 10 blocks both hold "
                             "whole differ"),
              std::string::npos)
        << apart.err;
    EXPECT_FALSE(fs::exists(dir / "apart.cas"));
}

TEST_F(Merge, ACasWithABadBlockIsMadeWholeByASoundThatHeardIt) {
    bytes damaged = code_tape;
    damaged[sync_of(2) + 40] ^= 0x10;
    write_file(dir / "old.cas", damaged);
    sound("b.wav", sound_of(code_tape, {5, 9}));
    const run_result result = cas_to_tap({"--decode", "old.cas", "b.wav", "out.cas"});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(read_file(dir / "out.cas"), code_tape);
    EXPECT_NE(result.err.find("cas-to-tap: old.cas: 9 blocks, 2 of them given by no other recording\n"),
              std::string::npos)
        << result.err;
}

// `memory` from 1000 as NAS-SYS's T tabulates it, each line's check byte
// that of `checked`: where the two differ, the line was misread.
bytes dump_of(const bytes& memory, const bytes& checked) {
    std::string out;
    char field[16];
    for (std::size_t at = 0; at < memory.size(); at += 8) {
        const unsigned address = 0x1000 + static_cast<unsigned>(at);
        std::snprintf(field, sizeof field, "%04X", address);
        out += field;
        unsigned sum = (address & 0xFF) + (address >> 8);
        for (std::size_t i = at; i < at + 8 && i < memory.size(); ++i) {
            std::snprintf(field, sizeof field, " %02X", memory[i]);
            out += field;
            sum += checked[i];
        }
        std::snprintf(field, sizeof field, " %02X\b\b\r", sum & 0xFF);
        out += field;
    }
    out += ".\b\b\r";
    return bytes(out.begin(), out.end());
}

TEST_F(Merge, ADumpsBlockWithALineMisreadIsNotTrusted) {
    bytes misread = code;
    misread[4 * 256 + 17] ^= 0x01;
    write_file(dir / "old.nas", dump_of(misread, code));
    write_file(dir / "old.cas", code_tape);
    const run_result result = cas_to_tap({"--decode", "old.nas", "old.cas", "out.cas"});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(read_file(dir / "out.cas"), code_tape);
    EXPECT_EQ(result.err.find("left out"), std::string::npos) << result.err;
    EXPECT_NE(result.err.find("cas-to-tap: old.nas: 9 blocks, 0 of them"), std::string::npos) << result.err;
}

// Past the problems a dump keeps to tell, a misread line may lie in any
// later block: none of them is trusted, and the other recording gives them.
TEST_F(Merge, PastTheProblemsADumpTellsNoBlockIsTrusted) {
    bytes misread = code;
    for (std::size_t line = 0; line < 10; ++line)
        misread[line * 8] ^= 0x01;  // ten lines of block 9, the first
    misread[6 * 256 + 17] ^= 0x01;  // and one of block 3
    write_file(dir / "old.nas", dump_of(misread, code));
    write_file(dir / "old.cas", code_tape);
    const run_result result = cas_to_tap({"--decode", "old.nas", "old.cas", "out.cas"});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(read_file(dir / "out.cas"), code_tape);
    EXPECT_EQ(result.err.find("left out"), std::string::npos) << result.err;
    EXPECT_NE(result.err.find("cas-to-tap: old.nas: 0 blocks, 0 of them"), std::string::npos) << result.err;
}

TEST_F(Merge, TheOutputIsNeverOneOfTheRecordings) {
    sound("a.wav", sound_of(code_tape, {3}));
    sound("b.wav", sound_of(code_tape, {5}));
    sound("c.wav", sound_of(code_tape));
    const bytes wav = read_file(dir / "c.wav");
    fs::create_directory(dir / "folder");
    struct output_case {
        std::vector<std::string> args;
        const char* message;
    };
    const output_case cases[] = {
        // `--decode *.wav`: the last capture is no output, -f or not.
        {{"--decode", "a.wav", "b.wav", "c.wav"}, "Output file is not empty: not replaced (-f replaces it)\n"},
        {{"--decode", "-f", "a.wav", "b.wav", "b.wav"}, "Input and output are the same file\n"},
        {{"--decode", "-f", "a.wav", "b.wav", "./a.wav"}, "Input and output are the same file\n"},
        {{"--decode", "-f", "a.wav", "b.wav", "folder"}, "Can't open output file\n"},
    };
    for (const output_case& c : cases) {
        const run_result result = cas_to_tap(c.args);
        EXPECT_EQ(result.status, 1) << c.args.back();
        EXPECT_EQ(result.out, c.message) << c.args.back();
        EXPECT_EQ(read_file(dir / "c.wav"), wav);
    }
    EXPECT_EQ(names_in(dir), (std::vector<std::string>{"a.wav", "b.wav", "c.wav", "folder"}));
    EXPECT_TRUE(fs::is_empty(dir / "folder"));
    // With -f an existing file that is not a recording is replaced.
    EXPECT_EQ(cas_to_tap({"--decode", "-f", "a.wav", "b.wav", "c.wav"}).status, 0);
    EXPECT_EQ(read_file(dir / "c.wav"), code_tape);
}

// One label a line: start, end and text, tab-separated.
struct label {
    double start = 0, end = 0;
    std::string text;
};

std::vector<label> labels_in(const fs::path& path) {
    std::vector<label> labels;
    std::istringstream in(std::string(reinterpret_cast<const char*>(read_file(path).data()), read_file(path).size()));
    for (std::string line; std::getline(in, line);) {
        const std::size_t first = line.find('\t'), second = line.find('\t', first + 1);
        if (first == std::string::npos || second == std::string::npos) {
            ADD_FAILURE() << "not a label: " << line;
            continue;
        }
        labels.push_back({std::stod(line.substr(0, first)), std::stod(line.substr(first + 1, second - first - 1)),
                          line.substr(second + 1)});
    }
    return labels;
}

TEST_F(Merge, EachBlocksLabelLiesWhereItSounds) {
    sound("a.wav", sound_of(code_tape, {3}));
    ASSERT_EQ(cas_to_tap({"--decode", "--labels", "a.txt", "a.wav", "out.cas"}).status, 0);
    const std::vector<label> labels = labels_in(dir / "a.txt");
    ASSERT_EQ(labels.size(), static_cast<std::size_t>(blocks_on_tape));
    int far = 0;
    for (int i = 0; i < blocks_on_tape; ++i) {
        const double start = seconds_of(sync_of(i)), end = seconds_of(sync_of(i) + 10 + length_of(i) + 1);
        far += std::fabs(labels[static_cast<std::size_t>(i)].start - start) > 0.003 ||
                       std::fabs(labels[static_cast<std::size_t>(i)].end - end) > 0.003
                   ? 1
                   : 0;
        char address[8];
        std::snprintf(address, sizeof address, "%04X", 0x1000 + 256 * i);
        const std::string block = "block " + std::to_string(blocks_on_tape - 1 - i) + " " + address + " ";
        const std::string& text = labels[static_cast<std::size_t>(i)].text;
        if (i == 3)
            EXPECT_EQ(text.substr(0, block.size() + 5), block + "bad: ") << text;
        else
            EXPECT_EQ(text, block + "good");
    }
    EXPECT_EQ(far, 0) << labels[0].start << " " << seconds_of(sync_of(0));

    // --check writes them too; of several recordings, one file beside each,
    // named by it. A file there that is not a label track is kept.
    sound("b.wav", sound_of(code_tape, {5}));
    write_file(dir / "b.labels.txt", bytes{'1', '0', ' ', 'R', 'E', 'M', '\n'});
    const run_result check = cas_to_tap({"--check", "--labels", "labels.txt", "a.wav", "b.wav"});
    EXPECT_EQ(check.status, 1);
    EXPECT_EQ(labels_in(dir / "a.labels.txt").size(), static_cast<std::size_t>(blocks_on_tape));
    EXPECT_EQ(read_file(dir / "b.labels.txt"), (bytes{'1', '0', ' ', 'R', 'E', 'M', '\n'}));
    EXPECT_NE(check.out.find("Can't write label file\n"), std::string::npos) << check.out;
    fs::remove(dir / "b.labels.txt");
    ASSERT_EQ(cas_to_tap({"--decode", "--labels", "labels.txt", "a.wav", "b.wav", "m.cas"}).status, 0);
    EXPECT_EQ(labels_in(dir / "b.labels.txt")[5].text.substr(0, 18), "block 4 1500 bad: ");
}

// Beside each recording means by its own name less its extension: a dot in
// the folder's name is none, nor the folders of the name given.
TEST_F(Merge, LabelsBesideARecordingAreNamedByItsOwnName) {
    fs::create_directory(dir / "takes.old");
    sound("takes.old/first", sound_of(code_tape));
    sound("takes.old/second.wav", sound_of(code_tape));
    const run_result check =
        cas_to_tap({"--check", "--labels", "elsewhere/l.txt", "takes.old/first", "takes.old/second.wav"});
    EXPECT_EQ(check.status, 0) << check.err;
    EXPECT_EQ(names_in(dir / "takes.old"), (std::vector<std::string>{"first", "first.l.txt", "second.l.txt", "second.wav"}));
    EXPECT_FALSE(fs::exists(dir / "takes.l.txt"));
}

// A block bad in every recording is named with each place it was heard
// bad, one recording after another.
TEST_F(Merge, ABlockBadInEachRecordingIsNamedWithEachPlace) {
    bytes damaged = code_tape;
    damaged[sync_of(4) + 10 + 7] ^= 0x40;
    write_file(dir / "a.cas", damaged);
    write_file(dir / "b.cas", damaged);
    const run_result merged = cas_to_tap({"--decode", "a.cas", "b.cas", "out.cas"});
    EXPECT_EQ(merged.status, 0) << merged.err;
    const std::string at = "offset " + std::to_string(sync_of(4) + 5);  // its header
    EXPECT_NE(merged.err.find("cas-to-tap: block 5 1400: no recording gave it whole: heard bad in a.cas at " + at +
                              ", b.cas at " + at + "\n"),
              std::string::npos)
        << merged.err;
}

// The recordings are opened on threads at once: files that are no sound
// are told so every time, though the sound library is asked about each
// (its error for a failed open is one for the whole process).
TEST_F(Merge, RecordingsOpenedAtOnceAreToldAlikeEveryTime) {
    write_file(dir / "x.cas", bytes(2000, 'x'));
    std::size_t told_otherwise = 0;
    for (int run = 0; run < 150; ++run) {
        const run_result merged = cas_to_tap({"--decode", "x.cas", "x.cas", "x.cas", "x.cas", "out.cas"});
        if (merged.out != "No block heard whole in any recording: nothing written\n")
            ++told_otherwise;
    }
    EXPECT_EQ(told_otherwise, 0u);
    EXPECT_FALSE(fs::exists(dir / "out.cas"));
}

}  // namespace
