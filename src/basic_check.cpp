#include "basic_check.hpp"

using namespace basic;
using stage = basic_check::stage;

namespace {

std::uint32_t word_at(const std::uint8_t* bytes) {
    return static_cast<std::uint32_t>(bytes[0] | bytes[1] << 8);
}

void problem_in_line(basic_check& check, const char* what, std::uint32_t found) {
    add_problem(check.problems, check.line_offset, "line %u at %04X links to %04X, %s %02X", check.line_number,
                check.line_address, check.link, what, found);
    check.at = stage::broken;
}

// The line header gathered so far holds at least the link: the end link,
// or the link and the line number of a line whose text comes next.
void begin_line(basic_check& check, const std::uint8_t* header) {
    check.link = word_at(header);
    if (check.link == 0) {
        check.at = stage::chain_ended;
        return;
    }
    check.line_number = word_at(header + 2);
    if (check.lines > 0 && check.line_number <= check.previous_number)
        add_problem(check.problems, check.line_offset, "line %u at %04X follows line %u: line numbers must rise",
                    check.line_number, check.line_address, check.previous_number);
    check.at = stage::line_text;
    if (check.link <= check.line_address + line_header_bytes) {
        add_problem(check.problems, check.line_offset,
                    "line %u at %04X links to %04X, which does not lie past its header", check.line_number,
                    check.line_address, check.link);
        check.at = stage::broken;
    }
}

// The line has reached its link; the byte before must be the 00 that ends it.
void end_line(basic_check& check, std::uint8_t last) {
    if (last != 0x00) {
        problem_in_line(check, "but the byte before that is not the 00 that ends a line: it is", last);
        return;
    }
    ++check.lines;
    check.previous_number = check.line_number;
    check.line_address = check.link;
    check.header_have = 0;
    check.at = stage::line_header;
}

// Follows the chain through the lines that lie wholly among the `count`
// bytes at `data`, which start with a line; returns the bytes it passed.
std::size_t walk_lines(basic_check& check, std::int64_t offset, const std::uint8_t* data, std::size_t count) {
    std::size_t at = 0;
    for (;;) {
        if (count - at <= line_header_bytes)
            return at;
        const std::uint32_t address = check.line_address;
        const std::uint32_t link = word_at(data + at);
        const std::size_t length = link - address;  // wraps round for a link that leads back
        if (length > count - at || length <= line_header_bytes || data[at + length - 1] != 0x00)
            return at;  // the end link, a line that goes on in the next piece, or a fault
        const std::uint32_t number = word_at(data + at + 2);
        if (number <= check.previous_number && check.lines > 0) {
            check.line_offset = offset + static_cast<std::int64_t>(at);
            add_problem(check.problems, check.line_offset, "line %u at %04X follows line %u: line numbers must rise",
                        number, address, check.previous_number);
        }
        ++check.lines;
        check.previous_number = number;
        check.line_address = link;
        at += length;
    }
}

}  // namespace

void check_program_bytes(basic_check& check, std::int64_t offset, const std::uint8_t* data,
                         std::size_t count) {
    while (count > 0) {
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
            check.at = stage::line_header;
            check.line_address = check.address + 1;
            check.header_have = 0;
            break;
        case stage::line_header:
            if (check.header_have == 0) {
                const std::size_t walked = walk_lines(check, offset, data, count);
                check.address += static_cast<std::uint32_t>(walked);
                offset += static_cast<std::int64_t>(walked);
                data += walked;
                count -= walked;
                if (count == 0)
                    continue;
                check.line_offset = offset;
                if (count >= line_header_bytes) {
                    // The whole header is here: no need to gather it.
                    begin_line(check, data);
                    take = check.at == stage::chain_ended ? 2 : line_header_bytes;
                    // A line that goes on in the next piece is passed over at once.
                    if (check.at == stage::line_text && check.link - check.address > count)
                        take = count;
                    break;
                }
            }
            check.header[check.header_have++] = data[0];
            if ((check.header_have == 2 && word_at(check.header) == 0) || check.header_have == line_header_bytes)
                begin_line(check, check.header);
            break;
        case stage::line_text:
            // The text runs to the link, and ends in 00.
            take = check.link - check.address;
            if (take > count) {
                take = count;
                break;
            }
            end_line(check, data[take - 1]);
            break;
        case stage::chain_ended:
            if (check.trailing_offset < 0)
                check.trailing_offset = offset;
            take = count;
            check.trailing_bytes += static_cast<std::uint32_t>(count);
            break;
        case stage::broken:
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
    if (check.at == stage::end_pointer || check.at == stage::variables || check.at == stage::program_start) {
        add_problem(check.problems, check.end_offset, "the recorded data ends at %04X, before the program at %04X",
                    check.address, program_address + 1);
        return;
    }
    const std::uint32_t pointer = word_at(check.pointer_bytes);
    if (pointer != check.address)
        add_problem(check.problems, check.pointer_offset,
                    "BASIC's end-of-program pointer is %04X, but the recorded data ends at %04X", pointer,
                    check.address);
    if (check.at == stage::line_header && check.header_have == 0)
        add_problem(check.problems, check.end_offset,
                    "the recorded data ends at %04X, where the line chain's end link 0000 should be",
                    check.address);
    else if (check.at == stage::line_header || check.at == stage::line_text)
        add_problem(check.problems, check.line_offset,
                    "the line at %04X runs past the recorded data, which ends at %04X without the end link 0000",
                    check.line_address, check.address);
    if (check.at == stage::chain_ended && check.trailing_bytes > 0)
        add_problem(check.problems, check.trailing_offset,
                    "%u bytes follow the program's end link 0000 at %04X, which should be the last recorded",
                    check.trailing_bytes, check.line_address);
}
