#include "source/recording_input.hpp"

#include "audio/audio_source.hpp"
#include "tape/nas_dump.hpp"
#include "common/problems.hpp"

#include <algorithm>
#include <cstring>

namespace {

// Where the tape bytes of the recording last opened stand in its source,
// where they were made from another.
const tape_places* placed = nullptr;

// Sound files and dumps are told by their first bytes.
constexpr std::size_t head_bytes = 4096;

// Reads the stream whole into `input.stream`, up to `most` bytes.
input_result read_stream(recording_input& input, std::int64_t most) {
    std::size_t room = 65536, have = 0;
    input.stream.reset(new std::uint8_t[room]);
    for (;;) {
        if (have == room) {
            if (static_cast<std::int64_t>(room) > most)
                return input_result::too_large;
            std::unique_ptr<std::uint8_t[]> larger(new std::uint8_t[room * 2]);
            std::memcpy(larger.get(), input.stream.get(), have);
            input.stream = std::move(larger);
            room *= 2;
        }
        const std::int64_t got = read_some(input.file, input.stream.get() + have, room - have);
        if (got < 0) {
            input.why = last_error_text();
            return input_result::cannot_read;
        }
        if (got == 0)
            break;
        have += static_cast<std::size_t>(got);
        if (static_cast<std::int64_t>(have) > most)
            return input_result::too_large;
    }
    input.held = input.stream.get();
    input.size = static_cast<std::int64_t>(have);
    return input_result::done;
}

// The name a BASIC save from a dump is given: the first letter or digit of
// the file's name, as CSAVE "NAME" records its first character.
std::uint8_t save_name_of(const char* path) {
    const char* base = path;
    for (const char* c = path; *c != '\0'; ++c)
        if (is_path_separator(*c))
            base = c + 1;
    for (const char* c = base; *c != '\0'; ++c) {
        const char letter = *c;
        if (letter >= 'a' && letter <= 'z')
            return static_cast<std::uint8_t>(letter - 'a' + 'A');
        if ((letter >= 'A' && letter <= 'Z') || (letter >= '0' && letter <= '9'))
            return static_cast<std::uint8_t>(letter);
    }
    return 'A';
}

}  // namespace

recording_input::recording_input() = default;

recording_input::~recording_input() {
    if ((sound != nullptr && placed == &sound->places) || (dump != nullptr && placed == &dump->places))
        placed = nullptr;
}

namespace {

// Reads the dump whole (a regular file's; a stream is held already) and
// lays it out as a tape.
input_result read_dump(const char* name, recording_input& input, std::int64_t most) {
    if (input.stream == nullptr) {
        if (input.size > most)
            return input_result::too_large;
        input.stream.reset(new std::uint8_t[static_cast<std::size_t>(input.size)]);
        // The first piece was read when the file was opened.
        std::int64_t have = static_cast<std::int64_t>(input.pending);
        std::memcpy(input.stream.get(), input_buffer, input.pending);
        input.pending = 0;
        while (have < input.size) {
            const std::int64_t got = read_some(input.file, input.stream.get() + have,
                                               static_cast<std::size_t>(input.size - have));
            if (got <= 0) {
                input.why = got < 0 ? last_error_text() : "it ends before the size it was measured at";
                return input_result::cannot_read;
            }
            have += got;
        }
    }
    input.dump = std::make_unique<dump_tape>();
    tape_from_dump(input.stream.get(), static_cast<std::size_t>(input.size), save_name_of(name), *input.dump);
    input.held = input.dump->bytes.data();
    input.size = static_cast<std::int64_t>(input.dump->bytes.size());
    input.by_blocks = true;
    input.described = input.dump->described;
    input.notes = &input.dump->notes;
    placed = &input.dump->places;
    return input_result::done;
}

}  // namespace

input_result open_recording(const char* name, recording_input& input, std::int64_t most) {
    const bool standard = name[0] == '-' && name[1] == '\0';
    input.file = standard ? open_standard_input(input.identity, input.size)
                          : open_for_reading(name, input.identity, input.size);
    if (!input.file) {
        input.why = last_error_text();
        return input_result::cannot_open;
    }
    if (is_terminal(input.file.get())) {
        input.why = "it is a terminal: a recording comes from a file or a pipe";
        return input_result::cannot_open;
    }
    const std::uint8_t* head = input_buffer;
    std::int64_t have = 0;
    if (input.size >= 0) {
        // The first piece, read once: what tells the file, and then the
        // first piece of the recording.
        const std::int64_t want = std::min<std::int64_t>(input.size, sizeof input_buffer);
        have = want > 0 ? read_some(input.file, input_buffer, static_cast<std::size_t>(want)) : 0;
        if (have < 0) {
            input.why = last_error_text();
            return input_result::cannot_read;
        }
        if (have < want) {
            input.why = "it ends before the size it was measured at";
            return input_result::cannot_read;
        }
        input.at_start = true;
        input.pending = static_cast<std::size_t>(have);
    } else {
        const input_result read = read_stream(input, most);
        if (read != input_result::done)
            return read;
        head = input.held;
        have = input.size;
    }
    have = std::min<std::int64_t>(have, head_bytes);
    if (looks_like_dump(head, static_cast<std::size_t>(have)))
        return read_dump(name, input, std::max(most, most_stream_bytes));
    if (!looks_like_sound(head, static_cast<std::size_t>(have)))
        return input_result::done;
    if (input.stream != nullptr) {
        // The sound is read twice, a piece at a time, and a stream once.
        input.why = "a sound is read from a file, not from a stream: save it to a file first";
        return input_result::cannot_decode;
    }
    input.sound = std::make_unique<sound_tape>();
    if (!tape_from_sound(input.file, *input.sound, input.why))
        return input_result::cannot_decode;
    input.held = input.sound->bytes.data();
    input.size = static_cast<std::int64_t>(input.sound->bytes.size());
    input.by_blocks = true;
    input.described = input.sound->described;
    placed = &input.sound->places;
    return input_result::done;
}

const char* input_message(input_result result) {
    switch (result) {
    case input_result::cannot_open:
        return "Can't open input file\n";
    case input_result::cannot_read:
        return "Can't read input file\n";
    case input_result::too_large:
        return "Input file too large for a TAP block\n";
    case input_result::cannot_decode:
        return "Can't decode input file\n";
    case input_result::done:
        break;
    }
    return "";
}

const char* input_reason(input_result result, const recording_input& input) {
    return result == input_result::too_large ? "it is a stream, which is read whole, and it holds more than 64 MiB"
                                             : input.why;
}

const char* read_failure_text() {
    return errno != 0 ? last_error_text() : "it ends before the size it was measured at";
}

const char* shown_offset(std::int64_t offset) {
    static char shown[48];
    if (placed != nullptr)
        format_text(shown, sizeof shown, placed->format, place_of(*placed, offset));
    else
        format_text(shown, sizeof shown, "offset %lld", static_cast<long long>(offset));
    return shown;
}
