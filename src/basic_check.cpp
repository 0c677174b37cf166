/*
 * Checks a recorded BASIC program as its bytes arrive, keeping the state between calls in
 * basic_check, so a piece may end anywhere, even between the two bytes of a link.
 * check_program_bytes takes the pieces in order and moves from stage to stage: end pointer,
 * variables, the 00, then the lines. Lines that lie whole in a piece are passed quickly by
 * walk_lines; the others go through the link, line_number and text stages. finish_program comes
 * after the last piece and turns the stage reached into problems.
 */
#include "basic_check.hpp"

#include <cstring>

using namespace basic;
using stage = basic_check::stage;

namespace {

std::uint32_t word_at(const std::uint8_t* bytes) {
    return static_cast<std::uint32_t>(bytes[0] | bytes[1] << 8);
}

// Walks the lines that lie wholly among the `count` bytes at `data`, which
// start with a line, as the ROM does: past the link and the number, then
// to the 00 that ends the text. Returns the bytes it passed; it stops
// before the 0000 link and before a line that goes on in the next piece.
std::size_t walk_lines(basic_check& check, const std::uint8_t* data, std::size_t count) {
    std::size_t at = 0;
    // At least five bytes must be left, the header and one more, so that the link can be read and
    // memchr has something to search. With 11 10 0A 00 9E 00, the 00 in the line number is
    // skipped, the one at index 5 ends the line, and the walk goes on at 6.
    while (count - at > line_header_bytes && (data[at] | data[at + 1]) != 0) {
        const void* end = std::memchr(data + at + line_header_bytes, 0x00, count - at - line_header_bytes);
        if (end == nullptr)
            break;
        ++check.lines;
        at = static_cast<std::size_t>(static_cast<const std::uint8_t*>(end) - data) + 1;
    }
    return at;
}

// The line_address set here is provisional: check.address has not yet moved past the bytes being
// taken, so both callers set it again.
void begin_line(basic_check& check, std::int64_t offset) {
    check.at = stage::link;
    check.header_have = 0;
    check.line_address = check.address;
    check.line_offset = offset;
}

}  // namespace

void check_program_bytes(basic_check& check, std::int64_t offset, const std::uint8_t* data,
                         std::size_t count) {
    while (count > 0) {
        // Each case sets how many bytes it uses, and the code after the switch moves address,
        // offset, data and count by that much together.
        std::size_t take = 1;
        switch (check.at) {
        case stage::end_pointer:
            if (check.pointer_offset < 0)
                check.pointer_offset = offset;
            check.pointer_bytes[check.address - load_address] = data[0];
            if (check.address + 1 == load_address + 2)
                check.at = stage::variables;
            break;
        case stage::variables:
            take = program_address - check.address;
            if (take > count)
                take = count;
            if (check.address + take == program_address)
                check.at = stage::program_start;
            break;
        case stage::program_start:
            if (data[0] != 0x00)
                add_problem(check.problems, offset, "the byte at %04X before the first line is %02X, expected 00",
                            program_address, data[0]);
            begin_line(check, offset + 1);
            check.line_address = first_line_address;
            break;
        case stage::link:
            if (check.header_have == 0) {
                // Zero means the end link, or a line that is not whole in this piece; the stages
                // then take it in parts.
                take = walk_lines(check, data, count);
                if (take > 0)
                    break;  // the next line starts where the walk stopped
                // walk_lines does not note where lines start, so the place is kept here for the
                // message about a line that is cut off.
                check.line_address = check.address;
                check.line_offset = offset;
                check.link_low = data[0];
                check.header_have = 1;
                take = 1;
            } else if ((check.link_low | data[0]) == 0) {
                check.at = stage::chain_ended;
            } else {
                check.at = stage::line_number;
                // From here header_have counts the bytes of the line number, which may also be
                // split between pieces.
                check.header_have = 0;
            }
            break;
        case stage::line_number:
            take = 2 - check.header_have < count ? 2 - check.header_have : count;
            check.header_have += static_cast<std::uint32_t>(take);
            if (check.header_have == 2)
                check.at = stage::text;
            break;
        case stage::text: {
            const void* end = std::memchr(data, 0x00, count);
            if (end == nullptr) {
                take = count;
                break;
            }
            take = static_cast<std::size_t>(static_cast<const std::uint8_t*>(end) - data) + 1;
            ++check.lines;
            begin_line(check, offset + static_cast<std::int64_t>(take));
            check.line_address = check.address + static_cast<std::uint32_t>(take);
            break;
        }
        // Bytes after the end link still move the address, so they count when finish_program
        // compares it with the end pointer.
        case stage::chain_ended:
            take = count;
            break;
        }
        check.address += static_cast<std::uint32_t>(take);
        offset += static_cast<std::int64_t>(take);
        data += take;
        count -= take;
    }
    check.end_offset = offset;
}

void finish_program(basic_check& check) {
    // In these stages the end pointer may be incomplete and no line has begun, so the other checks
    // are left out.
    if (check.at == stage::end_pointer || check.at == stage::variables || check.at == stage::program_start) {
        add_problem(check.problems, check.end_offset, "the recorded data ends at %04X, before the program at %04X",
                    check.address, first_line_address);
        return;
    }
    const std::uint32_t pointer = word_at(check.pointer_bytes);
    if (pointer != check.address)
        add_problem(check.problems, check.pointer_offset,
                    "BASIC's end-of-program pointer is %04X, but the recorded data ends at %04X", pointer,
                    check.address);
    // With header_have at 0 the data ended between two lines. A single link byte makes it 1 and
    // counts as a line cut short.
    if (check.at == stage::link && check.header_have == 0)
        add_problem(check.problems, check.end_offset,
                    "the recorded data ends at %04X, after %u line%s, where the end link 0000 should be",
                    check.address, check.lines, check.lines == 1 ? "" : "s");
    else if (check.at != stage::chain_ended)
        add_problem(check.problems, check.line_offset,
                    "the line at %04X runs past the recorded data, which ends at %04X without the end link 0000",
                    check.line_address, check.address);
}
