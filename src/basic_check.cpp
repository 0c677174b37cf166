#include "basic_check.hpp"

#include <cstring>

using namespace basic;

namespace {

std::uint32_t word_at(const std::uint8_t* bytes) {
    return static_cast<std::uint32_t>(bytes[0] | bytes[1] << 8);
}

}  // namespace

void check_program_bytes(basic_check& check, std::int64_t offset, const std::uint8_t* data,
                         std::size_t count) {
    using stage = basic_check::stage;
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
            if (check.header_have == 0)
                check.line_offset = offset;
            check.header[check.header_have++] = data[0];
            if (check.header_have == 2) {
                check.link = word_at(check.header);
                if (check.link == 0)
                    check.at = stage::chain_ended;
            } else if (check.header_have == line_header_bytes) {
                check.line_number = word_at(check.header + 2);
                if (check.lines > 0 && check.line_number <= check.previous_number)
                    add_problem(check.problems, check.line_offset,
                                "line %u at %04X follows line %u: line numbers must rise",
                                check.line_number, check.line_address, check.previous_number);
                check.at = stage::line_text;
            }
            break;
        case stage::line_text: {
            const void* end = std::memchr(data, 0x00, count);
            if (end == nullptr) {
                take = count;
                break;
            }
            take = static_cast<std::size_t>(static_cast<const std::uint8_t*>(end) - data) + 1;
            const std::uint32_t next_line = check.address + static_cast<std::uint32_t>(take);
            if (check.link != next_line) {
                add_problem(check.problems, check.line_offset,
                            "line %u at %04X links to %04X, but the line ends at its 00 at %04X",
                            check.line_number, check.line_address, check.link, next_line - 1);
                check.at = stage::broken;
                break;
            }
            ++check.lines;
            check.previous_number = check.line_number;
            check.line_address = next_line;
            check.header_have = 0;
            check.at = stage::line_header;
            break;
        }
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
}

void finish_program(basic_check& check, std::int64_t end_offset) {
    using stage = basic_check::stage;
    if (check.at == stage::end_pointer || check.at == stage::variables || check.at == stage::program_start) {
        add_problem(check.problems, end_offset, "the recorded data ends at %04X, before the program at %04X",
                    check.address, program_address + 1);
        return;
    }
    const std::uint32_t pointer = word_at(check.pointer_bytes);
    if (pointer != check.address)
        add_problem(check.problems, check.pointer_offset,
                    "BASIC's end-of-program pointer is %04X, but the recorded data ends at %04X",
                    pointer, check.address);
    if (check.at == stage::line_header || check.at == stage::line_text)
        add_problem(check.problems, check.line_offset,
                    "the line at %04X runs past the recorded data, which ends at %04X without the end link 0000",
                    check.line_address, check.address);
    if (check.at == stage::chain_ended && check.trailing_bytes > 0)
        add_problem(check.problems, check.trailing_offset,
                    "%u bytes follow the program's end link 0000 at %04X, which should be the last recorded",
                    check.trailing_bytes, check.line_address);
}
