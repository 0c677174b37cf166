#include "tape/tape_scan.hpp"

#include "recording.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace {

using recording::bytes;

// What a scan of `tape` in pieces of `piece` bytes finds, told as text.
std::string scanned(const bytes& tape, std::size_t piece) {
    static tape_scan scan;
    scan = tape_scan{};
    std::string found;
    const auto saw = [&] {
        const tape_save& s = scan.save;
        found += std::to_string(s.index) + " " + std::to_string(s.address) + "+" + std::to_string(s.size) +
                 (s.whole ? " whole" : " not whole") + " lines " + std::to_string(s.lines) + " sum ";
        unsigned sum = 0;
        for (std::uint32_t i = 0; i < s.size; ++i)
            sum = sum * 31 + s.memory[i];
        found += std::to_string(sum) + (s.named ? " named " + std::to_string(s.name) : std::string()) + "\n";
    };
    for (std::size_t at = 0; at < tape.size(); at += piece) {
        const std::uint8_t* data = tape.data() + at;
        std::size_t count = std::min(piece, tape.size() - at);
        while (count > 0) {
            const std::size_t used = scan_tape_bytes(scan, data, count);
            data += used;
            count -= used;
            if (scan.ready) {
                saw();
                save_handled(scan);
            }
        }
    }
    while (scan_tape_end(scan)) {
        saw();
        save_handled(scan);
    }
    for (std::size_t i = 0; i < scan.problems.size; ++i)
        found += std::to_string(scan.problems.first[i].offset) + ": " + scan.problems.first[i].text + "\n";
    return found;
}

// A tape with a BASIC save, a code save with a bad block, junk and a false
// start between them, and a save cut off: wherever the pieces end, the
// scan finds the same.
TEST(TapeScan, FindsTheSameWhereverThePiecesEnd) {
    bytes code(700);
    for (std::size_t i = 0; i < code.size(); ++i)
        code[i] = static_cast<std::uint8_t>(i * 7);
    bytes spoilt = recording::monitor_blocks(code, 0x0C80);
    spoilt[300] ^= 0x01;
    const bytes basic = recording::make_recording(recording::program_of_size(600), 'X');
    bytes tape = recording::joined({basic, {0x12, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 1, 2, 3, 4, 5, 0xD3}, spoilt});
    // Two D3s of noise right before a monitor block's gap, where a piece
    // may end, and a D3 and a byte right after its checksum: no name is
    // made of them, wherever the pieces end.
    tape.resize((tape.size() + 99) / 100 * 100 - 2, 0x00);
    bytes noisy_block = recording::monitor_blocks(bytes(16, 'E'), 0x5000);
    noisy_block.resize(noisy_block.size() - 10);  // its nulls after the checksum lost
    tape = recording::joined({tape, {0xD3, 0xD3}, bytes(10, 0x00), noisy_block, {0xD3, 'N'}, bytes(10, 0x00),
                              recording::monitor_blocks(bytes(16, 'F'), 0x6000),
                              bytes(basic.begin(), basic.begin() + 700)});
    const std::string expected = scanned(tape, tape.size());
    EXPECT_NE(expected.find("1 4310+635 whole"), std::string::npos) << expected;
    EXPECT_NE(expected.find("2 3200+700 not whole"), std::string::npos) << expected;
    EXPECT_NE(expected.find("\n3 20480+16 whole lines 0 sum 3971605760\n4 24576+16 whole lines 0 sum 3157722624\n5 4310+"),
              std::string::npos)
        << expected;
    for (std::size_t piece = 1; piece <= 300; ++piece)
        ASSERT_EQ(scanned(tape, piece), expected) << "pieces of " << piece;
}

}  // namespace

