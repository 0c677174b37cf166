/*
 * Builds TAP blocks in one buffer and folds their checksum late, in spans rather than byte by
 * byte. A block is opened with its length and flag, filled, then closed with the checksum;
 * flushing sends what has gathered to the file or the held vector. `unfolded` never passes
 * `buffered`, and the bytes between them are still missing from `checksum`. A failed write is
 * remembered until the next reset.
 */
#include "tap/tap_writer.hpp"

#include "common/byte_scan.hpp"

#include <cstring>

namespace {

// Sends bytes on: to the file, or into what is held.
bool send(tap_writer& writer, const std::uint8_t* data, std::size_t count) {
    writer.sent = writer.sent || count > 0;
    if (writer.held != nullptr) {
        writer.held->insert(writer.held->end(), data, data + count);
        return true;
    }
    return write_all(*writer.out, data, count);
}

void send_buffer(tap_writer& writer) {
    // Fold before the buffer is emptied, or these bytes would be lost to the checksum. After a
    // failure the buffer is still emptied, so later puts always find room.
    checksum_of(writer);
    if (!writer.failed && !send(writer, writer.buffer, writer.buffered))
        writer.failed = true;
    writer.buffered = 0;
    writer.unfolded = 0;
}

}  // namespace

void reset_writer(tap_writer& writer, const os_file* out, std::vector<std::uint8_t>* held) {
    writer.out = out;
    writer.held = held;
    if (held != nullptr)
        held->clear();
    writer.checksum = 0;
    writer.failed = false;
    writer.sent = false;
    writer.buffered = 0;
    writer.unfolded = 0;
}

std::uint8_t checksum_of(tap_writer& writer) {
    // Often all is folded already: the program, as it was copied in.
    if (writer.buffered == writer.unfolded)
        return writer.checksum;
    // XOR does not depend on grouping, so folding in pieces gives the same result as one pass over
    // the block.
    writer.checksum ^= xor_of(writer.buffer + writer.unfolded, writer.buffered - writer.unfolded);
    writer.unfolded = writer.buffered;
    return writer.checksum;
}

void put_byte(tap_writer& writer, std::uint8_t value) {
    put_bytes(writer, &value, 1);
}

void put_bytes_through(tap_writer& writer, const std::uint8_t* data, std::size_t count) {
    if (count >= tap_writer::direct_span) {
        // What is buffered comes earlier in the tape, so it goes first. The span itself never
        // enters the buffer and is folded here directly.
        send_buffer(writer);
        writer.checksum ^= xor_of(data, count);
        if (!writer.failed && !send(writer, data, count))
            writer.failed = true;
        return;
    }
    while (count > 0) {
        // Sending waits until another byte needs the room, so a TAP that exactly fills the buffer
        // stays whole for `whole_tap`.
        if (writer.buffered == tap_writer::buffer_bytes)
            send_buffer(writer);
        std::size_t room = tap_writer::buffer_bytes - writer.buffered;
        if (room > count)
            room = count;
        std::memcpy(writer.buffer + writer.buffered, data, room);
        writer.buffered += room;
        data += room;
        count -= room;
    }
}

void put_word(tap_writer& writer, std::uint16_t value) {
    put_byte(writer, static_cast<std::uint8_t>(value & 0xFFu));
    put_byte(writer, static_cast<std::uint8_t>(value >> 8));
}

void begin_block(tap_writer& writer, std::uint16_t block_length, std::uint8_t flag) {
    put_word(writer, block_length);
    // The checksum covers the flag and the data, not the length field.
    writer.unfolded = writer.buffered;
    writer.checksum = 0;
    put_byte(writer, flag);
}

void close_block(tap_writer& writer) {
    // The value is taken before the byte is added. Once folded in, that byte cancels the checksum
    // to zero, and `begin_block` starts the next one afresh.
    put_byte(writer, checksum_of(writer));
}

const std::uint8_t* whole_tap(const tap_writer& writer, std::size_t& count) {
    count = writer.buffered;
    // After a send or a failure the buffer may lack the beginning, so no pointer is given, though
    // `count` is still set.
    return writer.sent || writer.failed ? nullptr : writer.buffer;
}

void drop_buffered(tap_writer& writer) {
    writer.buffered = 0;
    writer.unfolded = 0;
}

bool flush_writer(tap_writer& writer) {
    send_buffer(writer);
    return !writer.failed;
}

bool end_block(tap_writer& writer) {
    close_block(writer);
    return flush_writer(writer);
}

void put_header_block(tap_writer& writer, const char (&name)[header_name_bytes], std::uint16_t data_length,
                      std::uint16_t start) {
    constexpr std::uint8_t bytes_type = 3;
    constexpr std::uint16_t no_second_parameter = 32768;
    // 1 + 10 + 6 = 17 bytes; with the flag and checksum, the length field says 19.
    constexpr std::uint16_t header_length = 1 + header_name_bytes + 3 * 2;
    begin_block(writer, header_length + block_overhead, header_block_flag);
    put_byte(writer, bytes_type);
    put_bytes(writer, reinterpret_cast<const std::uint8_t*>(name), header_name_bytes);
    put_word(writer, data_length);
    put_word(writer, start);
    put_word(writer, no_second_parameter);
    close_block(writer);
}
