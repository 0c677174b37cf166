// Builds Nascom BASIC cassette recordings as CSAVE writes them, with real
// block headers and checksums, so that tests and the bundled sample need no
// recording from outside the project.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace recording {

using bytes = std::vector<std::uint8_t>;
using basic_line = std::pair<std::uint16_t, std::string>;

// Where CSAVE starts recording: BASIC's 35 bytes of variables, then the
// program, which stands from 0x10F9.
constexpr std::uint16_t load_address = 0x10D6;
constexpr std::uint16_t program_address = 0x10F9;
constexpr std::size_t variable_bytes = program_address - load_address;

// A program image as BASIC holds it: a zero byte, then each line as link to
// the next line, line number, tokens and a zero byte; a zero link ends it.
bytes basic_program(const std::vector<basic_line>& lines);

// A program image of lines given as their bytes, untokenised, with the
// links made right.
bytes raw_program(const std::vector<std::pair<std::uint16_t, bytes>>& lines);

// A program of numbered PRINT lines whose image is exactly `size` bytes
// (size must be at least 8).
bytes program_of_size(std::size_t size);

// A program of `count` lines of `line_bytes` bytes each, link, number and
// closing zero included (line_bytes must be at least 6): the benchmark's
// valid 64 KB recording is 248 lines of 242 bytes.
bytes program_of_lines(std::size_t count, std::size_t line_bytes);

// A program shaped as real ones are: about 5,300 bytes in some 200 lines
// of mixed length (remarks, assignments, loops, PRINT and DATA lines, most
// of them 20 to 40 bytes), as the benchmark's batch converts.
bytes real_shaped_program();

// The bundled sample: a short BASIC program.
bytes sample_program();

// The 35 bytes of BASIC's variables that a recording carries ahead of the
// program; `program` sets the pointers among them to where it ends.
bytes basic_variables(const bytes& program);

// The whole recording of `program`: leader, then the variables and the
// program in blocks of 256 bytes, each with sync, header, checksum and nulls.
bytes make_recording(const bytes& program, char name = 'S');

// What CSAVE records of `program`: the variables, then the program.
bytes memory_of(const bytes& program);

// The recording of `memory` as it stands, from the load address, with
// every header and checksum made right for it.
bytes record_memory(const bytes& memory, char name = 'S');

// Where the byte at `address` stands in a recording made by record_memory.
std::size_t offset_of(std::uint32_t address);

// What a converter that selects by offset carries from that recording: the
// program, then as much of the last block's checksum and nulls as lies
// where a full block's data would stand.
bytes expected_payload(const bytes& program);

// The monitor's blocks of `memory` from `address`, as its W command writes
// them: each 00 FF FF FF FF, the header, up to 256 data bytes, the data
// checksum and 10 nulls; numbers count down to 0.
bytes monitor_blocks(const bytes& memory, std::uint16_t address);

// 256 nulls, the leader W writes before its blocks.
bytes leader_nulls();

// CSAVE's prefix: D3 D3 D3 and the name.
bytes csave_prefix(char name);

// `memory` from `address` as NAS-SYS's T command tabulates it: the
// command line first, lines of eight bytes and a check byte, each line
// ended by `line_end`, the end mark last; the check byte of line `spoilt`
// (from 1, the command's line counted) made wrong.
bytes nas_dump(const bytes& memory, unsigned address, const std::string& command = "T1000 2000",
               const std::string& line_end = "\r\n", int spoilt = -1);

// `parts` one after another.
bytes joined(const std::vector<bytes>& parts);

}  // namespace recording
