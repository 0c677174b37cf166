#include "basic/basic_check.hpp"

#include "common/byte_scan.hpp"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
// 32 bytes a step where the processor has AVX2, as the byte search does.
#include "common/wide_vectors.hpp"


using namespace basic;
using stage = basic_check::stage;

namespace {

std::uint32_t word_at(const std::uint8_t* bytes) {
    return static_cast<std::uint32_t>(bytes[0] | bytes[1] << 8);
}

std::size_t nulls_among(std::uint8_t a, std::uint8_t b) {
    return static_cast<std::size_t>(a == 0) + static_cast<std::size_t>(b == 0);
}

#if defined(__SSE2__)
// A bit for each 00 among the 16 bytes at `at`.
inline unsigned nulls_at(const std::uint8_t* at, __m128i nulls) {
    return static_cast<unsigned>(
        _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(at)), nulls)));
}
#endif

void begin_line(basic_check::walk_state& walk, std::uint32_t address, std::int64_t offset) {
    walk.at = stage::link;
    walk.header_have = 0;
    walk.line_address = address;
    walk.line_offset = offset;
}

#if defined(__SSE2__)
// The walk moved on past the `lines` short lines from `data` to `line`;
// returns the bytes walked.
std::size_t short_lines_walked(basic_check::walk_state& walk, std::int64_t offset, const std::uint8_t* data,
                               const std::uint8_t* line, std::uint32_t lines) {
    const auto at = static_cast<std::size_t>(line - data);
    if (at > 0) {
        walk.lines += lines;
        walk.address += static_cast<std::uint32_t>(at);
        begin_line(walk, walk.address, offset + static_cast<std::int64_t>(at));
    }
    return at;
}
#endif

// Whole lines at the start of the piece, walked as the ROM walks them
// where they are short (most lines are): the 00 past each header searched
// for 16 bytes at a time, while the header and 64 bytes past it lie in the
// piece. The first line with more than 64 bytes of text, and the 0000
// link, are left where they are. Returns the bytes walked.
std::size_t walk_short_lines(basic_check::walk_state& walk, std::int64_t offset, const std::uint8_t* data,
                             std::size_t count) {
    std::size_t at = 0;
#if defined(__SSE2__)
    // Where the header and 64 bytes past it lie in the piece.
    constexpr std::size_t reach = line_header_bytes + 64;
    if (walk.at != stage::link || walk.header_have != 0 || count < reach)
        return 0;
    const std::uint8_t* line = data;
    const std::uint8_t* const last_line = data + count - reach;
    const __m128i nulls = _mm_setzero_si128();
    std::uint32_t lines = 0;
    while (line <= last_line && (line[0] | line[1]) != 0) {
        const std::uint8_t* text = line + line_header_bytes;
        unsigned found = nulls_at(text, nulls);
        if (found == 0) {
            text += 16;
            found = nulls_at(text, nulls);
            if (found == 0) {
                text += 16;
                found = nulls_at(text, nulls);
                if (found == 0) {
                    text += 16;
                    found = nulls_at(text, nulls);
                    if (found == 0)
                        break;
                }
            }
        }
        line = text + __builtin_ctz(found) + 1;
        ++lines;
    }
    at = short_lines_walked(walk, offset, data, line, lines);
#else
    (void)walk;
    (void)offset;
    (void)data;
    (void)count;
#endif
    return at;
}

#if defined(CAS_TO_TAP_WIDE_VECTORS)
// The index of the lowest bit set in `bits`, which is not 0: a 64-bit
// count where there is one, which the walk adds to its pointer as it is.
// (A processor without this instruction runs it as the older search for
// the lowest bit, which gives the same where a bit is set.)
__attribute__((target("bmi"))) inline std::size_t first_bit(std::uint64_t bits) {
#if defined(__x86_64__)
    return static_cast<std::size_t>(_tzcnt_u64(bits));
#else
    return static_cast<std::size_t>(__builtin_ctzll(bits));
#endif
}

