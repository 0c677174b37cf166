// What the recorded memory must hold for it to be a Nascom BASIC program.
// CSAVE records memory from 0x10D6:
//
//   0x10D6  BASIC's variables, 35 bytes; the first two point just past
//           the end of the program, which is where the recording ends
//   0x10F9  00
//   0x10FA  the lines, each: link (the next line's address), line number,
//           tokens, 00; a link of 0000 ends the program and is the last
//           recorded byte
//
// The chain is followed by its links: each must lie past its line's header
// with a 00 just before it, so a line ends where the next one starts. The
// text between is not searched for an earlier 00: tokenised text holds
// none, and the block checksums vouch for each byte.
//
// The bytes arrive in order of address, in pieces of any size, each with
// the offset in the recording where it stands.
#pragma once

#include "problems.hpp"

#include <cstddef>
#include <cstdint>

namespace basic {

constexpr std::uint32_t load_address = 0x10D6;     // the first recorded byte
constexpr std::uint32_t program_address = 0x10F9;  // BASIC's 00 before the first line
constexpr std::uint32_t line_header_bytes = 4;     // link, line number
constexpr std::uint32_t last_address = 0xFFFF;     // the top of the Z80's memory

}  // namespace basic

struct basic_check {
    enum class stage { end_pointer, variables, program_start, line_header, line_text, chain_ended, broken };
    stage at = stage::end_pointer;
    std::uint32_t address = basic::load_address;  // of the next byte

    std::uint8_t pointer_bytes[2] = {};
    std::int64_t pointer_offset = -1;

    std::uint8_t header[basic::line_header_bytes] = {};
    std::uint32_t header_have = 0;
    std::uint32_t line_address = 0;    // where the current line starts
    std::int64_t line_offset = 0;
    std::uint32_t link = 0;
    std::uint32_t line_number = 0;
    std::uint32_t lines = 0;           // lines whose link leads to the next
    std::uint32_t previous_number = 0;

    std::int64_t end_offset = 0;       // just past the last byte taken
    std::int64_t trailing_offset = -1; // the first byte past the end link
    std::uint32_t trailing_bytes = 0;

    problem_list problems;
};

// Takes the next `count` recorded bytes, which stand at `offset`.
void check_program_bytes(basic_check& check, std::int64_t offset, const std::uint8_t* data, std::size_t count);

// The recorded data has ended.
void finish_program(basic_check& check);
