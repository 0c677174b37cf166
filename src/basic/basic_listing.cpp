#include "basic/basic_listing.hpp"

#include "basic/basic_check.hpp"
#include "common/byte_scan.hpp"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// The ROM's keywords, for the bytes 0x80 to 0xCF in turn.
constexpr const char* keywords[] = {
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
// made as the program is compiled, so that a byte is shown by one look-up
// and one copy, and nothing is set up at run time.
struct shown_bytes {
    char text[256][8];
    std::uint8_t length[256];
};

constexpr shown_bytes make_shown_table() {
    shown_bytes table{};
    constexpr char hex[] = "0123456789ABCDEF";
    for (unsigned b = 0; b < 256; ++b) {
        char* const out = table.text[b];
        std::size_t n = 0;
        if (b >= first_keyword && b < first_keyword + keyword_count) {
            for (const char* c = keywords[b - first_keyword]; *c != '\0'; ++c)
                out[n++] = *c;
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
    return table;
}

constexpr shown_bytes shown_table = make_shown_table();

// Lines gather here and go out a buffer at a time: a listing is as long as
// a program's 64 KiB shown, so a few writes.
struct line_buffer {
    std::FILE* out;
    char text[65536];
    std::size_t used = 0;
};

// Room that one step of a line's text needs: 16 bytes copied as they
// stand, or a plain run of up to 15 and one byte from the table.
constexpr std::size_t step_room = 32;

// A step of a line's text at `from`, shown at `to`: a run of plain
// bytes, then one byte by the table. True where that byte is the 00 that
// ends the line (not shown). Most of a program's text is printable ASCII,
// shown as itself: it is copied sixteen bytes at a time where the
// processor compares vectors and 16 bytes are left before `bound`, for as
// long as the buffer has room for another step.
bool show_step(const shown_bytes& shown, const std::uint8_t*& from, const std::uint8_t* bound, char*& to,
               const char* room_end) {
#if defined(__SSE2__)
    if (bound - from >= 16) {
        // 0x20 to 0x7E, moved to 0x80 to 0xDE, are those below -33 as
        // signed bytes; the backslash is shown doubled.
        const __m128i to_top = _mm_set1_epi8(0x60);
        const __m128i above_plain = _mm_set1_epi8(-33);
        const __m128i backslash = _mm_set1_epi8('\\');
        unsigned mask;
        for (;;) {
            const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(to), bytes);
            const __m128i plain = _mm_cmpgt_epi8(above_plain, _mm_add_epi8(bytes, to_top));
            mask = static_cast<unsigned>(_mm_movemask_epi8(_mm_andnot_si128(_mm_cmpeq_epi8(bytes, backslash), plain)));
            if (mask != 0xFFFF)
                break;
            from += 16;
            to += 16;
            if (bound - from < 16 || to >= room_end)
                return false;
        }
        const unsigned run = static_cast<unsigned>(__builtin_ctz(~mask));
        from += run;
        to += run;
    }
#endif
    const std::uint8_t b = *from++;
    if (b == 0x00)
        return true;
    std::memcpy(to, shown.text[b], sizeof shown.text[0]);
    to += shown.length[b];
    return false;
}

}  // namespace

listing_result list_program(std::FILE* out, const std::uint8_t* memory, std::uint32_t size) {
    listing_result result;
    // On the stack, and not cleared: only what is written to it is read.
    line_buffer buffer;
    buffer.out = out;
    const shown_bytes& shown = shown_table;
    char* const buffer_end = buffer.text + sizeof buffer.text;
    const std::uint8_t* const bound = memory + size;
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
        if (sizeof buffer.text - buffer.used < step_room + 8) {
            std::fwrite(buffer.text, 1, buffer.used, buffer.out);
            buffer.used = 0;
        }
        // The line is shown as it is walked, and kept only where its 00
        // comes before the memory ends.
        std::size_t line_start = buffer.used;
        char* to = buffer.text + buffer.used;
        // The line number in decimal, then a space.
        char number[8];
        std::size_t digits = sizeof number;
        number[--digits] = ' ';
        for (unsigned value = static_cast<unsigned>(memory[at + 2] | memory[at + 3] << 8);; value /= 10) {
            number[--digits] = static_cast<char>('0' + value % 10);
            if (value < 10)
                break;
        }
        std::memcpy(to, number + digits, sizeof number - digits);
        to += sizeof number - digits;
        const std::uint8_t* from = memory + at + basic::line_header_bytes;
        bool whole = false;
        while (from < bound) {
            if (to > buffer_end - step_room) {
                const std::size_t used = static_cast<std::size_t>(to - buffer.text);
                if (line_start > 0 && used - line_start <= line_start) {
                    // The whole lines go out; this one moves to the front,
                    // where it is no longer than what went out.
                    std::fwrite(buffer.text, 1, line_start, buffer.out);
                    std::memcpy(buffer.text, buffer.text + line_start, used - line_start);
                    to -= line_start;
                } else {
                    // A line that fills most of the buffer goes out in
                    // parts, once it is known to end inside the memory.
                    if (first_null(from, bound) == bound)
                        break;
                    std::fwrite(buffer.text, 1, used, buffer.out);
                    to = buffer.text;
                }
                line_start = 0;
            }
            if (show_step(shown, from, bound, to, buffer_end - step_room)) {
                whole = true;
                break;
            }
        }
        if (!whole) {
            buffer.used = line_start;
            break;
        }
        *to++ = '\n';
        buffer.used = static_cast<std::size_t>(to - buffer.text);
        ++result.lines;
        at = static_cast<std::uint32_t>(from - memory);
    }
    std::fwrite(buffer.text, 1, buffer.used, out);
    result.end_address = basic::load_address + at;
    return result;
}