// One line of the walk below, from its start to the next one's: false,
// with `line` as it was, where the walk stops at this line (its link is
// 0000, or it has more than 64 bytes of text).
__attribute__((target("avx2,bmi"))) inline bool step_over_line(const std::uint8_t*& line, __m256i nulls) {
    std::uint16_t link;
    std::memcpy(&link, line, sizeof link);
    if (link == 0)
        return false;
    const std::uint8_t* const text = line + line_header_bytes;
    std::uint64_t found = static_cast<std::uint32_t>(
        _mm256_movemask_epi8(_mm256_cmpeq_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(text)), nulls)));
    if (found == 0) {
        found = static_cast<std::uint32_t>(_mm256_movemask_epi8(
            _mm256_cmpeq_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(text + 32)), nulls)));
        if (found == 0)
            return false;
        line += 32;
    }
    line += first_bit(found) + line_header_bytes + 1;
    return true;
}

// The same walk, the 00 searched for 32 bytes at a time (AVX2): most lines
// end in the first step. Eight lines a step while all lie within reach
// (the loop's own test then comes once in eight lines), then one.
__attribute__((target("avx2,bmi"))) std::size_t walk_short_lines_32(basic_check::walk_state& walk, std::int64_t offset,
                                                                const std::uint8_t* data, std::size_t count) {
    constexpr std::size_t reach = line_header_bytes + 64;
    if (walk.at != stage::link || walk.header_have != 0 || count < reach)
        return 0;
    const std::uint8_t* line = data;
    const std::uint8_t* const last_line = data + count - reach;
    // A line takes the walk at most 69 bytes on: the eighth from here is in reach.
    constexpr std::size_t longest_step = 64 + 1 + line_header_bytes;
    constexpr std::uint32_t group = 8;
    constexpr std::size_t group_reach = reach + (group - 1) * longest_step;
    const std::uint8_t* const last_group = count >= group_reach ? last_line - (group - 1) * longest_step : nullptr;
    const __m256i nulls = _mm256_setzero_si256();
    std::uint32_t lines = 0;
    bool stopped = false;
    while (last_group != nullptr && line <= last_group) {
        std::uint32_t walked = 0;
#pragma GCC unroll 8
        for (; walked < group; ++walked)
            if (!step_over_line(line, nulls))
                break;
        lines += walked;
        if (walked < group) {
            stopped = true;
            break;
        }
    }
    while (!stopped && line <= last_line && step_over_line(line, nulls))
        ++lines;
    return short_lines_walked(walk, offset, data, line, lines);
}
#endif

