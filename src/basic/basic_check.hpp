// What the recorded memory must hold for Nascom BASIC to load and run it.
// CSAVE records memory from 0x10D6:
//
//   0x10D6  BASIC's variables, 35 bytes; the first two point just past
//           the end of the program, which is where the recording ends
//   0x10F9  00
//   0x10FA  the lines, each: link, line number (2 bytes each, low first),
//           the text, 00; a link of 0000 ends the program
//
// After CLOAD the ROM walks the lines from 0x10FA, finding each line's end
// by its 00 and rewriting every link, and stops at a link of 0000. So what
// must hold is what that walk needs: the 00 at 0x10F9, the end pointer,
// and a link of 0000 reached inside the recorded memory. Stored link
// values, line numbers in any order and bytes kept after the 0000 link
// (string data, in some programs) are how programs are, not damage.
//
// The lines are walked by their stored links where those lead the ROM's
// way, which one count of the 00s in each piece tells (a few steps a
// line), and by their 00s where they do not.
//
// The bytes arrive in order of address, in pieces of any size, each with
// the offset in the recording where it stands.
#pragma once

#include "common/problems.hpp"

#include <cstddef>
#include <cstdint>

namespace basic {

constexpr std::uint32_t load_address = 0x10D6;     // the first recorded byte
constexpr std::uint32_t program_address = 0x10F9;  // BASIC's 00 before the first line
constexpr std::uint32_t first_line_address = program_address + 1;
constexpr std::uint32_t variable_bytes = program_address - load_address;
constexpr std::uint32_t line_header_bytes = 4;     // link, line number
constexpr std::uint32_t last_address = 0xFFFF;     // the top of the Z80's memory

}  // namespace basic

struct basic_check {
    enum class stage { end_pointer, variables, program_start, link, line_number, text, chain_ended };

    // Where the walk through the memory stands.
    struct walk_state {
        stage at = stage::end_pointer;
        std::uint32_t address = basic::load_address;  // of the next byte
        std::uint8_t link_low = 0;       // the link's first byte, where it came alone
        std::uint32_t header_have = 0;   // bytes of the link or the number seen
        std::uint32_t link = 0;          // the current line's stored link: where its 00 should end it
        std::uint32_t line_address = 0;  // where the current line starts
        std::int64_t line_offset = 0;
        std::uint32_t lines = 0;         // lines walked, up to the 0000 link
    };
    walk_state walk;

    std::uint8_t pointer_bytes[2] = {};
    std::int64_t pointer_offset = -1;
    std::int64_t end_offset = 0;         // just past the last byte taken

    problem_list problems;

    // Short lines' 00s are searched for 32 bytes a step, where the
    // processor has AVX2 (common/byte_scan.hpp), else 16: the same walk,
    // each way (tests set it to compare them).
    bool wide_vectors = false;
};

// Makes the check new, for another program.
void reset_basic_check(basic_check& check);

// Takes the next `count` recorded bytes, which stand at `offset`.
void check_program_bytes(basic_check& check, std::int64_t offset, const std::uint8_t* data, std::size_t count);

// The recorded data has ended.
void finish_program(basic_check& check);
