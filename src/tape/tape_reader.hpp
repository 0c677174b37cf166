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
// then 00, four FF and a header that holds. Such a block, wholly in the
// piece with its checksum, is read where it stands. Inline: the scan
// takes a save's blocks so in a loop of its own.
constexpr std::size_t usual_gap_bytes = 10 + 1 + 4 + 5;

struct usual_block {
    const std::uint8_t* bytes = nullptr;   // its data, then its checksum; nullptr where there is none
    std::uint32_t address = 0;
    std::uint32_t length = 0;              // 1 to 256
    std::uint8_t number = 0;
    std::uint8_t checksum = 0;
    std::size_t span = 0;                  // its bytes from the gap through the checksum
};

// Where `data` begins with the usual gap: its header, else nullptr.
inline const std::uint8_t* usual_header(const std::uint8_t* data, std::size_t count) {
    if (count < usual_gap_bytes)
        return nullptr;
    // Two loads, the first all nulls, the second 00 00 00 00 FF FF FF FF
    // (any byte order).
    std::uint64_t first;
    std::uint64_t second;
    std::memcpy(&first, data, sizeof first);
    std::memcpy(&second, data + 7, sizeof second);
    static constexpr std::uint8_t second_bytes[8] = {0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF};
    std::uint64_t expected_second;
    std::memcpy(&expected_second, second_bytes, sizeof expected_second);
    const std::uint8_t* const header = data + usual_gap_bytes - 5;
    const bool holds = static_cast<std::uint8_t>(header[0] + header[1] + header[2] + header[3]) == header[4];
    return first == 0 && second == expected_second && holds ? header : nullptr;
}

// Whether the reader is between blocks with nothing pending: no bytes held
// that may begin one, no D3 in a row. There a usual block at the start of
// the next bytes is the next block it finds.
inline bool between_blocks(const tape_reader& reader) {
    return reader.at == tape_reader::state::search && reader.held_count == 0 && reader.prefix_run == 0;
}

// The usual block that `data` begins with, wholly in its `count` bytes;
// else one whose bytes are nullptr.
inline usual_block usual_block_at(const std::uint8_t* data, std::size_t count) {
    usual_block found;
    const std::uint8_t* const header = usual_header(data, count);
    if (header == nullptr)
        return found;
    const std::uint32_t length = header[2] == 0 ? static_cast<std::uint32_t>(block_data_most) : header[2];
    if (count - usual_gap_bytes <= length)
        return found;  // its checksum lies past the piece
    found.bytes = data + usual_gap_bytes;
    found.address = static_cast<std::uint32_t>(header[0] | header[1] << 8);
    found.length = length;
    found.number = header[3];
    found.checksum = found.bytes[length];
    found.span = usual_gap_bytes + length + 1;
    return found;
}

// Takes the usual block found, handled by the caller instead of being
// handed on: counted and passed over as the reader counts and passes the
// blocks it hands on. Returns its index.
inline std::uint32_t pass_usual_block(tape_reader& reader, const usual_block& block) {
    reader.named = false;
    reader.offset += static_cast<std::int64_t>(block.span);
    return ++reader.blocks;
}
