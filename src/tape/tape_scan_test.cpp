#include "tape/tape_scan.hpp"

#include "recording.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace {

using recording::bytes;

// What a scan of `tape` in pieces of `piece` bytes finds, told as text;
// with `slots`, each save's slots too, as problems would tell of them.
std::string scanned(const bytes& tape, std::size_t piece, bool slots = false) {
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
        for (std::uint32_t i = 0; slots && i < s.slots_used; ++i) {
            const save_slot& t = s.slots[i];
            for (const std::int64_t field :
                 {std::int64_t{static_cast<int>(t.is)}, std::int64_t{t.length}, std::int64_t{t.recorded_length},
                  std::int64_t{t.block}, t.data_offset, t.checksum_offset, std::int64_t{t.checksum},
                  std::int64_t{t.sum}, std::int64_t{t.cut}, t.replaced_offset, std::int64_t{t.replaced_block},
                  t.passed_offset, std::int64_t{t.passed_block}})
                found += std::to_string(field) + " ";
            found += "\n";
        }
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
// A header whose check byte does not hold begins no block, whichever way
// it is off: the block after it is the save.
TEST(TapeScan, AHeaderThatDoesNotSumBeginsNoBlock) {
    for (const int off : {1, -1, 0x80}) {
        bytes wrong = block_of(0x2000, 0, bytes(16, 'W'));
        wrong[9] = static_cast<std::uint8_t>(wrong[9] + off);
        const bytes tape = recording::joined({recording::leader_nulls(), wrong, block_of(0x1000, 0, bytes(16, 'R'))});
        const std::string found = scanned(tape, tape.size());
        EXPECT_EQ(found.rfind("1 4096+16 whole", 0), 0u) << off << found;
        EXPECT_EQ(found.find("\n2 "), std::string::npos) << off << found;
    }
}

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

namespace {

// After a block of a save, the blocks that follow it in order in CSAVE's
// usual gap are added where they stand, without the search. Each way a
// block may differ from that, at the first block after another, in the
// middle of a save and at its block 0, finds the same saves, slots and
// problems fed whole, a byte at a time, and in pieces that cut blocks; and
// the save is whole only where nothing is wrong with it.
TEST(TapeScan, BlocksThatFollowInOrderAreTakenAsTheSearchTakesThem) {
    constexpr int count = 6;  // blocks 5 to 0, from 1000 (or FE00, wrapping past FFFF)
    const auto data_of = [](int number, std::size_t length) {
        bytes data(length);
        for (std::size_t i = 0; i < length; ++i)
            data[i] = static_cast<std::uint8_t>(number * 37 + i * 11);
        return data;
    };
    enum class change { none, bad, missing, elsewhere, copied, bad_copy, copies_again, short_copy, short_data,
                        nine_nulls, eleven_nulls, named, header_off, cut, cut_at_checksum, wrapping };
    struct change_case {
        change what;
        bool whole;  // the first save, but for a change at block 0 (below)
    };
    const change_case cases[] = {
        {change::none, true},          {change::bad, false},         {change::missing, false},
        {change::elsewhere, false},    {change::copied, true},       {change::bad_copy, false},
        {change::copies_again, true},  {change::short_copy, false},  {change::short_data, false},
        {change::nine_nulls, true},    {change::eleven_nulls, true}, {change::named, true},
        {change::header_off, false},   {change::cut, false},         {change::cut_at_checksum, false},
        {change::wrapping, true},
    };
    for (const change_case& c : cases)
        for (const int at : {1, 3, count - 1}) {
            const std::uint16_t start = c.what == change::wrapping ? 0xFE00 : 0x1000;
            bytes tape = recording::leader_nulls();
            for (int i = 0; i < count; ++i) {
                const int number = count - 1 - i;
                const std::size_t length = number == 0 ? 40 : (c.what == change::short_data && i == at ? 100 : 256);
                std::uint16_t address = static_cast<std::uint16_t>(start + 0x100 * i);
                bytes block = block_of(address, static_cast<std::uint8_t>(number), data_of(number, length));
                if (i == at) {
                    if (c.what == change::missing)
                        continue;
                    if (c.what == change::bad)
                        block = block_of(address, static_cast<std::uint8_t>(number), data_of(number, length), false);
                    if (c.what == change::elsewhere)
                        block = block_of(static_cast<std::uint16_t>(address + 0x100), static_cast<std::uint8_t>(number),
                                         data_of(number, length));
                    if (c.what == change::nine_nulls)
                        tape.pop_back();
                    if (c.what == change::eleven_nulls)
                        tape.push_back(0x00);
                    if (c.what == change::named)
                        tape = recording::joined({tape, {0xD3, 0xD3, 0xD3, 'N'}});
                    if (c.what == change::header_off)
                        block[9] = static_cast<std::uint8_t>(block[9] + 1);
                    if (c.what == change::cut)
                        block.resize(block.size() - 20);
                    if (c.what == change::cut_at_checksum)
                        block.resize(block.size() - 11);
                    if (c.what == change::copied || c.what == change::bad_copy)
                        block = recording::joined({block, block_of(address, static_cast<std::uint8_t>(number),
                                                                   data_of(number, length),
                                                                   c.what == change::copied)});
                    // Copies of the block before and of this one: the
                    // second is one lower than the last, and 256 bytes
                    // on, but the last was not the lowest.
                    if (c.what == change::copies_again)
                        block = recording::joined(
                            {block, block_of(static_cast<std::uint16_t>(address - 0x100),
                                             static_cast<std::uint8_t>(number + 1), data_of(number + 1, 256)),
                             block_of(address, static_cast<std::uint8_t>(number), data_of(number, length))});
                    // A good copy of the block before, shorter: a hole.
                    if (c.what == change::short_copy)
                        block = recording::joined({block, block_of(static_cast<std::uint16_t>(address - 0x100),
                                                                   static_cast<std::uint8_t>(number + 1),
                                                                   data_of(number + 1, 100))});
                }
                tape = recording::joined({tape, block});
                if ((c.what == change::cut || c.what == change::cut_at_checksum) && i == at)
                    break;
            }
            const std::string whole = scanned(tape, tape.size(), true);
            const std::string label = std::to_string(static_cast<int>(c.what)) + " at " + std::to_string(at);
            EXPECT_EQ(whole.rfind("1 " + std::to_string(start) + "+", 0), 0u) << label << "\n" << whole;
            // A bad copy after a good block 0 is a save of its own, passed
            // over; block 0 is short anyway.
            const bool at_end_too = c.what == change::bad_copy || c.what == change::short_data ||
                                    c.what == change::short_copy;
            EXPECT_EQ(whole.substr(0, whole.find('\n')).find(" not whole ") == std::string::npos,
                      c.whole || (at == count - 1 && at_end_too))
                << label << "\n" << whole;
            EXPECT_EQ(scanned(tape, 1, true), whole) << label;
            EXPECT_EQ(scanned(tape, 700, true), whole) << label;
        }
}

// Blocks are added in order only where the reader is between blocks: the
// bytes after a block it has begun are that block's data, whatever they
// look like.
TEST(TapeScan, BlocksAreAddedInOrderOnlyBetweenBlocks) {
    static tape_scan scan;
    scan = tape_scan{};
    bytes tape = recording::joined({recording::leader_nulls(), block_of(0x1000, 2, bytes(256, 'A'))});
    const std::size_t begun = tape.size() + 20;  // block 1's gap, header and 10 data bytes
    tape = recording::joined({tape, block_of(0x1100, 1, bytes(256, 'B')), block_of(0x1200, 0, bytes(16, 'C'))});
    ASSERT_EQ(scan_tape_bytes(scan, tape.data(), begun), begun);
    ASSERT_EQ(scan.save.slots_used, 1u);
    // A usual block of the save's next number, 256 bytes on, as the data.
    const bytes lookalike = recording::joined({bytes(10, 0x00), block_of(0x1100, 1, bytes(256, 'L'))});
    EXPECT_EQ(add_following_blocks(scan.save, scan.reader, lookalike.data(), lookalike.size()), 0u);
    EXPECT_EQ(scan.save.slots_used, 1u);

    // Between blocks, after a name: the name was the block's taken, and
    // names no later one.
    scan = tape_scan{};
    const bytes named = recording::joined({recording::leader_nulls(), block_of(0x1000, 1, bytes(256, 'A')),
                                           {0xD3, 0xD3, 0xD3, 'N'}});
    ASSERT_EQ(scan_tape_bytes(scan, named.data(), named.size()), named.size());
    const bytes next = recording::joined({bytes(10, 0x00), block_of(0x1100, 0, bytes(256, 'B'))});
    EXPECT_EQ(add_following_blocks(scan.save, scan.reader, next.data(), next.size()), next.size() - 10);
    const bytes other = block_of(0x3000, 0, bytes(16, 'C'));
    scan_tape_bytes(scan, other.data(), other.size());
    ASSERT_TRUE(scan.ready);
    save_handled(scan);
    ASSERT_TRUE(scan_tape_end(scan));
    EXPECT_EQ(scan.save.address, 0x3000u);
    EXPECT_FALSE(scan.save.named);
}

// A name read at the very end of a piece names the block after it, found
// at once in the next piece, and no later one.
TEST(TapeScan, ANameAtTheEndOfAPieceNamesOnlyTheNextBlock) {
    const bytes named = recording::joined({block_of(0x1000, 0, bytes(16, 'A')), {0xD3, 0xD3, 0xD3, 'N'}});
    const bytes tape = recording::joined({named, bytes(10, 0x00), block_of(0x2000, 0, bytes(16, 'B')),
                                          block_of(0x3000, 0, bytes(16, 'C'))});
    const std::string found = scanned(tape, named.size());
    EXPECT_NE(found.find("\n2 8192+16 whole lines 0 sum 2118287872 named 78\n3 12288+16 whole lines 0 sum "
                         "1304404736\n"),
              std::string::npos)
        << found;
    EXPECT_EQ(scanned(tape, tape.size()), found);
}

// No block follows block 0 in order: a good one ends its save, a copy of
// it beginning the next, and after a bad one no number is lower.
TEST(TapeScan, NoBlockFollowsBlockZero) {
    for (const bool good : {true, false}) {
        const bytes after = good ? block_of(0x1100, 0, bytes(256, 'C')) : block_of(0x1200, 255, bytes(256, 'C'));
        const bytes tape = recording::joined({recording::leader_nulls(), block_of(0x1000, 1, bytes(256, 'A')),
                                              block_of(0x1100, 0, bytes(256, 'B'), good), after});
        const std::string found = scanned(tape, tape.size(), true);
        EXPECT_EQ(found.rfind(good ? "1 4096+512 whole" : "1 4096+512 not whole", 0), 0u) << found;
        EXPECT_NE(found.find(good ? "\n2 4352+256 whole" : "\n2 4608+256 not whole"), std::string::npos) << found;
        EXPECT_EQ(scanned(tape, 1, true), found);
    }
}

// A BASIC save taken in order tells a fault in its program where the fault
// stands in the tape, as a byte at a time does: line 31, in the save's
// fifth block, runs past the recorded data, every 00 from its end on lost.
TEST(TapeScan, AProgramsFaultInBlocksTakenInOrderIsToldWhereItStands) {
    bytes memory = recording::memory_of(recording::program_of_lines(60, 40));
    const std::size_t line = 36 + 40 * 30;
    std::replace(memory.begin() + line + 39, memory.end(), std::uint8_t{0x00}, std::uint8_t{'X'});
    const bytes tape = recording::record_memory(memory);
    const std::string whole = scanned(tape, tape.size(), true);
    const std::string at = std::to_string(recording::offset_of(recording::load_address + line));
    EXPECT_NE(whole.find("\n" + at + ": the line at 15AA runs past"), std::string::npos) << whole;
    EXPECT_EQ(scanned(tape, 1, true), whole);
}

}  // namespace
