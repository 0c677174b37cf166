// Writes tape bytes as the monitor writes a tape, for the sources that are
// not tapes (a sound, a dump), so that every mode reads them as it reads a
// recording:
//
//   per save: CSAVE's prefix D3 D3 D3 and a name (for BASIC), 256 nulls,
//   then each block: 00 FF FF FF FF, the header (address, length with 0
//   for 256, number, their sum), the data, the data checksum, 10 nulls
//
// W numbers the blocks by the high byte of the bytes still to go, less 1:
// they count down to 0.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// The sum of `count` bytes, modulo 256, as the monitor's checksums are.
std::uint8_t sum_of_bytes(const std::uint8_t* data, std::size_t count);

// A save's start: the prefix and `name` where `named`, then the leader.
void put_save_start(std::vector<std::uint8_t>& tape, bool named, std::uint8_t name);

// One block, with the data checksum given (as it was heard, good or bad).
void put_block(std::vector<std::uint8_t>& tape, std::uint16_t address, std::uint16_t length, std::uint8_t number,
               const std::uint8_t* data, std::size_t have, std::uint8_t checksum);

// The whole of a save of `length` bytes (1 to 65,536) from `address`, as
// W writes it; `block_at(n)` is called with each block's offset in the
// tape before it is written, by its number.
template <typename Note>
void put_save(std::vector<std::uint8_t>& tape, std::uint16_t address, const std::uint8_t* data, std::size_t length,
              Note&& block_at) {
    for (std::size_t done = 0; done < length;) {
        const std::size_t left = length - done;
        const std::size_t count = left < 256 ? left : 256;
        block_at(tape.size(), done);
        put_block(tape, static_cast<std::uint16_t>(address + done), static_cast<std::uint16_t>(count),
                  static_cast<std::uint8_t>((left - 1) >> 8), data + done, count, sum_of_bytes(data + done, count));
        done += count;
    }
}
