// --scan, --header and --check --scan on the tape layouts found in real
// archives, built with the recording builder: the blocks are found
// wherever they lie, and each save becomes one data block of exactly the
// memory it was built from.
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
using recording::joined;
using recording::leader_nulls;
using recording::monitor_blocks;

const std::string program = CAS_TO_TAP;

// A BASIC program of six blocks, and machine code of eight.
const bytes basic = recording::program_of_size(1500);
const bytes memory = recording::memory_of(basic);
const bytes code = [] {
    bytes out(1900);
    for (std::size_t i = 0; i < out.size(); ++i)
        out[i] = static_cast<std::uint8_t>(i * 13 + (i >> 8));
    return out;
}();

bytes taps(const std::vector<bytes>& data) {
    bytes out;
    for (const bytes& d : data) {
        const bytes block = tap_block(d);
        out.insert(out.end(), block.begin(), block.end());
    }
    return out;
}

// tzxlist lists `count` blocks and passes every checksum.
void expect_blocks_pass(const fs::path& tap, std::size_t count) {
    const std::string listing = tzxlist(tap);
    if (listing == "tzxlist is not installed")
        return;
    EXPECT_NE(listing.find("Block #" + std::to_string(count - 1)), std::string::npos) << listing;
    EXPECT_EQ(listing.find("Block #" + std::to_string(count)), std::string::npos) << listing;
    EXPECT_EQ(listing.find("FAIL"), std::string::npos) << listing;
}

// The byte where the data of block `index` (from 0) of `blocks` stands.
std::size_t data_at(std::size_t start, std::size_t index) { return start + 277 * index + 10; }

class Scan : public ::testing::Test {
protected:
    run_result cas_to_tap(const std::vector<std::string>& args) {
        std::vector<std::string> argv{program};
        argv.insert(argv.end(), args.begin(), args.end());
        return run(program, argv, dir.string());
    }
    const scratch_folder scratch;
    const fs::path dir{scratch.path};
};

struct layout {
    const char* what;
    bytes tape;
    std::vector<bytes> saves;  // the data of each TAP block
};

std::vector<layout> layouts() {
    const bytes basic_blocks = monitor_blocks(memory, recording::load_address);
    bytes five_ff = joined({leader_nulls(), basic_blocks});
    five_ff[256] = 0xFF;  // the sync's 00 read as FF: one FF more before the header
    bytes junk = joined({recording::csave_prefix('J'), leader_nulls(), basic_blocks});
    for (std::size_t block = 5; block >= 1; --block)  // junk, and a false start, between blocks
        junk.insert(junk.begin() + static_cast<std::ptrdiff_t>(260 + 277 * block),
                    {0x12, 0xFF, 0xFF, 0xFF, 0xFF, 0x01, 0x02, 0x03, 0x04, 0x05, 0x34});
    return {
        {"BASIC as CSAVE writes it", recording::make_recording(basic), {basic}},
        {"BASIC without the leader", joined({recording::csave_prefix('Q'), basic_blocks}), {basic}},
        {"BASIC without the D3 prefix", joined({leader_nulls(), basic_blocks}), {basic}},
        {"machine code by W", joined({leader_nulls(), monitor_blocks(code, 0x0C80)}), {code}},
        {"machine code with no leader", monitor_blocks(code, 0x1000), {code}},
        {"a G tape",
         joined({{0x0D, 0x45, 0x30, 0x0D, 0x52, 0x0D}, leader_nulls(), monitor_blocks(code, 0x1000),
                 {0x00, 0x00, 0x45, 0x31, 0x30, 0x30, 0x30, 0x20, 0x0D}}),
         {code}},
        {"stray bytes before the leader", joined({{0x8D, 0x0A}, leader_nulls(), basic_blocks}), {basic}},
        {"another program's source tape",
         joined({leader_nulls(), {0xAA, 0xAA, 0xAA, 0xAA, 'C', 'U', 'B', 'U', 'S', 0x0D}, monitor_blocks(code, 0x0000)}),
         {code}},
        {"a sync of five FF", five_ff, {basic}},
        {"junk between blocks", junk, {basic}},
        {"two saves in one file", joined({recording::make_recording(basic), leader_nulls(), monitor_blocks(code, 0x4400)}),
         {basic, code}},
    };
}

