// Finds the monitor's blocks in a tape, wherever they lie, as NAS-SYS's R
// command reads them: a block starts at four FF followed by a 5-byte
// header whose checksum holds,
//
//   address (low, high), length (0 for 256), number, checksum (the sum of
//   the four, modulo 256)
//
// then `length` data bytes and the data checksum (their sum, modulo 256).
// Every other byte (leaders, nulls, prefixes, keystrokes, junk) is passed
// over, and the search goes on right after the data checksum. Three D3
// and the byte after them, CSAVE's prefix, are noted as the name of what
// follows.
//
// The bytes arrive in pieces of any size; the reader hands on one block at
// a time.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr std::size_t block_data_most = 256;

struct tape_block {
    std::uint32_t index = 0;       // counted from 1 in the order found
    std::int64_t offset = 0;       // of the header
    std::int64_t data_offset = 0;  // of the first data byte
    std::uint32_t address = 0;
    std::uint32_t length = 0;      // 1 to 256
    std::uint8_t number = 0;
    std::uint32_t have = 0;        // data bytes read: fewer where the tape ends
    bool checksum_read = false;
    std::uint8_t checksum = 0;     // as recorded
    std::uint8_t sum = 0;          // of the data read
    bool good = false;             // all data and a checksum that holds
    bool named = false;            // a D3 D3 D3 prefix came since the last block
    std::uint8_t name = 0;
    // The data read: where it stands in the piece handed over, while the
    // block lies wholly in it, else gathered in `data`. It lasts until the
    // reader is handed the next piece.
    const std::uint8_t* bytes = nullptr;
    std::uint8_t data[block_data_most] = {};
};

struct tape_reader {
    enum class state { search, data, checksum };
    state at = state::search;
    std::int64_t offset = 0;           // of the next byte

    // The search: the bytes that may yet begin a block, four FF and the
    // header after them.
    std::uint8_t held[9] = {};
    std::size_t held_count = 0;
    std::uint32_t prefix_run = 0;      // D3 bytes in a row
    bool named = false;
    std::uint8_t name = 0;

    std::uint32_t blocks = 0;          // found so far
    bool ready = false;                // `block` is complete and waits to be taken
    tape_block block;
};

// Takes bytes until a block is complete (then `reader.ready`) or the piece
// is used up; returns how many it took. Clear `ready` once the block is
// handled, then hand on the rest.
std::size_t take_tape_bytes(tape_reader& reader, const std::uint8_t* data, std::size_t count);

// The tape has ended: a block it cut off is handed on (`ready`) as it is.
void finish_tape(tape_reader& reader);
