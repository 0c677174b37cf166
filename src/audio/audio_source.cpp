#include "audio/audio_source.hpp"

#include "tape/monitor_tape.hpp"
#include "common/problems.hpp"
#include "audio/sound_file.hpp"

#include <algorithm>
#include <cstring>

namespace {

bool starts_with(const std::uint8_t* head, std::size_t count, std::size_t at, const char* text) {
    const std::size_t length = std::strlen(text);
    if (count < at + length)
        return false;
    for (std::size_t i = 0; i < length; ++i)
        if (head[at + i] != static_cast<std::uint8_t>(text[i]))
            return false;
    return true;
}

// Whether `block` follows `before` in one save: a lower number, at the
// address that number puts it.
bool follows(const heard_block& before, const heard_block& block) {
    return block.number < before.number &&
           block.address == static_cast<std::uint16_t>(before.address + 256u * (before.number - block.number));
}

}  // namespace

bool looks_like_sound(const std::uint8_t* head, std::size_t count) {
    // A header cut short still says what it is by its first four bytes.
    auto riff_like = [&](const char* magic, const char* kind) {
        return starts_with(head, count, 0, magic) && (count < 12 || starts_with(head, count, 8, kind));
    };
    return riff_like("RIFF", "WAVE") || riff_like("RF64", "WAVE") || riff_like("FORM", "AIF") ||
           starts_with(head, count, 0, "fLaC") || starts_with(head, count, 0, "OggS") ||
           starts_with(head, count, 0, ".snd") || starts_with(head, count, 0, "caff");
}

void lay_out_tape(sound_tape& tape) {
    const decoded_tape& decoded = tape.decoded;
    const double rate = decoded.rate > 0 ? decoded.rate : 1;
    tape.bytes.clear();
    tape.places = tape_places{};
    const heard_block* before = nullptr;
    for (const heard_block& block : decoded.blocks) {
        const double seconds = static_cast<double>(block.at) / rate;
        if (before == nullptr || before->number == 0 || !follows(*before, block))
            put_save_start(tape.bytes, block.named, block.name);
        tape.places.places.push_back({static_cast<std::int64_t>(tape.bytes.size()), seconds});
        if (block.checksum_read) {
            put_block(tape.bytes, block.address, block.length, block.number, block.data, block.have, block.checksum);
        } else {
            // A copy cut short (the sound went quiet or ended in it) is filled
            // out with 00 and closed with a checksum that cannot hold: it
            // reads as the bad block it is, and the next block stays where a
            // reader looks for it.
            std::uint8_t data[256] = {};
            std::memcpy(data, block.data, block.have);
            put_block(tape.bytes, block.address, block.length, block.number, data, block.length,
                      static_cast<std::uint8_t>(sum_of_bytes(data, block.length) + 1));
        }
        before = &block;
    }
}

bool tape_from_sound(const os_file& file, sound_tape& tape, const char*& why) {
    sound_file sound;
    if (!open_sound(file, sound)) {
        why = sound.why;
        return false;
    }
    if (!decode_sound(sound, tape.decoded, why))
        return false;
    drop_blocks_across_good(tape.decoded.blocks);
    lay_out_tape(tape);
    const double percent = (tape.decoded.speed - 1.0) * 100.0;
    format_text(tape.described, sizeof tape.described, "audio, %d baud, speed %+.1f %%, channel %d of %d",
                tape.decoded.baud, percent, tape.decoded.channel + 1, tape.decoded.channels);
    return true;
}