TEST_F(Scan, EveryLayoutGivesTheMemoryItWasBuiltFrom) {
    for (const layout& l : layouts()) {
        SCOPED_TRACE(l.what);
        write_file(dir / "in.cas", l.tape);
        const run_result result = cas_to_tap({"--scan", "in.cas", "out.tap"});
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, "");
        EXPECT_EQ(read_file(dir / "out.tap"), taps(l.saves));
        expect_blocks_pass(dir / "out.tap", l.saves.size());
        const run_result checked = cas_to_tap({"--check", "--scan", "in.cas"});
        EXPECT_EQ(checked.status, 0);
        EXPECT_EQ(checked.out.rfind("in.cas: intact, " + std::to_string(l.saves.size()) + " save", 0), 0u)
            << checked.out;
    }
}

// For a standard recording whose last block leaves room for its checksum
// and nulls where data would stand, the scan takes what the offsets take,
// less those 11 bytes.
TEST_F(Scan, AStandardRecordingGivesTheOffsetsBytesWithoutTheLastEleven) {
    // 20000 bytes: a save's memory larger than the writer's buffer, written
    // from where it is held.
    for (std::size_t size : {8u, 100u, 600u, 1400u, 20000u}) {
        const bytes cas = recording::make_recording(recording::program_of_size(size));
        write_file(dir / "in.cas", cas);
        ASSERT_EQ(cas_to_tap({"--scan", "in.cas", "out.tap"}).status, 0);
        bytes offsets = payload_by_offset(cas);
        offsets.resize(offsets.size() - 11);
        EXPECT_EQ(read_file(dir / "out.tap"), tap_block(offsets)) << size;
    }
}

TEST_F(Scan, TheCheckSumsUpEachSave) {
    write_file(dir / "two.cas",
               joined({recording::make_recording(basic, 'I'), leader_nulls(), monitor_blocks(code, 0x0C80)}));
    const run_result checked = cas_to_tap({"--check", "--scan", "two.cas"});
    EXPECT_EQ(checked.status, 0);
    std::size_t lines = 0;  // by the links the builder made
    for (std::size_t at = 1; basic[at] != 0 || basic[at + 1] != 0; ++lines)
        at = (basic[at] | basic[at + 1] << 8) - recording::program_address;
    EXPECT_EQ(checked.out, "two.cas: intact, 2 saves: BASIC 'I' 10D6-16D4, 6 blocks, " + std::to_string(lines) +
                               " lines; code 0C80-13EB, 8 blocks\n");
}

struct damage {
    const char* what;
    bytes tape;
    bytes data;                     // of the one TAP block
    std::vector<std::string> says;  // the warnings, each "offset N: ..." in part
};

std::vector<damage> damages() {
    const bytes cas = recording::make_recording(basic);
    const std::size_t start = 260;  // where the first block's sync stands
    std::vector<damage> out;

    // Block 3 (number 3, 12D6-13D5) missing: its range is 00.
    bytes hole = cas;
    hole.erase(hole.begin() + static_cast<std::ptrdiff_t>(start + 277 * 2),
               hole.begin() + static_cast<std::ptrdiff_t>(start + 277 * 3));
    bytes hole_data = basic;
    std::fill(hole_data.begin() + (512 - 35), hole_data.begin() + (768 - 35), 0x00);
    out.push_back({"a missing block", hole, hole_data,
                   {"offset " + std::to_string(data_at(start, 2)) + ": save 1: block number 3, 12D6-13D5, is missing"}});

    // A flipped byte in block 2: kept as read.
    bytes bad = cas;
    bad[data_at(start, 1) + 100] ^= 0x40;
    bytes bad_data = basic;
    bad_data[256 + 100 - 35] ^= 0x40;
    out.push_back({"a bad block", bad, bad_data,
                   {"offset " + std::to_string(data_at(start, 1) + 256) + ": block 2: data checksum is"}});

    // Cut inside block 4's data.
    const std::size_t cut_at = data_at(start, 3) + 50;
    const bytes cut(cas.begin(), cas.begin() + static_cast<std::ptrdiff_t>(cut_at));
    const bytes cut_data(basic.begin(), basic.begin() + (3 * 256 + 50 - 35));
    out.push_back({"a save cut off", cut, cut_data,
                   {"offset " + std::to_string(cut_at) + ": block 4: the recording ends inside it, 50 of its 256",
                    "offset " + std::to_string(cut_at) + ": save 1: ends after block number 2, before its block 0"}});

    // A bad copy of block 3, then the good one.
    bytes copies = cas;
    bytes bad_copy(cas.begin() + static_cast<std::ptrdiff_t>(start + 277 * 2),
                   cas.begin() + static_cast<std::ptrdiff_t>(start + 277 * 3));
    bad_copy[10 + 7] ^= 0x01;
    copies.insert(copies.begin() + static_cast<std::ptrdiff_t>(start + 277 * 2), bad_copy.begin(), bad_copy.end());
    out.push_back({"a bad copy, then a good one", copies, basic,
                   {"offset " + std::to_string(data_at(start, 2)) +
                    ": block 3: a bad copy of number 3 at 12D6, replaced by the good one in block 4 at offset " +
                    std::to_string(data_at(start, 3))}});

    // The good block 3, then a bad copy of it: the good bytes stay.
    bytes late_bad = cas;
    late_bad.insert(late_bad.begin() + static_cast<std::ptrdiff_t>(start + 277 * 3), bad_copy.begin(), bad_copy.end());
    out.push_back({"a good block, then a bad copy", late_bad, basic,
                   {"offset " + std::to_string(data_at(start, 3)) +
                    ": block 4: a bad copy of number 3 at 12D6, passed over for the good one in block 3"}});

    // A program whose saved memory ends before its 0000 link.
    bytes short_memory = memory;
    short_memory.resize(short_memory.size() - 2);
    short_memory[0] = static_cast<std::uint8_t>((0x10D6 + short_memory.size()) & 0xFF);
    short_memory[1] = static_cast<std::uint8_t>((0x10D6 + short_memory.size()) >> 8);
    const bytes no_end = recording::record_memory(short_memory);
    out.push_back({"no end link", no_end, bytes(short_memory.begin() + 35, short_memory.end()),
                   {"where the end link 0000 should be"}});
    return out;
}