// The lines of the piece walked by their stored links, each expected to
// end in the 00 just before the next line. That is the ROM's walk where
// the 00s of the piece are exactly those ends and the 00s of the links
// and numbers (the lines walked lie side by side, so a 00 anywhere else
// stands inside a text, where the ROM would end the line sooner). False,
// with `walk` to be thrown away, where the links do not lead that way.
bool walk_by_links(basic_check::walk_state& walk, std::int64_t offset, const std::uint8_t* data,
                   std::size_t count) {
    std::size_t at = 0;
    std::size_t expected = 0;      // 00s the links account for
    std::size_t counted_to = count;  // past the 0000 link, nothing is counted
    const std::uint32_t start = walk.address;
    while (at < count) {
        switch (walk.at) {
        case stage::link:
            if (walk.header_have == 0) {
                // Whole lines, where they lie in the piece.
                while (count - at >= line_header_bytes) {
                    const std::uint32_t link = static_cast<std::uint32_t>(data[at] | data[at + 1] << 8);
                    const std::uint32_t address = start + static_cast<std::uint32_t>(at);
                    if (link == 0)
                        break;
                    if (link <= address + line_header_bytes)
                        return false;
                    const std::size_t end = link - 1 - start;
                    if (end >= count)
                        break;
                    if (data[end] != 0x00)
                        return false;
                    // The link leads past 0x10FE, so its high byte is never 00.
                    expected += nulls_among(data[at], data[at + 2]) + (data[at + 3] == 0 ? 2 : 1);
                    ++walk.lines;
                    at = end + 1;
                }
                if (at == count)
                    break;
                begin_line(walk, start + static_cast<std::uint32_t>(at), offset + static_cast<std::int64_t>(at));
                if (count - at >= line_header_bytes && (data[at] | data[at + 1]) != 0) {
                    // A line whose text goes on in the next piece.
                    walk.link = static_cast<std::uint32_t>(data[at] | data[at + 1] << 8);
                    if (walk.link <= walk.line_address + line_header_bytes)
                        return false;
                    expected += nulls_among(data[at], data[at + 1]) + nulls_among(data[at + 2], data[at + 3]);
                    walk.at = stage::text;
                    at += line_header_bytes;
                    break;
                }
                walk.link_low = data[at];
                walk.header_have = 1;
                expected += nulls_among(data[at], 0xFF);
                ++at;
                break;
            }
            walk.link = static_cast<std::uint32_t>(walk.link_low | data[at] << 8);
            expected += nulls_among(data[at], 0xFF);
            ++at;
            if (walk.link == 0) {
                walk.at = stage::chain_ended;
                counted_to = at;
                at = count;
                break;
            }
            if (walk.link <= walk.line_address + line_header_bytes)
                return false;
            walk.at = stage::line_number;
            walk.header_have = 0;
            break;
        case stage::line_number:
            expected += nulls_among(data[at], 0xFF);
            ++at;
            if (++walk.header_have == 2)
                walk.at = stage::text;
            break;
        case stage::text: {
            const std::uint32_t here = start + static_cast<std::uint32_t>(at);
            if (walk.link - 1 < here || walk.link == 0)
                return false;
            const std::size_t end = walk.link - 1 - start;
            if (end >= count) {
                at = count;
                break;
            }
            if (data[end] != 0x00)
                return false;
            ++expected;
            ++walk.lines;
            at = end + 1;
            begin_line(walk, start + static_cast<std::uint32_t>(at), offset + static_cast<std::int64_t>(at));
            break;
        }
        case stage::chain_ended:
            counted_to = at;
            at = count;
            break;
        default:
            return false;
        }
    }
    if (nulls_in(data, counted_to) != expected)
        return false;
    walk.address = start + static_cast<std::uint32_t>(count);
    return true;
}

// Takes a line's text from `from` to the first 00, which ends the line
// and begins the next, or to the end of the piece, where the text goes on.
// Returns the bytes taken from `data`.
std::size_t to_text_end(basic_check::walk_state& walk, std::int64_t offset, const std::uint8_t* data,
                        std::size_t count, std::size_t from) {
    const std::uint8_t* const end = first_null(data + from, data + count);
    if (end == data + count)
        return count;
    const std::size_t take = static_cast<std::size_t>(end - data) + 1;
    ++walk.lines;
    begin_line(walk, walk.address + static_cast<std::uint32_t>(take), offset + static_cast<std::int64_t>(take));
    return take;
}

// The lines of the piece walked as the ROM walks them: past each line's
// link and number, then to the first 00.
void walk_by_nulls(basic_check::walk_state& walk, std::int64_t offset, const std::uint8_t* data,
                   std::size_t count) {
    while (count > 0) {
        std::size_t take = 1;
        switch (walk.at) {
        case stage::link:
            if (walk.header_have == 0) {
                walk.line_address = walk.address;
                walk.line_offset = offset;
                if (count > line_header_bytes && (data[0] | data[1]) != 0) {
                    // A whole header: on to the text's end, in this piece or a later one.
                    walk.link = static_cast<std::uint32_t>(data[0] | data[1] << 8);
                    walk.at = stage::text;
                    take = to_text_end(walk, offset, data, count, line_header_bytes);
                    break;
                }
                walk.link_low = data[0];
                walk.header_have = 1;
            } else {
                walk.link = static_cast<std::uint32_t>(walk.link_low | data[0] << 8);
                walk.at = walk.link == 0 ? stage::chain_ended : stage::line_number;
                walk.header_have = 0;
            }
            break;
        case stage::line_number:
            if (++walk.header_have == 2)
                walk.at = stage::text;
            break;
        case stage::text:
            take = to_text_end(walk, offset, data, count, 0);
            break;
        default:  // the 0000 link has been reached
            take = count;
            break;
        }
        walk.address += static_cast<std::uint32_t>(take);
        offset += static_cast<std::int64_t>(take);
        data += take;
        count -= take;
    }
}

}  // namespace