namespace {

// One monitor block: sync, header, data, checksum (made to fail where
// asked) and 10 nulls.
bytes block_of(std::uint16_t address, std::uint8_t number, const bytes& data, bool good = true) {
    const std::uint8_t header[4] = {static_cast<std::uint8_t>(address), static_cast<std::uint8_t>(address >> 8),
                                    static_cast<std::uint8_t>(data.size() & 0xFF), number};
    bytes out(5 + 5 + data.size() + 1 + 10, 0x00);
    std::fill(out.begin() + 1, out.begin() + 5, 0xFF);
    std::copy(header, header + 4, out.begin() + 5);
    out[9] = static_cast<std::uint8_t>(header[0] + header[1] + header[2] + header[3]);
    std::copy(data.begin(), data.end(), out.begin() + 10);
    std::uint8_t sum = 0;
    for (std::uint8_t b : data)
        sum = static_cast<std::uint8_t>(sum + b);
    out[10 + data.size()] = good ? sum : static_cast<std::uint8_t>(sum + 1);
    return out;
}

// The one save a scan of `tape` finds: its memory.
bytes memory_of_scan(const bytes& tape) {
    static tape_scan scan;
    scan = tape_scan{};
    bytes memory;
    std::size_t saves = 0;
    auto take = [&] {
        ++saves;
        memory.assign(scan.save.memory, scan.save.memory + scan.save.size);
        save_handled(scan);
    };
    const std::uint8_t* data = tape.data();
    std::size_t count = tape.size();
    while (count > 0) {
        const std::size_t used = scan_tape_bytes(scan, data, count);
        data += used;
        count -= used;
        if (scan.ready)
            take();
    }
    while (scan_tape_end(scan))
        take();
    EXPECT_EQ(saves, 1u);
    return memory;
}

// Two copies of one block, the first and the second of each pair: which
// is kept, and how long the save's memory is, follows the copy kept. (Two
// good copies of block 0 are two saves: a good block 0 ends one.)
TEST(TapeScan, TheCopyKeptOfABlockGivesTheSavesLength) {
    const bytes a(256, 'A'), b_long(256, 'B'), c_short(16, 'C'), first(256, 'F');
    struct copies_case {
        const char* name;
        bool first_good, second_good;
        bool second_shorter;
        bool last_block;  // the copies are of the save's last block, else of its first
    };
    const copies_case cases[] = {
        {"bad then good, shorter, last", false, true, true, true},
        {"bad then good, longer, last", false, true, false, true},
        {"good then bad, shorter, last", true, false, true, true},
        {"good then bad, longer, last", true, false, false, true},
        {"bad then bad, shorter, last", false, false, true, true},
        {"bad then bad, longer, last", false, false, false, true},
        {"bad then good, shorter, first", false, true, true, false},
        {"good then good, shorter, first", true, true, true, false},
        {"good then bad, shorter, first", true, false, true, false},
        {"bad then good, longer, first", false, true, false, false},
        {"good then good, longer, first", true, true, false, false},
        {"bad then bad, shorter, first", false, false, true, false},
    };
    for (const copies_case& c : cases) {
        // The copies' data: the first 256 bytes (or 16 when the second is the
        // longer), the second the other length.
        const bytes& one = c.second_shorter ? b_long : c_short;
        const bytes& two = c.second_shorter ? c_short : b_long;
        const bool keeps_second = c.second_good || !c.first_good;
        const bytes& kept = keeps_second ? two : one;
        bytes tape = recording::leader_nulls();
        bytes expected;
        if (c.last_block) {
            // 1000 number 1, then the copies of 1100 number 0.
            tape = recording::joined({tape, block_of(0x1000, 1, a), block_of(0x1100, 0, one, c.first_good),
                                      block_of(0x1100, 0, two, c.second_good)});
            expected = recording::joined({a, kept});
        } else {
            // The copies of 1000 number 1, then 1100 number 0.
            tape = recording::joined({tape, block_of(0x1000, 1, one, c.first_good),
                                      block_of(0x1000, 1, two, c.second_good), block_of(0x1100, 0, first)});
            expected = kept;
            expected.resize(256, 0x00);  // the rest of a short block that is not the last
            expected = recording::joined({expected, first});
        }
        EXPECT_EQ(memory_of_scan(tape), expected) << c.name;
    }
}

}  // namespace