TEST_F(Scan, DamagedSavesGiveTheRightBytesAndWarnings) {
    for (const damage& d : damages()) {
        SCOPED_TRACE(d.what);
        write_file(dir / "in.cas", d.tape);
        const run_result result = cas_to_tap({"--scan", "in.cas", "out.tap"});
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(read_file(dir / "out.tap"), tap_block(d.data));
        for (const std::string& says : d.says)
            EXPECT_NE(result.err.find(says), std::string::npos) << result.err;
        EXPECT_EQ(result.err.rfind("cas-to-tap: in.cas: offset ", 0), 0u) << result.err;
        const run_result checked = cas_to_tap({"--check", "--scan", "in.cas"});
        EXPECT_EQ(checked.status, 1);
        for (const std::string& says : d.says)
            EXPECT_NE(checked.out.find(says), std::string::npos) << checked.out;
    }
}

TEST_F(Scan, AFileWithNoGoodBlockWritesNothing) {
    const std::string text = "10 PRINT \"HELLO\"\n20 GOTO 10\n";
    // Hex that is not a dump's: lines of seven bytes. (A dump's lines are
    // read as the memory they tabulate.)
    const std::string dump = "0C80 31 00 10 CD 00 00 C3\n0C88 0C 00 00 00 00 00 00\n";
    bytes spoilt = monitor_blocks(code, 0x0C80);  // every block's data checksum wrong
    for (std::size_t block = 0; block < 8; ++block)
        spoilt[277 * block + 10 + (block == 7 ? 1900 - 7 * 256 : 256)] ^= 0x01;
    const std::vector<bytes> none = {{}, bytes(text.begin(), text.end()), bytes(dump.begin(), dump.end()), spoilt};
    for (const bytes& tape : none) {
        write_file(dir / "in.cas", tape);
        const run_result result = cas_to_tap({"--scan", "in.cas", "out.tap"});
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.out, "No good block found: the file holds no recorded program\n");
        EXPECT_FALSE(fs::exists(dir / "out.tap"));
        EXPECT_EQ(cas_to_tap({"--check", "--scan", "in.cas"}).status, 1);
    }
}

