// Writes the blocks of a Spectrum TAP file, each:
//
//   offset 0   2 bytes  block length, little-endian: flag + data + checksum
//   offset 2   1 byte   flag: 0xFF a data block, 0x00 a header
//   offset 3   D bytes  the data
//   offset 3+D 1 byte   checksum: XOR of the flag and every data byte
//
// A header block tells TAP tools the name, length and address of the data
// block after it: type 3 ("bytes"), a 10-character name, the data length,
// the start address and 32768, 17 bytes in all.
//
// Bytes gather in a fixed buffer and go to the file a buffer at a time; the
// checksum is folded over each buffer as it goes, in one long loop.
#pragma once

#include "files/file_io.hpp"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

// The flag byte that marks a data block, and a header.
constexpr std::uint8_t data_block_flag = 0xFF;
constexpr std::uint8_t header_block_flag = 0x00;
constexpr std::size_t header_name_bytes = 10;

// The length field counts the flag and the checksum besides the data.
constexpr std::int64_t block_overhead = 2;

// The length field is 16 bits wide, so this is the longest block.
constexpr std::int64_t largest_block_length = 0xFFFF;

struct tap_writer {
    // Room for the whole TAP of the largest recording: a header block and
    // the longest data block with its length field, so that a conversion
    // is one write, and its program stays here for the check to read.
    static constexpr std::size_t buffer_bytes = 2 + 19 + 2 + largest_block_length;
    // A span of this many bytes or more (a save's memory) goes out where it
    // stands, after what is buffered, rather than copied.
    static constexpr std::size_t direct_span = 16384;

    const os_file* out = nullptr;  // lent by the caller for the run
    // Where set, what is written gathers here instead, whole: for an output
    // that is written in place only once the whole TAP is known to be good.
    std::vector<std::uint8_t>* held = nullptr;
    std::uint8_t checksum = 0;     // XOR of what was written since the last reset,
                                   // but for the buffer from `unfolded` on
    bool failed = false;           // a write failed; nothing more is written
    bool sent = false;             // some of it went out already
    std::size_t buffered = 0;
    std::size_t unfolded = 0;      // where the buffer's bytes are not yet in `checksum`
    std::uint8_t buffer[buffer_bytes];
};

// Makes the writer new, to write to `out` (or, where `held` is given, into
// it); the buffer is not cleared.
void reset_writer(tap_writer& writer, const os_file* out, std::vector<std::uint8_t>* held = nullptr);

// The whole TAP written since the last reset, where all of it is still in
// the buffer (none sent on: a conversion's TAP, but for a save's memory of
// direct_span or more); else nullptr.
const std::uint8_t* whole_tap(const tap_writer& writer, std::size_t& count);

// Forgets what is buffered, unsent: the output holds it already.
void drop_buffered(tap_writer& writer);

// The XOR of everything written since the last reset.
std::uint8_t checksum_of(tap_writer& writer);

// Writes one byte and folds it into the running checksum.
void put_byte(tap_writer& writer, std::uint8_t value);

// Writes `count` bytes and folds them into the running checksum.
void put_bytes_through(tap_writer& writer, const std::uint8_t* data, std::size_t count);
inline void put_bytes(tap_writer& writer, const std::uint8_t* data, std::size_t count) {
    // Most spans fit what is left of the buffer.
    if (count < tap_writer::direct_span && count <= tap_writer::buffer_bytes - writer.buffered) {
        std::memcpy(writer.buffer + writer.buffered, data, count);
        writer.buffered += count;
        return;
    }
    put_bytes_through(writer, data, count);
}

// Writes 16 bits, low byte first.
void put_word(tap_writer& writer, std::uint16_t value);

// Writes the length field and the flag; the checksum then covers the flag.
void begin_block(tap_writer& writer, std::uint16_t block_length, std::uint8_t flag = data_block_flag);

// Writes the checksum byte that closes the block.
void close_block(tap_writer& writer);

// Sends what is buffered to the file. False if any write failed.
bool flush_writer(tap_writer& writer);

// Closes the block and flushes the writer.
bool end_block(tap_writer& writer);

// Writes a whole header block for a data block of `data_length` bytes
// that loads at `start`, named `name` (padded with spaces).
void put_header_block(tap_writer& writer, const char (&name)[header_name_bytes], std::uint16_t data_length,
                      std::uint16_t start);
