#include "basic_listing.hpp"

#include "basic_check.hpp"
#include "byte_scan.hpp"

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

// Lines gather here and go out a buffer at a time.
struct line_buffer {
    std::FILE* out;
    char text[4096];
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

bool is_plain(std::uint8_t b) {
    return b >= 0x20 && b < 0x7F && b != '\\';
}

void put_shown_byte(line_buffer& buffer, std::uint8_t b) {
    static const char hex[] = "0123456789ABCDEF";
    if (b >= first_keyword && b < first_keyword + keyword_count) {
        const char* const word = keywords[b - first_keyword];
        put_text(buffer, word, std::strlen(word));
    } else if (b == '\\') {
        put_text(buffer, "\\\\", 2);
    } else if (b >= 0x20 && b < 0x7F) {
        const char c = static_cast<char>(b);
        put_text(buffer, &c, 1);
    } else {
        const char escaped[] = {'\\', 'x', hex[b >> 4], hex[b & 0xF]};
        put_text(buffer, escaped, sizeof escaped);
    }
}

}  // namespace

listing_result list_program(std::FILE* out, const std::uint8_t* memory, std::uint32_t size) {
    listing_result result;
    line_buffer buffer{out, {}, 0};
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
        for (std::uint32_t i = 0; i < length;) {
            // Runs of bytes shown as themselves, in one step.
            std::uint32_t end = i;
            while (end < length && is_plain(text[end]))
                ++end;
            if (end > i) {
                put_text(buffer, reinterpret_cast<const char*>(text + i), end - i);
                i = end;
            } else {
                put_shown_byte(buffer, text[i++]);
            }
        }
        put_text(buffer, "\n", 1);
        ++result.lines;
        at += basic::line_header_bytes + length + 1;
    }
    std::fwrite(buffer.text, 1, buffer.used, out);
    result.end_address = basic::load_address + at;
    return result;
}
