// Which bytes of a Nascom BASIC cassette recording are the program.
//
// A recording made by CSAVE is laid out as
//
//   D3 D3 D3 name | 256 nulls | block | block | ... | last block
//
// and every block as
//
//   sync 00 FF FF FF FF | header: address, length, number, checksum |
//   up to 256 data bytes | data checksum | 10 nulls
//
// The program is the data of all blocks, less the first 35 bytes (BASIC's
// own variables, recorded ahead of the program). It is picked out by offset
// alone: no byte value is ever looked at, so every full block is assumed to
// hold 256 data bytes, and the checksum and nulls of the last block are
// kept as far as they lie where data would stand.
#pragma once

#include "tap/tap_writer.hpp"

#include <cstddef>
#include <cstdint>

namespace cas {

constexpr std::int64_t leader_prefix_bytes = 3;      // D3 D3 D3
constexpr std::int64_t leader_null_bytes = 256;      // after the name
constexpr std::int64_t leader_bytes = leader_prefix_bytes + 1 + leader_null_bytes;
constexpr std::int64_t sync_bytes = 5;                // 00 FF FF FF FF
constexpr std::int64_t header_bytes = 5;              // 2 address, length, number, checksum
constexpr std::int64_t block_data_bytes = 256;        // data of a full block
constexpr std::int64_t trailer_null_bytes = 10;       // after the data checksum
constexpr std::int64_t trailer_bytes = 1 + trailer_null_bytes;
constexpr std::int64_t basic_variable_bytes = 35;     // recorded ahead of the program

// 277 bytes: sync, header, 256 data bytes, checksum and nulls.
constexpr std::int64_t block_bytes =
    sync_bytes + header_bytes + block_data_bytes + trailer_bytes;

// 21 bytes between one block's data and the next's: checksum, 10 nulls,
// sync and the next header. These are dropped.
constexpr std::int64_t gap_bytes = trailer_bytes + sync_bytes + header_bytes;

// 270: where the first block's data starts.
constexpr std::int64_t first_data_offset = leader_bytes + sync_bytes + header_bytes;

// 305: the lead-in that is never copied ends past BASIC's variables.
constexpr std::int64_t payload_offset = first_data_offset + basic_variable_bytes;

// 526: the first gap follows the first block's 256 data bytes; the others
// follow every 277 bytes.
constexpr std::int64_t first_gap_offset = first_data_offset + block_data_bytes;

// 71,214: the largest recording whose program fills one TAP block,
// 65,533 bytes, exactly.
constexpr std::int64_t largest_recording = 71214;

}  // namespace cas

// The number of program bytes that a recording of `input_size` bytes holds.
std::int64_t payload_length(std::int64_t input_size);

// Hands the program bytes among the `count` bytes that stand at `offset`
// in the recording to the block writer, in one span per run between gaps.
// Called with consecutive pieces of the recording, it writes the program in
// order, wherever the pieces begin and end.
void put_payload(tap_writer& writer, std::int64_t offset, const std::uint8_t* data, std::size_t count);
