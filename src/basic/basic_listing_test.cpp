// The listing's vector copy of plain text against a listing made a byte at
// a time from the same table of keywords, on programs whose lines and
// bytes of every kind fall on each side of every 16-byte step, and whose
// lines shown outgrow the listing's buffer.
#include "basic/basic_listing.hpp"

#include "basic/basic_check.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using bytes = std::vector<std::uint8_t>;

const char* const keywords[] = {
    "END",   "FOR",   "NEXT",  "DATA",   "INPUT",  "DIM",    "READ",  "LET",    "GOTO", "RUN",
    "IF",    "RESTORE", "GOSUB", "RETURN", "REM",  "STOP",   "OUT",   "ON",     "NULL", "WAIT",
    "DEF",   "POKE",  "DOKE",  "SCREEN", "LINES",  "CLS",    "WIDTH", "MONITOR", "SET", "RESET",
    "PRINT", "CONT",  "LIST",  "CLEAR",  "CLOAD",  "CSAVE",  "NEW",   "TAB(",   "TO",   "FN",
    "SPC(",  "THEN",  "NOT",   "STEP",   "+",      "-",      "*",     "/",      "^",    "AND",
    "OR",    ">",     "=",     "<",      "SGN",    "INT",    "ABS",   "USR",    "FRE",  "INP",
    "POS",   "SQR",   "RND",   "LOG",    "EXP",    "COS",    "SIN",   "TAN",    "ATN",  "PEEK",
    "DEEK",  "POINT", "LEN",   "STR$",   "VAL",    "ASC",    "CHR$",  "LEFT$",  "RIGHT$", "MID$",
};

// The listing as LIST shows it, one byte at a time.
std::string plain_listing(const bytes& memory) {
    std::string out;
    std::size_t at = basic::first_line_address - basic::load_address;
    for (;;) {
        if (at + 2 > memory.size() || (memory[at] | memory[at + 1]) == 0 || at + 4 >= memory.size())
            return out;
        std::size_t end = at + 4;
        while (end < memory.size() && memory[end] != 0x00)
            ++end;
        if (end == memory.size())
            return out;
        std::string line = std::to_string(memory[at + 2] | memory[at + 3] << 8) + " ";
        for (std::size_t i = at + 4; i < end; ++i) {
            const std::uint8_t b = memory[i];
            char hex[5];
            std::snprintf(hex, sizeof hex, "\\x%02X", b);
            line += b >= 0x80 && b < 0xD0 ? keywords[b - 0x80]
                    : b == '\\'           ? "\\\\"
                    : b >= 0x20 && b < 0x7F ? std::string(1, static_cast<char>(b))
                                            : std::string(hex);
        }
        out += line + "\n";
        at = end + 1;
    }
}

std::string listing(const bytes& memory) {
    std::FILE* const file = std::tmpfile();
    EXPECT_NE(file, nullptr);
    list_program(file, memory.data(), static_cast<std::uint32_t>(memory.size()));
    std::string out(static_cast<std::size_t>(std::ftell(file)), '\0');
    std::rewind(file);
    EXPECT_EQ(std::fread(&out[0], 1, out.size(), file), out.size());
    std::fclose(file);
    return out;
}

// BASIC's variables and 00, then the lines given as their texts.
bytes memory_of(const std::vector<bytes>& texts, bool end_link = true) {
    bytes memory(basic::variable_bytes + 1, 0x11);
    memory.back() = 0x00;
    for (std::size_t i = 0; i < texts.size(); ++i) {
        const std::size_t next = memory.size() + 4 + texts[i].size() + 1;
        memory.push_back(static_cast<std::uint8_t>(next));
        memory.push_back(static_cast<std::uint8_t>((next >> 8) | 0x10));
        memory.push_back(static_cast<std::uint8_t>(i * 7));
        memory.push_back(static_cast<std::uint8_t>(i >> 3));
        memory.insert(memory.end(), texts[i].begin(), texts[i].end());
        memory.push_back(0x00);
    }
    if (end_link) {
        memory.push_back(0x00);
        memory.push_back(0x00);
    }
    return memory;
}

TEST(Listing, ShowsEveryByteAsAByteAtATimeOnEachSideOfEveryStep) {
    // Bytes at the edges of what is shown as itself, and the others.
    const std::uint8_t kinds[] = {'A', 0x20, 0x7E, '\\', 0x1F, 0x7F, 0x80, 0xCF, 0xD0, 0xFF, 0x01, '"', 0x9E};
    int compared = 0;
    for (std::size_t length = 0; length <= 40; ++length) {
        for (const std::uint8_t odd : kinds) {
            for (std::size_t at = 0; at < length; at += length > 20 ? 3 : 1) {
                bytes text(length);
                for (std::size_t i = 0; i < length; ++i)
                    text[i] = static_cast<std::uint8_t>('a' + i % 26);
                text[at] = odd;
                // The line alone, and after lines that move it along by
                // each step of 16, with the memory ending just after it.
                for (std::size_t shift = 0; shift < 16; shift += 5) {
                    bytes before(shift, 'z');
                    const bytes memory = memory_of({before, text}, false);
                    EXPECT_EQ(listing(memory), plain_listing(memory)) << length << " " << at << " " << shift;
                    const bytes ended = memory_of({text, before});
                    EXPECT_EQ(listing(ended), plain_listing(ended)) << length << " " << at << " " << shift;
                    compared += 2;
                }
            }
        }
    }
    EXPECT_GT(compared, 10000);
}

TEST(Listing, LinesShownLongerThanTheBufferGoOutWholeOrNotAtAll) {
    // 20,000 control bytes show as 80,000: more than the buffer holds.
    const bytes wide(20000, 0x01);
    const bytes plain(70000, 'Q');
    const bytes memory = memory_of({bytes(3, 'a'), wide, plain, bytes(5, '\\'), wide});
    const std::string listed = listing(memory);
    EXPECT_EQ(listed, plain_listing(memory));
    // Numbered 0, 7, 14, 21, 28.
    EXPECT_EQ(listed.size(), 6 + (2 + 80000 + 1) + (3 + 70000 + 1) + (3 + 10 + 1) + (3 + 80000 + 1) + 0u);
    // Cut inside the last line: that line is not shown, the rest is.
    bytes cut(memory.begin(), memory.end() - 4000);
    const std::string shown = listing(cut);
    EXPECT_EQ(shown, plain_listing(cut));
    EXPECT_EQ(shown, listed.substr(0, listed.size() - (3 + 80000 + 1)));
    // A line that fills the buffer alone and does not end is not shown.
    const bytes unended(memory.begin(), memory.begin() + static_cast<std::ptrdiff_t>(memory_of({bytes(3, 'a')}, false).size() + 4 + 19000));
    EXPECT_EQ(listing(unended), "0 aaa\n");
}

}  // namespace