void reset_basic_check(basic_check& check) {
    check.walk = basic_check::walk_state{};
    check.pointer_bytes[0] = 0;
    check.pointer_bytes[1] = 0;
    check.pointer_offset = -1;
    check.end_offset = 0;
    clear_problems(check.problems);
    check.wide_vectors = have_wide_vectors();
}

void check_program_bytes(basic_check& check, std::int64_t offset, const std::uint8_t* data, std::size_t count) {
    basic_check::walk_state& walk = check.walk;
    // BASIC's variables and the 00 before the first line.
    while (count > 0 && (walk.at == stage::end_pointer || walk.at == stage::variables ||
                         walk.at == stage::program_start)) {
        std::size_t take = 1;
        if (walk.at == stage::end_pointer) {
            if (check.pointer_offset < 0)
                check.pointer_offset = offset;
            check.pointer_bytes[walk.address - load_address] = data[0];
            if (walk.address + 1 == load_address + 2)
                walk.at = stage::variables;
        } else if (walk.at == stage::variables) {
            take = program_address - walk.address;
            if (take > count)
                take = count;
            if (walk.address + take == program_address)
                walk.at = stage::program_start;
        } else {
            if (data[0] != 0x00)
                add_problem(check.problems, offset, "the byte at %04X before the first line is %02X, expected 00",
                            program_address, data[0]);
            begin_line(walk, first_line_address, offset + 1);
        }
        walk.address += static_cast<std::uint32_t>(take);
        offset += static_cast<std::int64_t>(take);
        data += take;
        count -= take;
    }
    // The lines: the short ones first; from the first long line on, by
    // the links.
    std::size_t walked = 0;
#if defined(CAS_TO_TAP_WIDE_VECTORS)
    if (count > 0 && check.wide_vectors)
        walked = walk_short_lines_32(walk, offset, data, count);
    else
#endif
    if (count > 0)
        walked = walk_short_lines(walk, offset, data, count);
    offset += static_cast<std::int64_t>(walked);
    data += walked;
    count -= walked;
    if (count > 0) {
        const basic_check::walk_state before = walk;
        if (!walk_by_links(walk, offset, data, count)) {
            walk = before;
            walk_by_nulls(walk, offset, data, count);
        }
    }
    check.end_offset = offset + static_cast<std::int64_t>(count);
}

void finish_program(basic_check& check) {
    const basic_check::walk_state& walk = check.walk;
    if (walk.at == stage::end_pointer || walk.at == stage::variables || walk.at == stage::program_start) {
        add_problem(check.problems, check.end_offset, "the recorded data ends at %04X, before the program at %04X",
                    walk.address, first_line_address);
        return;
    }
    const std::uint32_t pointer = word_at(check.pointer_bytes);
    if (pointer != walk.address)
        add_problem(check.problems, check.pointer_offset,
                    "BASIC's end-of-program pointer is %04X, but the recorded data ends at %04X", pointer,
                    walk.address);
    if (walk.at == stage::link && walk.header_have == 0)
        add_problem(check.problems, check.end_offset,
                    "the recorded data ends at %04X, after %u line%s, where the end link 0000 should be",
                    walk.address, walk.lines, walk.lines == 1 ? "" : "s");
    else if (walk.at != stage::chain_ended)
        add_problem(check.problems, walk.line_offset,
                    "the line at %04X runs past the recorded data, which ends at %04X without the end link 0000",
                    walk.line_address, walk.address);
}