namespace {

// The search passes over what cannot begin a block a vector (or a word)
// at a time: an FF or a D3 in each place of a vector, before a block, and
// junk of every length up to two vectors, find the same blocks fed whole
// or a byte at a time.
TEST(TapeScan, PassingOverJunkFindsWhatAByteAtATimeFinds) {
    const bytes block = recording::joined({recording::csave_prefix('Z'), recording::leader_nulls(),
                                           recording::monitor_blocks(bytes(40, 0x44), 0x2000)});
    for (std::size_t junk = 0; junk <= 33; ++junk)
        for (const std::uint8_t mark : {std::uint8_t{0xFF}, std::uint8_t{0xD3}, std::uint8_t{0x12}})
            for (std::size_t at = 0; at <= junk; ++at) {
                bytes tape;
                for (std::size_t i = 0; i < junk; ++i)
                    tape.push_back(static_cast<std::uint8_t>(0x21 + i * 7));
                if (at < junk)
                    tape[at] = mark;
                tape.insert(tape.end(), block.begin(), block.end());
                const std::string whole = scanned(tape, tape.size());
                EXPECT_EQ(scanned(tape, 1), whole) << junk << " " << at;
                EXPECT_NE(whole.find(" whole "), std::string::npos) << whole;
            }
}

}  // namespace

namespace {

// A good block 0 ends a save, as the monitor's R stops after one: a second
// good copy of it begins another.
TEST(TapeScan, AGoodBlockZeroEndsItsSave) {
    const bytes tape = recording::joined({recording::leader_nulls(), block_of(0x1000, 1, bytes(256, 'A')),
                                          block_of(0x1100, 0, bytes(16, 'B')), block_of(0x1100, 0, bytes(16, 'C'))});
    const std::string found = scanned(tape, tape.size());
    EXPECT_EQ(found.rfind("1 4096+272 whole", 0), 0u) << found;
    EXPECT_NE(found.find("\n2 4352+16 "), std::string::npos) << found;
}

}  // namespace

namespace {

// A block shorter than 256 bytes in the middle of a save leaves a hole
// that no block recorded: told as a missing block is, and the save is not
// whole, whether the short block is good or bad.
TEST(TapeScan, AHoleInASavesRangeIsTold) {
    for (const bool good : {true, false}) {
        const bytes tape = recording::joined({recording::leader_nulls(), block_of(0x1000, 2, bytes(256, 'A')),
                                              block_of(0x1100, 1, bytes(10, 'B'), good),
                                              block_of(0x1200, 0, bytes(16, 'C'))});
        const std::string found = scanned(tape, tape.size());
        EXPECT_EQ(found.rfind("1 4096+528 not whole", 0), 0u) << found;
        EXPECT_NE(found.find(": save 1: block number 1, 1100-11FF, holds 10 of its 256 bytes: the rest of its range, "
                             "110A-11FF, is in no block and is 00\n"),
                  std::string::npos)
            << found;
    }
    // Two blocks missing in a row: each told where the tape goes on, at
    // the data of the block after them.
    const bytes gapped = recording::joined({recording::leader_nulls(), block_of(0x1000, 3, bytes(256, 'A')),
                                            block_of(0x1300, 0, bytes(16, 'D'))});
    const std::string told = scanned(gapped, gapped.size());
    const std::string after = std::to_string(recording::leader_nulls().size() + 277 + 10);
    EXPECT_NE(told.find(after + ": save 1: block number 2, 1100-11FF, is missing: its range is 00\n" + after +
                        ": save 1: block number 1, 1200-12FF, is missing: its range is 00\n"),
              std::string::npos)
        << told;
    // A block heard after a later one of its save, in the place of one
    // missing there, is not taken for a copy of a block the save holds: it
    // begins a save of its own.
    const bytes late = recording::joined({recording::leader_nulls(), block_of(0x1000, 3, bytes(256, 'A')),
                                          block_of(0x1200, 1, bytes(256, 'C')), block_of(0x1100, 2, bytes(256, 'B')),
                                          block_of(0x1300, 0, bytes(16, 'D'))});
    const std::string late_found = scanned(late, late.size());
    EXPECT_EQ(late_found.rfind("1 4096+768 not whole", 0), 0u) << late_found;
    EXPECT_NE(late_found.find("\n2 4352+528 not whole"), std::string::npos) << late_found;
    // The last block of a save may be short: no hole.
    const bytes whole = recording::joined({recording::leader_nulls(), block_of(0x1000, 1, bytes(256, 'A')),
                                           block_of(0x1100, 0, bytes(10, 'B'))});
    EXPECT_EQ(scanned(whole, whole.size()).find("in no block"), std::string::npos);
}

}  // namespace
