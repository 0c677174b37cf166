// Dumps in each form archives hold, against the memory they give, read
// back through the monitor's blocks they are laid out as.
#include "tape/nas_dump.hpp"

#include "tape/tape_scan.hpp"

#include "guarded_bytes.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

namespace {

using bytes = std::vector<std::uint8_t>;

// Goes by the string's length, not by a null, so dumps with nulls in them, such as the cases below
// with 00 00 0D 0A line ends, come through whole.
bytes text(const std::string& s) {
    return bytes(s.begin(), s.end());
}

// A NAS-SYS T line of `data` at `address`, its check byte made right
// unless `check` gives another, and the line end `end`.
std::string tabulated(unsigned address, const bytes& data, int check = -1, const std::string& end = "\b\b\r") {
    char field[16];
    std::snprintf(field, sizeof field, "%04X", address);
    std::string line = field;
    // The check byte covers the address too, its low and high bytes added apart. For `eight` at
    // 1000 the sum is 10 for the address and 3CE for the data, 3DE in all, cut to DE when printed:
    // the same DE as the lower-case hex case spells out by hand.
    unsigned sum = (address & 0xFF) + (address >> 8);
    for (std::uint8_t b : data) {
        std::snprintf(field, sizeof field, " %02X", b);
        line += field;
        sum += b;
    }
    // Any `check` from 0 up replaces the sum, so 0x00 can be given as a wrong check byte; a
    // negative one asks for the right one.
    std::snprintf(field, sizeof field, " %02X", check >= 0 ? static_cast<unsigned>(check) & 0xFF : sum & 0xFF);
    return line + field + end;
}

// The saves the dump's tape holds, each as its address and memory, and
// the dump's own notes.
struct read_back {
    std::vector<std::pair<unsigned, bytes>> saves;
    std::int64_t notes = 0;
    std::uint32_t lines = 0;
};

// Lays the dump out as a tape, then runs the tape through the scanner in place of a monitor,
// collecting each save as it becomes ready. A dump that is refused gives no saves and no notes,
// which fails a case that expects memory.
read_back read(const std::string& dump) {
    const bytes raw = text(dump);
    // One object serves all calls, so the counts the cases expect hold only if tape_from_dump
    // clears what the dump before left in it.
    static dump_tape tape;
    read_back out;
    if (!tape_from_dump(raw.data(), raw.size(), 'D', tape))
        return out;
    out.notes = tape.notes.count;
    out.lines = tape.lines;
    static tape_scan scan;
    // The static scan outlives the call, so it is set back here; otherwise the state after one
    // dump would carry over into the next.
    scan = tape_scan{};
    // The memory is copied into the result before save_handled is called, so the saves collected
    // do not depend on what the scan does with its own afterwards.
    auto take = [&] {
        out.saves.push_back({scan.save.address, bytes(scan.save.memory, scan.save.memory + scan.save.size)});
        save_handled(scan);
    };
    const std::uint8_t* data = tape.bytes.data();
    std::size_t count = tape.bytes.size();
    while (count > 0) {
        // The scan may stop short of `count`, as when a save is ready, so the loop goes on from
        // the bytes it did take. A ready save is handled before more bytes are given.
        const std::size_t used = scan_tape_bytes(scan, data, count);
        data += used;
        count -= used;
        if (scan.ready)
            take();
    }
    // Some saves may be told only by the end of the tape. The end is asked for again until no save
    // is left, with each one taken in between.
    while (scan_tape_end(scan))
        take();
    // The layout made from the dump must itself be without fault, even where the dump had lines
    // passed over: those are told in the tape's notes, not as problems of the scan.
    EXPECT_EQ(scan.problems.count, 0) << dump;
    return out;
}

const bytes eight = {0x21, 0xD0, 0x12, 0xCD, 0xEF, 0x11, 0xDD, 0x21};
// Among these are the values of line ends (0D, 0A, 1F) and of the full stop (2E). In the dump they
// are spelt in hex and end nothing; on the tape they are raw bytes and must come back as data.
const bytes other = {0x00, 0xFF, 0x10, 0x0D, 0x0A, 0x1F, 0x2E, 0x80};

bytes twice(const bytes& a, const bytes& b) {
    bytes out = a;
    out.insert(out.end(), b.begin(), b.end());
    return out;
}

TEST(NasDump, EachFormGivesTheMemoryItTabulates) {
    struct dump_case {
        const char* name;
        std::string dump;
        std::vector<std::pair<unsigned, bytes>> saves;
        // Counts notes, not lines: the case with junk after the bytes has two lines passed over
        // and expects 1.
        std::int64_t notes;
    };
    // Lines join one save while each address follows on from the last: 1000 and eight bytes give
    // 1008, and FFF8 and eight bytes wrap to 0000. Any other address begins a new save. After the
    // eight bytes, a single space leads to a check byte, while two or more lead to a text column,
    // even one that reads as hex. A command is taken without a note at the start or after the end
    // mark, but costs a note straight after a dump line.
    const dump_case cases[] = {
        {"NAS-SYS, a command first and . last",
         "T1000 1010\b\b\r" + tabulated(0x1000, eight) + tabulated(0x1008, other) + ".\b\b\r",
         {{0x1000, twice(eight, other)}}, 0},
        {"NAS-SYS, lines ending 00 00 0D 0A", tabulated(0x1000, eight, -1, std::string("\0\0\r\n", 4)) +
                                                   tabulated(0x1008, other, -1, std::string("\0\0\r\n", 4)),
         {{0x1000, twice(eight, other)}}, 0},
        {"NASBUG, lines ending 1D 1D 1F, . then the line end",
         tabulated(0x0C66, eight, -1, "\x1D\x1D\x1F") + tabulated(0x0C6E, other, -1, "\x1D\x1D\x1F") +
             ".\x1D\x1D\x1F",
         {{0x0C66, twice(eight, other)}}, 0},
        {"a text column and no check byte",
         "  1000 CD 6F 21 C3 40 21 0E 3F   Mo!C@!.?\r\n  1008 21 D0 12 CD EF 11 DD 21   !P.Mo.]!\r\n",
         {{0x1000, twice({0xCD, 0x6F, 0x21, 0xC3, 0x40, 0x21, 0x0E, 0x3F}, eight)}}, 0},
        {"a text column that looks like hex",
         "  1000 CD 6F 21 C3 40 21 0E 3F   AB CD EF\r\n", {{0x1000, {0xCD, 0x6F, 0x21, 0xC3, 0x40, 0x21, 0x0E, 0x3F}}}, 0},
        {"a text column of spaces", "  1000 CD 6F 21 C3 40 21 0E 3F           \r\n",
         {{0x1000, {0xCD, 0x6F, 0x21, 0xC3, 0x40, 0x21, 0x0E, 0x3F}}}, 0},
        {"a bad check byte: the bytes kept, and told",
         tabulated(0x1000, eight, 0x00) + tabulated(0x1008, other), {{0x1000, twice(eight, other)}}, 1},
        {"a jump begins another save",
         tabulated(0x1000, eight) + tabulated(0x2000, other) + tabulated(0x2008, eight),
         {{0x1000, eight}, {0x2000, twice(other, eight)}}, 0},
        {"addresses that go back begin another save", tabulated(0x1008, eight) + tabulated(0x1000, other),
         {{0x1008, eight}, {0x1000, other}}, 0},
        {"a line that is not a dump line is passed over, and told",
         tabulated(0x1000, eight) + "1008 12 34\r" + tabulated(0x1008, other), {{0x1000, twice(eight, other)}}, 1},
        {"blank lines", "\r\r" + tabulated(0x1000, eight) + "\r   \r" + tabulated(0x1008, other),
         {{0x1000, twice(eight, other)}}, 0},
        {"the end mark is passed over", tabulated(0x1000, eight) + ".\r" + tabulated(0x1008, other),
         {{0x1000, twice(eight, other)}}, 0},
        {"two dumps one after the other, each with its command",
         "T1000 1008\r" + tabulated(0x1000, eight) + ".\rT2000 2008\r" + tabulated(0x2000, other) + ".\r",
         {{0x1000, eight}, {0x2000, other}}, 0},
        {"lower-case hex", "1000 21 d0 12 cd ef 11 dd 21 de\r", {{0x1000, eight}}, 0},
        {"eight bytes and nothing after them", "1000 21 D0 12 CD EF 11 DD 21\r1008 00 FF 10 0D 0A 1F 2E 80",
         {{0x1000, twice(eight, other)}}, 0},
        {"a line with a byte that is not hex is passed over, and told",
         tabulated(0x1000, eight) + "1008 2G D0 12 CD EF 11 DD 21\r" + tabulated(0x1008, other),
         {{0x1000, twice(eight, other)}}, 1},
        {"lines indented by tabs", "\tT1000 1010\r\t" + tabulated(0x1000, eight) + " \t" + tabulated(0x1008, other),
         {{0x1000, twice(eight, other)}}, 0},
        {"lines ending in tabs and spaces", tabulated(0x1000, eight, -1, "\t\r") + tabulated(0x1008, other, -1, " \t \r"),
         {{0x1000, twice(eight, other)}}, 0},
        {"a command after spaces", "  T1000 1010\r" + tabulated(0x1000, eight), {{0x1000, eight}}, 0},
        {"memory that wraps at FFFF", tabulated(0xFFF8, eight) + tabulated(0x0000, other),
         {{0xFFF8, twice(eight, other)}}, 0},
        {"junk after a line's bytes: the line is passed over, and told",
         tabulated(0x1000, eight) + "1008 00 FF 10 0D 0A 1F 2E 80 X\r" + "1008 00 FF 10 0D 0A 1F 2E 80 XYZ\r",
         {{0x1000, eight}}, 1},
        {"a text column of one character after two spaces", "1000 21 D0 12 CD EF 11 DD 21  A\r", {{0x1000, eight}}, 0},
        {"a command of each first and last letter",
         "A1000 1008\r" + tabulated(0x1000, eight) + ".\rZ2000\r" + tabulated(0x2000, eight) + ".\ra3000\r" +
             tabulated(0x3000, eight) + ".\rz4000\r" + tabulated(0x4000, eight),
         {{0x1000, eight}, {0x2000, eight}, {0x3000, eight}, {0x4000, eight}}, 0},
        {"a command that is not first is passed over", tabulated(0x1000, eight) + "T1000 1008\r", {{0x1000, eight}}, 1},
    };
    for (const dump_case& c : cases) {
        const read_back got = read(c.dump);
        // Not fatal, so one failing case does not hide those after it; the name tells which it
        // was.
        EXPECT_EQ(got.saves, c.saves) << c.name;
        EXPECT_EQ(got.notes, c.notes) << c.name;
    }
}

// Lines are counted as an editor counts them, CR LF one line end, and a
// line passed over and the bytes of each line are told by that number.
TEST(NasDump, LinesAreNumberedByTheirEnds) {
    const struct {
        const char* name;
        std::string end;
    } cases[] = {{"CR LF", "\r\n"}, {"CR", "\r"}, {"LF", "\n"}, {"NASBUG's 1F", "\x1F"}};
    for (const auto& c : cases) {
        const bytes raw = text("T1000 1010" + c.end + tabulated(0x1000, eight, -1, c.end) + "junk" + c.end +
                               tabulated(0x1008, other, -1, c.end) + "." + c.end);
        static dump_tape tape;
        ASSERT_TRUE(tape_from_dump(raw.data(), raw.size(), 'D', tape)) << c.name;
        // Fatal, as the next check reads the first note; the size of `places` is asserted below
        // for the same reason.
        ASSERT_EQ(tape.notes.count, 1) << c.name;
        EXPECT_STREQ(tape.notes.first[0].text, "1 line that is not a dump line passed over, the first line 3") << c.name;
        ASSERT_EQ(tape.places.places.size(), 2u) << c.name;
        EXPECT_EQ(tape.places.places[0].at, 2.0) << c.name;
        EXPECT_EQ(tape.places.places[1].at, 4.0) << c.name;
        // Two lines, not five: the command, the junk and the end mark are not counted. The
        // addresses 1000 and 1008 follow on, which makes one save.
        EXPECT_STREQ(tape.described, "dump, 2 lines, 1 save") << c.name;
    }
}

// A dump's last byte may be any, a line end or not: nothing past it is
// read, in telling a dump or in reading one.
TEST(NasDump, NothingPastTheTextIsRead) {
    const std::string line = tabulated(0x1000, eight, -1, "");
    // The last three endings begin another line and break off after one character, which must not
    // add to the count of dump lines.
    for (const std::string& ending : {std::string("\r"), std::string("\r\n"), std::string("\n"), std::string(""),
                                      std::string(" "), std::string("\r."), std::string("\rT"), std::string("\r1")}) {
        // Copied out of the string, whose own null after the last character would let a read one
        // byte too far go unnoticed.
        const guarded_bytes raw(text(line + ending));
        ASSERT_NE(raw.data(), nullptr);
        static dump_tape tape;
        EXPECT_TRUE(tape_from_dump(raw.data(), raw.size(), 'D', tape)) << ending;
        EXPECT_EQ(tape.lines, 1u) << ending;
        // The two tests differ on an unended line: tape_from_dump takes it as the dump's last, but
        // looks_like_dump, which may see just the head of a file, wants the line end before it
        // counts the line as whole.
        EXPECT_EQ(looks_like_dump(raw.data(), raw.size()), ending != "" && ending != " ") << ending;
    }
    // The longest cut, 11 characters, is "1000 21 D0 ", far short of eight bytes, so none of these
    // is a dump line; with no characters at all the line is blank.
    for (std::size_t cut = 0; cut < 12; ++cut) {
        const guarded_bytes part(text(line.substr(0, cut)));
        EXPECT_EQ(read_dump_line(part.data(), part.size(), false).is,
                  cut == 0 ? dump_line::kind::blank : dump_line::kind::other) << cut;
    }
}

TEST(NasDump, ABasicSaveIsLaidOutAsCsaveWritesIt) {
    std::string dump;
    // Eight lines of eight bytes, each address following on from the last, so the 40 hex bytes
    // make a single save.
    for (unsigned a = 0x10D6; a < 0x10D6 + 0x40; a += 8)
        dump += tabulated(a, eight);
    const bytes raw = text(dump);
    static dump_tape tape;
    ASSERT_TRUE(tape_from_dump(raw.data(), raw.size(), 'L', tape));
    // The leader's start: three D3, then the name given to tape_from_dump, then the first of the
    // nulls.
    EXPECT_EQ(bytes(tape.bytes.begin(), tape.bytes.begin() + 5), (bytes{0xD3, 0xD3, 0xD3, 'L', 0x00}));
}

TEST(NasDump, WhatIsAndIsNotADump) {
    const std::string good = tabulated(0x1000, eight);
    struct tell_case {
        const char* name;
        std::string head;
        bool dump;
    };
    // Eight nulls in a row rule a dump out even with a good line after them, while seven do not;
    // shorter runs have to pass, since some dumps end their lines with two nulls.
    const tell_case cases[] = {
        {"a dump line", good, true},
        {"a command, then a dump line", "T1000 1008\r" + good, true},
        {"text with no dump line", "10 PRINT \"HELLO\"\r20 GOTO 10\r", false},
        {"a tape: its sync bytes", "\xFF\xFF\xFF\xFF" + good, false},
        {"a tape's leader of nulls", std::string(16, '\0') + good, false},
        {"eight nulls in a row", std::string(8, '\0') + good, false},
        {"seven nulls in a row", std::string(7, '\0') + good, true},
        {"a line cut by the end of the head", "1000 21 D0 12", false},
        {"a line of seven bytes", "1000 21 D0 12 CD EF 11 DD\r", false},
        {"a line of hex with a wrong address", "100 21 D0 12 CD EF 11 DD 21\r", false},
    };
    for (const tell_case& c : cases) {
        const bytes head = text(c.head);
        EXPECT_EQ(looks_like_dump(head.data(), head.size()), c.dump) << c.name;
    }
}

}  // namespace