TEST_F(Scan, HeadersNameEachBlock) {
    write_file(dir / "My Prog\x01long.name.cas",
               joined({recording::make_recording(basic), leader_nulls(), monitor_blocks(code, 0x0C80)}));
    ASSERT_EQ(cas_to_tap({"--scan", "--header", "My Prog\x01long.name.cas", "out.tap"}).status, 0);
    const bytes tap = read_file(dir / "out.tap");
    const auto header = [](const std::string& name, std::size_t length, std::uint16_t start) {
        bytes h(1, 0x03);  // "bytes"
        for (const char c : name)
            h.push_back(static_cast<std::uint8_t>(c));
        for (const std::uint16_t word : {static_cast<std::uint16_t>(length), start, std::uint16_t{32768}}) {
            h.push_back(static_cast<std::uint8_t>(word & 0xFF));
            h.push_back(static_cast<std::uint8_t>(word >> 8));
        }
        bytes block = tap_block(h);
        block[2] = 0x00;  // a header's flag, and so its checksum
        block.back() ^= 0xFF;
        return block;
    };
    EXPECT_EQ(tap, joined({header("My Prog?lo", basic.size(), 0x10F9), tap_block(basic),
                           header("My Prog?lo", code.size(), 0x0C80), tap_block(code)}));
    expect_blocks_pass(dir / "out.tap", 4);

    // A conversion by offsets: the one block, from 10F9.
    write_file(dir / "a.cas", recording::make_recording(basic));
    ASSERT_EQ(cas_to_tap({"--header", "a.cas", "a.tap"}).status, 0);
    const bytes payload = payload_by_offset(recording::make_recording(basic));
    EXPECT_EQ(read_file(dir / "a.tap"), joined({header("a         ", payload.size(), 0x10F9), tap_block(payload)}));
    expect_blocks_pass(dir / "a.tap", 2);
}

}  // namespace

namespace {

// Memory wraps from FFFF to 0000, as the Z80's addresses do: a block at
// FF80 ends at 007F, and a save that runs on from FF00 to 0000 is one.
TEST(ScanAddresses, MemoryWrapsAtTheTopOfTheAddressSpace) {
    const scratch_folder scratch;
    const fs::path dir{scratch.path};
    const bytes data(512, 0x5A);
    write_file(dir / "top.cas", joined({leader_nulls(), monitor_blocks(bytes(256, 0x11), 0xFF80)}));
    write_file(dir / "over.cas", joined({leader_nulls(), monitor_blocks(data, 0xFF00)}));
    const run_result top = run(program, {program, "--check", "--scan", "top.cas"}, dir.string());
    EXPECT_EQ(top.out, "top.cas: intact, 1 save: code FF80-007F, 1 block\n");
    const run_result over = run(program, {program, "--check", "--scan", "over.cas"}, dir.string());
    EXPECT_EQ(over.status, 0) << over.out;
    EXPECT_EQ(over.out, "over.cas: intact, 1 save: code FF00-00FF, 2 blocks\n");
    EXPECT_EQ(run(program, {program, "--scan", "over.cas", "over.tap"}, dir.string()).status, 0);
    EXPECT_EQ(read_file(dir / "over.tap"), tap_block(data));
}

}  // namespace

namespace {

// Bytes that are no tape are scanned as bytes: the sound library (ten
// libraries with its codecs) is loaded only for a file that bears the mark
// of a kind of sound, not to ask about noise or text. The loader tells
// what it maps where LD_DEBUG asks it to.
TEST(ScanLoads, NoSoundLibraryForBytesThatBearNoSoundsMark) {
    const scratch_folder scratch;
    const fs::path dir = scratch.path;
    recording::bytes noise(4096);
    unsigned seed = 12345;
    for (std::uint8_t& b : noise) {
        seed = seed * 1103515245u + 12345u;
        b = static_cast<std::uint8_t>(seed >> 16);
    }
    noise[0] = 0x5A;
    write_file(dir / "noise.bin", noise);
    const std::string text = "10 PRINT \"HELLO\"\n20 GOTO 10\n";
    write_file(dir / "listing.txt", recording::bytes(text.begin(), text.end()));
    // A WAV of a few silent samples: the library is loaded to read it.
    recording::bytes wav = {'R', 'I', 'F', 'F', 44, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ', 16, 0, 0, 0,
                            1, 0, 1, 0, 0x44, 0xAC, 0, 0, 0x88, 0x58, 1, 0, 2, 0, 16, 0, 'd', 'a', 't', 'a', 8, 0,
                            0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    write_file(dir / "quiet.wav", wav);
    auto loaded = [&](const char* name) {
        return run("/usr/bin/env", {"env", "LD_DEBUG=libs", program, "--scan", name, "out.tap"}, scratch.path).err;
    };
    const std::string control = loaded("quiet.wav");
    if (control.find("libc.so") == std::string::npos)
        GTEST_SKIP() << "the loader does not tell what it loads";
    ASSERT_NE(control.find("libsndfile"), std::string::npos) << control;
    for (const char* name : {"noise.bin", "listing.txt"})
        EXPECT_EQ(loaded(name).find("libsndfile"), std::string::npos) << name;
}

}  // namespace
