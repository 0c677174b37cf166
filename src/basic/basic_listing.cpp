#include "basic/basic_listing.hpp"

#include "basic/basic_check.hpp"
#include "common/byte_scan.hpp"

#include <cstring>

namespace {

// The ROM's keywords, for the bytes 0x80 to 0xCF in turn.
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
constexpr unsigned first_keyword = 0x80;
constexpr unsigned keyword_count = sizeof keywords / sizeof keywords[0];
static_assert(first_keyword + keyword_count == 0xD0, "the keywords run from 0x80 to 0xCF");

// How LIST shows each byte: a keyword, an escape, or the byte itself;
// made once, so that a byte is shown by one look-up and one copy.
struct shown_bytes {
    char text[256][8];
    std::uint8_t length[256];
};

const shown_bytes& shown_table() {
    static shown_bytes table;
    static bool made = false;
    if (!made) {
        static const char hex[] = "0123456789ABCDEF";
        for (unsigned b = 0; b < 256; ++b) {
            char* const out = table.text[b];
            std::size_t n = 0;
            if (b >= first_keyword && b < first_keyword + keyword_count) {
                const char* const word = keywords[b - first_keyword];
                n = std::strlen(word);
                std::memcpy(out, word, n);
            } else if (b == '\\') {
                out[n++] = '\\';
                out[n++] = '\\';
            } else if (b >= 0x20 && b < 0x7F) {
                out[n++] = static_cast<char>(b);
            } else {
                out[n++] = '\\';
                out[n++] = 'x';
                out[n++] = hex[b >> 4];
                out[n++] = hex[b & 0xF];
            }
            table.length[b] = static_cast<std::uint8_t>(n);
        }
        made = true;
    }
    return table;
}

// Lines gather here and go out a buffer at a time: a listing is as long as
// a program's 64 KiB shown, so a few writes.
struct line_buffer {
    std::FILE* out;
    char text[65536];
    std::size_t used = 0;
};

void put_text(line_buffer& buffer, const char* text, std::size_t length) {
    if (length > sizeof buffer.text - buffer.used) {
        std::fwrite(buffer.text, 1, buffer.used, buffer.out);
        buffer.used = 0;
        if (length > sizeof buffer.text) {  // a run longer than the buffer goes out at once
            std::fwrite(text, 1, length, buffer.out);
            return;
        }
    }
    std::memcpy(buffer.text + buffer.used, text, length);
    buffer.used += length;
}

}  // namespace

listing_result list_program(std::FILE* out, const std::uint8_t* memory, std::uint32_t size) {
    listing_result result;
    static line_buffer buffer{nullptr, {}, 0};
    buffer.out = out;
    buffer.used = 0;
    const shown_bytes& shown = shown_table();
    std::uint32_t at = basic::first_line_address - basic::load_address;
    for (;;) {
        if (at + 2 > size)
            break;
        if ((memory[at] | memory[at + 1]) == 0) {
            result.complete = true;
            break;
        }
        if (at + basic::line_header_bytes >= size)
            break;
        const std::uint8_t* const text = memory + at + basic::line_header_bytes;
        const std::uint8_t* const end = first_null(text, memory + size);
        if (end == memory + size)
            break;
        const std::uint32_t length = static_cast<std::uint32_t>(end - text);
        // The line number in decimal, then a space.
        char number[8];
        std::size_t digits = sizeof number;
        number[--digits] = ' ';
        for (unsigned value = static_cast<unsigned>(memory[at + 2] | memory[at + 3] << 8);; value /= 10) {
            number[--digits] = static_cast<char>('0' + value % 10);
            if (value < 10)
                break;
        }
        put_text(buffer, number + digits, sizeof number - digits);
        // Each byte as LIST shows it, by one look-up and a copy of eight
        // bytes, where the buffer has room for the whole line shown.
        const std::size_t most = static_cast<std::size_t>(length) * sizeof shown.text[0];
        if (most + 1 > sizeof buffer.text - buffer.used) {
            std::fwrite(buffer.text, 1, buffer.used, buffer.out);
            buffer.used = 0;
        }
        if (most + 1 <= sizeof buffer.text) {
            char* to = buffer.text + buffer.used;
            for (std::uint32_t i = 0; i < length; ++i) {
                std::memcpy(to, shown.text[text[i]], sizeof shown.text[0]);
                to += shown.length[text[i]];
            }
            buffer.used = static_cast<std::size_t>(to - buffer.text);
        } else {
            for (std::uint32_t i = 0; i < length; ++i)
                put_text(buffer, shown.text[text[i]], shown.length[text[i]]);
        }
        put_text(buffer, "\n", 1);
        ++result.lines;
        at += basic::line_header_bytes + length + 1;
    }
    std::fwrite(buffer.text, 1, buffer.used, out);
    result.end_address = basic::load_address + at;
    return result;
}
