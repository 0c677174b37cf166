// Writes the one data block of a Spectrum TAP file:
//
//   offset 0   2 bytes  block length, little-endian: flag + data + checksum
//   offset 2   1 byte   flag 0xFF (a data block, not a header)
//   offset 3   D bytes  the data
//   offset 3+D 1 byte   checksum: XOR of the flag and every data byte
//
// Bytes gather in a fixed buffer and go to the file a buffer at a time; the
// checksum is folded over each buffer as it goes, in one long loop.
#pragma once

#include "file_io.hpp"

#include <cstddef>
#include <cstdint>

// The flag byte that marks a data block.
constexpr std::uint8_t data_block_flag = 0xFF;

// The length field counts the flag and the checksum besides the data.
constexpr std::int64_t block_overhead = 2;

// The length field is 16 bits wide, so this is the longest block.
constexpr std::int64_t largest_block_length = 0xFFFF;

struct tap_writer {
    static constexpr std::size_t buffer_bytes = 16384;

    const os_file* out = nullptr;  // lent by the caller for the run
    std::uint8_t checksum = 0;     // XOR of what was written since the last reset,
                                   // but for the buffer from `unfolded` on
    bool failed = false;           // a write failed; nothing more is written
    std::size_t buffered = 0;
    std::size_t unfolded = 0;      // where the buffer's bytes are not yet in `checksum`
    std::uint8_t buffer[buffer_bytes];
};

// The XOR of everything written since the last reset.
std::uint8_t checksum_of(tap_writer& writer);

// Writes one byte and folds it into the running checksum.
void put_byte(tap_writer& writer, std::uint8_t value);

// Writes `count` bytes and folds them into the running checksum.
void put_bytes(tap_writer& writer, const std::uint8_t* data, std::size_t count);

// Writes 16 bits, low byte first.
void put_word(tap_writer& writer, std::uint16_t value);

// Writes the length field and the flag; the checksum then covers the flag.
void begin_block(tap_writer& writer, std::uint16_t block_length);

// Writes the checksum byte that closes the block and sends what is
// buffered to the file. False if any write failed.
bool end_block(tap_writer& writer);
