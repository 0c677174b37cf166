#include "audio_source.hpp"

#include "problems.hpp"
#include "sound_file.hpp"

#include <algorithm>
#include <cstring>

namespace {

constexpr std::size_t leader_nulls = 256;
constexpr std::size_t nulls_after_block = 10;
constexpr std::uint8_t prefix_byte = 0xD3;

bool starts_with(const std::uint8_t* head, std::size_t count, std::size_t at, const char* text) {
    const std::size_t length = std::strlen(text);
    return count >= at + length && std::memcmp(head + at, text, length) == 0;
}

// Whether `block` follows `before` in one save: a lower number, at the
// address that number puts it.
bool follows(const heard_block& before, const heard_block& block) {
    return block.number < before.number &&
           block.address == static_cast<std::uint16_t>(before.address + 256u * (before.number - block.number));
}

void put(std::vector<std::uint8_t>& out, std::uint8_t byte, std::size_t count = 1) {
    out.insert(out.end(), count, byte);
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
    tape.places.clear();
    tape.unheard.clear();
    const heard_block* before = nullptr;
    for (const heard_block& block : decoded.blocks) {
        const double seconds = static_cast<double>(block.at) / rate;
        if (before == nullptr || before->number == 0 || !follows(*before, block)) {
            // A save begins: its prefix where one was heard, then the leader.
            if (block.named) {
                put(tape.bytes, prefix_byte, 3);
                put(tape.bytes, block.name);
            }
            put(tape.bytes, 0x00, leader_nulls);
        } else {
            for (std::uint32_t n = before->number - 1u; n > block.number; --n)
                tape.unheard.push_back(
                    {n, static_cast<std::uint16_t>(before->address + 256u * (before->number - n)), seconds});
        }
        tape.places.push_back({static_cast<std::int64_t>(tape.bytes.size()), seconds});
        put(tape.bytes, 0x00);
        put(tape.bytes, 0xFF, 4);
        const std::uint8_t header[4] = {static_cast<std::uint8_t>(block.address & 0xFF),
                                        static_cast<std::uint8_t>(block.address >> 8),
                                        static_cast<std::uint8_t>(block.length & 0xFF), block.number};
        tape.bytes.insert(tape.bytes.end(), header, header + 4);
        put(tape.bytes, static_cast<std::uint8_t>(header[0] + header[1] + header[2] + header[3]));
        tape.bytes.insert(tape.bytes.end(), block.data, block.data + block.have);
        if (block.checksum_read) {
            put(tape.bytes, block.checksum);
        } else {
            // A copy cut short (the sound went quiet or ended in it) is filled
            // out with 00 and closed with a checksum that cannot hold: it
            // reads as the bad block it is, and the next block stays where a
            // reader looks for it.
            std::uint8_t sum = 0;
            for (std::size_t i = 0; i < block.have; ++i)
                sum = static_cast<std::uint8_t>(sum + block.data[i]);
            put(tape.bytes, 0x00, block.length - block.have);
            put(tape.bytes, static_cast<std::uint8_t>(sum + 1));
        }
        put(tape.bytes, 0x00, nulls_after_block);
        before = &block;
    }
    // The blocks after the last one heard, down to 0, were not heard.
    if (before != nullptr)
        for (std::uint32_t n = before->number; n-- > 0;)
            tape.unheard.push_back({n, static_cast<std::uint16_t>(before->address + 256u * (before->number - n)),
                                    static_cast<double>(before->at) / rate});
}

bool tape_from_sound(const os_file& file, sound_tape& tape, const char*& why) {
    sound_file sound;
    if (!open_sound(file, sound)) {
        why = sound.why;
        return false;
    }
    if (!decode_sound(sound, tape.decoded, why))
        return false;
    lay_out_tape(tape);
    const double percent = (tape.decoded.speed - 1.0) * 100.0;
    format_text(tape.described, sizeof tape.described, "audio, %d baud, speed %+.1f %%, channel %d of %d",
                tape.decoded.baud, percent, tape.decoded.channel + 1, tape.decoded.channels);
    return true;
}

double seconds_of(const sound_tape& tape, std::int64_t offset) {
    if (tape.places.empty())
        return 0;
    // The last block that begins at or before the offset, unless the
    // offset comes before the next block's leader ends.
    auto after = std::upper_bound(tape.places.begin(), tape.places.end(), offset,
                                  [](std::int64_t at, const heard_place& place) { return at < place.offset; });
    if (after == tape.places.begin())
        return after->seconds;
    return std::prev(after)->seconds;
}
