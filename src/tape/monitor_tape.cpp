/*
 * Appends the parts of a tape image to a caller's byte vector: a save's start once, then its
 * blocks in order.
 */
#include "tape/monitor_tape.hpp"

namespace {

constexpr std::size_t leader_nulls = 256;
constexpr std::size_t nulls_after_block = 10;
constexpr std::uint8_t prefix_byte = 0xD3;
constexpr std::uint8_t sync_byte = 0xFF;

}  // namespace

std::uint8_t sum_of_bytes(const std::uint8_t* data, std::size_t count) {
    std::uint8_t sum = 0;
    for (std::size_t i = 0; i < count; ++i)
        sum = static_cast<std::uint8_t>(sum + data[i]);
    return sum;
}

void put_save_start(std::vector<std::uint8_t>& tape, bool named, std::uint8_t name) {
    if (named) {
        tape.insert(tape.end(), 3, prefix_byte);
        tape.push_back(name);
    }
    tape.insert(tape.end(), leader_nulls, 0x00);
}

void put_block(std::vector<std::uint8_t>& tape, std::uint16_t address, std::uint16_t length, std::uint8_t number,
               const std::uint8_t* data, std::size_t have, std::uint8_t checksum) {
    // Only the length's low byte is kept, so 256 becomes 0: address 10D6, length 256, number 0
    // give D6 10 00 00, summing to E6.
    const std::uint8_t header[4] = {static_cast<std::uint8_t>(address & 0xFF), static_cast<std::uint8_t>(address >> 8),
                                    static_cast<std::uint8_t>(length & 0xFF), number};
    // Sync and header take ten bytes, the distance tape_from_dump adds to reach a block's data.
    tape.push_back(0x00);
    tape.insert(tape.end(), 4, sync_byte);
    tape.insert(tape.end(), header, header + 4);
    tape.push_back(sum_of_bytes(header, 4));
    // `have` alone sets how much is copied, whatever length the header states; `data` must not
    // point into `tape`.
    tape.insert(tape.end(), data, data + have);
    tape.push_back(checksum);
    tape.insert(tape.end(), nulls_after_block, 0x00);
}
