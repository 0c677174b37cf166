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
#include <cstring>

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

// Most blocks stand in CSAVE's usual gap: the block before's 10 nulls,
// then 00, four FF and a header that holds.
constexpr std::size_t usual_gap_bytes = 10 + 1 + 4 + 5;

// Whether the reader is between blocks with nothing pending: no bytes held
// that may begin one, no D3 in a row. There a block in the usual gap at
// the start of the next bytes is the next block it finds.
inline bool between_blocks(const tape_reader& reader) {
    return reader.at == tape_reader::state::search && reader.held_count == 0 && reader.prefix_run == 0;
}

// Whether `data` begins with the usual gap before a block of 256 bytes
// numbered `number` at `address`. Inline, as the one comparison it is: the
// scan looks for the blocks of a save that follow in order so.
inline bool usual_gap_before(const std::uint8_t* data, std::uint32_t address, std::uint8_t number) {
    const std::uint8_t low = static_cast<std::uint8_t>(address);
    const std::uint8_t high = static_cast<std::uint8_t>(address >> 8);
    const std::uint8_t gap[usual_gap_bytes] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, low, high,
                                               0, number, static_cast<std::uint8_t>(low + high + number)};
    return std::memcmp(data, gap, usual_gap_bytes) == 0;
}

// A block of `span` bytes, from its gap through its checksum, taken by the
// caller between blocks instead of being handed on: counted and passed
// over as the reader counts and passes the blocks it hands on. Returns its
// index.
inline std::uint32_t pass_block_taken(tape_reader& reader, std::size_t span) {
    reader.named = false;
    reader.offset += static_cast<std::int64_t>(span);
    return ++reader.blocks;
}
