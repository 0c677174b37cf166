#include "tap_writer.hpp"

void put_word(tap_writer& writer, std::uint16_t value) {
    put_byte(writer, static_cast<std::uint8_t>(value & 0xFFu));
    put_byte(writer, static_cast<std::uint8_t>(value >> 8));
}

void begin_block(tap_writer& writer, std::uint16_t block_length) {
    put_word(writer, block_length);
    // The checksum covers the flag and the data, not the length field.
    writer.checksum = 0;
    put_byte(writer, data_block_flag);
}

void end_block(tap_writer& writer) {
    put_byte(writer, writer.checksum);
}
