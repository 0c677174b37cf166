// What --check says of a recording with one fault: the whole line, with
// the bytes it found and the ones it expected, since a user repairs a tape
// by those values.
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

// Where block `block` (from 0) of a recording starts: its sync.
constexpr std::size_t block_at(std::size_t block) { return 260 + 277 * block; }

bytes changed(bytes cas, std::size_t at, std::uint8_t value) {
    cas[at] = value;
    return cas;
}

// Header byte `field` (0 address low .. 3 number) of block `block` set,
// and the header checksum made right for it.
bytes with_header(bytes cas, std::size_t block, std::size_t field, std::uint8_t value) {
    std::uint8_t* header = &cas[block_at(block) + 5];
    header[field] = value;
    header[4] = static_cast<std::uint8_t>(header[0] + header[1] + header[2] + header[3]);
    return cas;
}

bytes cut(bytes cas, std::size_t size) {
    cas.resize(size);
    return cas;
}

class CheckReport : public ::testing::Test {
protected:
    run_result check(const bytes& tape) {
        write_file(dir / "in.cas", tape);
        return run(program, {program, "--check", "in.cas"}, dir.string());
    }
    const scratch_folder scratch;
    const fs::path dir{scratch.path};
};

TEST_F(CheckReport, EachFaultIsToldWithTheBytesFoundAndExpected) {
    const bytes cas = recording::make_recording(recording::program_of_size(600));  // 3 blocks
    const bytes five = recording::make_recording(recording::program_of_size(1200));  // 4 full blocks and 1
    const struct {
        const char* fault;
        bytes tape;
        const char* line;  // the line that tells it, after "in.cas: "
    } cases[] = {
        {"a sync that starts 01", changed(cas, block_at(1), 0x01),
         "offset 537: block 2: expected the sync 00 FF FF FF FF, found 01 FF FF FF FF; later positions are out of "
         "step and not checked"},
        {"a sync that starts FF", changed(cas, block_at(2), 0xFF),
         "offset 814: block 3: expected the sync 00 FF FF FF FF, found FF FF FF FF FF; later positions are out of "
         "step and not checked"},
        {"a sync with an FE", changed(cas, block_at(1) + 3, 0xFE),
         "offset 537: block 2: expected the sync 00 FF FF FF FF, found 00 FF FF FE FF; later positions are out of "
         "step and not checked"},
        {"a header checksum one too high", changed(cas, block_at(1) + 9, static_cast<std::uint8_t>(cas[block_at(1) + 9] + 1)),
         "offset 546: block 2: header checksum is E9, the header sums to E8"},
        {"a header checksum of 00", changed(cas, block_at(0) + 9, 0x00),
         "offset 269: block 1: header checksum is 00, the header sums to E8"},
        {"an address one below", with_header(cas, 1, 0, 0xD5), "offset 542: block 2: address is 11D5, expected 11D6"},
        {"an address one above", with_header(cas, 1, 0, 0xD7), "offset 542: block 2: address is 11D7, expected 11D6"},
        {"an address 256 below", with_header(cas, 2, 1, 0x11), "offset 819: block 3: address is 11D6, expected 12D6"},
        // Full blocks in a run, which the check takes a run at a time.
        {"a full block's address one below", with_header(five, 2, 0, 0xD5),
         "offset 819: block 3: address is 12D5, expected 12D6"},
        {"a full block's address 256 below", with_header(five, 3, 1, 0x12),
         "offset 1096: block 4: address is 12D6, expected 13D6"},
        {"a full block numbered out of turn", with_header(five, 3, 3, 0x00),
         "offset 1099: block 4: number is 0, expected 1"},
        {"cut after the block numbered 1", cut(cas, block_at(2)),
         "offset 814: the recording ends after block 2, number 1: block 0 is missing"},
        {"cut after the block numbered 2", cut(cas, block_at(1)),
         "offset 537: the recording ends after block 1, number 2: blocks 1 to 0 are missing"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fault);
        const run_result result = check(c.tape);
        EXPECT_EQ(result.status, 1);
        EXPECT_NE(result.out.find(std::string("in.cas: ") + c.line + "\n"), std::string::npos) << result.out;
    }
}

// A fault in the program is told at the offset of its byte in the file,
// whether the recording is read by its layout or by its blocks (--scan),
// in the first block or a later one.
TEST_F(CheckReport, AProgramsFaultIsToldAtItsBytesOffsetEitherWay) {
    const bytes lines = recording::program_of_size(600);
    const bytes memory = recording::memory_of(lines);
    struct fault {
        const char* what;
        bytes memory;
        std::uint32_t address;  // of the byte told
        const char* says;
    };
    bytes no_first_00 = memory;
    no_first_00[recording::variable_bytes] = 0x20;
    bytes no_end_link = memory;
    no_end_link.resize(no_end_link.size() - 2);
    const auto end = static_cast<std::uint32_t>(recording::load_address + no_end_link.size());
    no_end_link[0] = static_cast<std::uint8_t>(end);
    no_end_link[1] = static_cast<std::uint8_t>(end >> 8);
    const fault faults[] = {
        {"no 00 before the first line", no_first_00, recording::program_address,
         "the byte at 10F9 before the first line is 20, expected 00"},
        {"no end link, in block 3", no_end_link, end - 1, "where the end link 0000 should be"},
    };
    for (const fault& f : faults) {
        SCOPED_TRACE(f.what);
        write_file(dir / "in.cas", recording::record_memory(f.memory));
        const std::string offset = "offset " + std::to_string(recording::offset_of(f.address) + (f.address == end - 1 ? 1 : 0));
        for (const std::vector<std::string>& flags : {std::vector<std::string>{"--check"}, {"--check", "--scan"}}) {
            std::vector<std::string> argv{program};
            argv.insert(argv.end(), flags.begin(), flags.end());
            argv.push_back("in.cas");
            const run_result result = run(program, argv, dir.string());
            EXPECT_EQ(result.status, 1);
            const std::size_t at = result.out.find(f.says);
            ASSERT_NE(at, std::string::npos) << result.out;
            const std::size_t line = result.out.rfind('\n', at) + 1;
            EXPECT_EQ(result.out.compare(line, 8 + offset.size(), "in.cas: " + offset), 0)
                << flags.size() << " " << result.out;
        }
    }
}

// A line's stored link must lead to the byte after its 00: a link that
// passes over a 00 inside the text, to a 00-less byte before the next
// line, is not the chain BASIC walks, though the count of 00s holds. In
// the first block, or in the one that a line goes on into.
TEST_F(CheckReport, ALinkPassingOverAZeroInItsTextIsNotIntact) {
    const struct {
        const char* where;
        bytes program;
        std::uint32_t last;  // the address of the last byte of line 10's text
    } cases[] = {
        {"a line in one block", recording::raw_program({{10, {'A', 'A'}}}), 0x10FF},
        {"a line that goes on into the next block",
         recording::raw_program({{10, bytes(300, 'A')}, {20, {'B'}}}), 0x10FE + 299},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.where);
        const bytes intact = recording::memory_of(c.program);
        ASSERT_EQ(check(recording::record_memory(intact)).status, 0);
        bytes memory = intact;
        const std::size_t last = c.last - recording::load_address;
        ASSERT_EQ(memory[last], 'A');
        ASSERT_EQ(memory[last + 1], 0x00);
        memory[last] = 0x00;  // the ROM ends line 10 here
        memory[last + 1] = 'X';
        const run_result result = check(recording::record_memory(memory));
        EXPECT_EQ(result.status, 1) << result.out;
        EXPECT_EQ(result.out.find("intact"), std::string::npos) << result.out;
    }
}

}  // namespace
