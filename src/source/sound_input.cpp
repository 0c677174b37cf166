#include "source/sound_input.hpp"

#include "audio/sound_file.hpp"
#include "common/problems.hpp"
#include "tape/monitor_tape.hpp"

#include <cstring>
#include <utility>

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

// Whether the first bytes carry the mark of one of the library's other
// kinds of sound file: only then is it loaded (ten libraries, with its
// codecs) to ask. Its kinds that have no mark at all (raw samples, HTK,
// MAT4, Sound Designer II) are not read as sound: any bytes, text or
// noise, would pass for one of them.
bool has_sound_mark(const std::uint8_t* head, std::size_t count) {
    static constexpr const char* marks[] = {
        "RIFX", "riff", "dns.", "FORM", "Creative Voice File", "NIST_1A", " paf", "fap ", "PVF1",
        "Extended Instrument: ", "2BIT", "ALawSoundFile**", "MATLAB 5.0 MAT-file", "ID3",
    };
    for (const char* mark : marks)
        if (starts_with(head, count, 0, mark))
            return true;
    if (count < 4)
        return false;
    // IRCAM, in either byte order; a MIDI sample dump; an MPEG frame's sync.
    return (head[0] == 0x64 && head[1] == 0xA3 && head[3] == 0x00) ||
           (head[0] == 0x00 && head[2] == 0xA3 && head[3] == 0x64) || (head[0] == 0xF0 && head[1] == 0x7E) ||
           (head[0] == 0xFF && (head[1] & 0xE0) == 0xE0);
}

}  // namespace

bool looks_like_sound(const std::uint8_t* head, std::size_t count) {
    // A header cut short still says what it is by its first four bytes;
    // and a build without the library tells these apart all the same.
    auto riff_like = [&](const char* magic, const char* kind) {
        return starts_with(head, count, 0, magic) && (count < 12 || starts_with(head, count, 8, kind));
    };
    if (riff_like("RIFF", "WAVE") || riff_like("RF64", "WAVE") || riff_like("FORM", "AIF") ||
        starts_with(head, count, 0, "fLaC") || starts_with(head, count, 0, "OggS") ||
        starts_with(head, count, 0, ".snd") || starts_with(head, count, 0, "caff"))
        return true;
    // Every other kind the library reads (RIFX, Wave64, VOC, NIST, IRCAM
    // and the rest) it tells itself, where the bytes bear its mark. A tape
    // begins with its leader's nulls or CSAVE's D3 bytes, which no sound
    // file begins with.
    if (count == 0 || head[0] == 0xD3 || !has_sound_mark(head, count))
        return false;
    return library_knows_sound(head, count);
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

input_result decode_sound_input(recording_input& input) {
    sound_file sound;
    const bool opened = input.held != nullptr
                            ? open_sound_bytes(input.held, static_cast<std::size_t>(input.size), sound)
                            : open_sound(input.file, sound);
    if (!opened) {
        input.why = sound.why;
        return input_result::cannot_decode;
    }
    sound_tape tape;
    if (!decode_sound(sound, tape.decoded, input.why))
        return input_result::cannot_decode;
    drop_blocks_across_good(tape.decoded.blocks);
    lay_out_tape(tape);
    // The tape is what is read from now on, not the sound it was heard in.
    sound = sound_file();
    input.stream.reset();
    hold_made_bytes(input, std::move(tape.bytes));
    input.layout = tape_layout::by_blocks;
    input.places = std::move(tape.places);
    input.offsets = offset_unit::source_places;
    const double percent = (tape.decoded.speed - 1.0) * 100.0;
    format_text(input.described, sizeof input.described, "audio, %d baud, speed %+.1f %%, channel %d of %d",
                tape.decoded.baud, percent, tape.decoded.channel + 1, tape.decoded.channels);
    input.heard = std::move(tape.decoded);
    return input_result::done;
}
