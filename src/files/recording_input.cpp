/*
 * Opens a recording and settles which bytes the rest of the program sees: those of a measurable
 * file, a stream read whole into memory, or the tape bytes decoded from a sound. The first bytes
 * decide whether a sound is decoded. A failure comes back as a result code, with its reason left
 * in the input for the message functions. One file-wide pointer to the last decoded sound links
 * opening, destruction and the wording of offsets.
 */
#include "recording_input.hpp"

#include "audio_source.hpp"
#include "problems.hpp"

#include <algorithm>
#include <cstring>

namespace {

// The sound of the recording last opened, for the times of its places.
const sound_tape* timed = nullptr;

// Sound files are told by their first bytes.
constexpr std::size_t head_bytes = 12;

// Reads the stream whole into `input.stream`, up to `most` bytes.
input_result read_stream(recording_input& input, std::int64_t most) {
    // The buffer doubles whenever it fills. With a limit of 100000, 65536 bytes fill the first
    // one, it grows to 131072, and the read that takes the count past 100000 ends in too_large.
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
        // A read may bring less than was asked for, as pipes do, so only a count of zero ends the
        // stream.
        if (got == 0)
            break;
        have += static_cast<std::size_t>(got);
        // Exactly `most` bytes are accepted; one more is refused.
        if (static_cast<std::int64_t>(have) > most)
            return input_result::too_large;
    }
    // Set only after the loop, since growing the buffer frees the one before it. `stream` keeps
    // the ownership.
    input.held = input.stream.get();
    input.size = static_cast<std::int64_t>(have);
    return input_result::done;
}

}  // namespace

recording_input::recording_input() = default;

recording_input::~recording_input() {
    // Only the recording whose sound is being timed clears the pointer, so shown_offset never
    // reads a freed sound, and a recording opened later keeps its times.
    if (timed == sound.get())
        timed = nullptr;
}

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
    std::uint8_t head[head_bytes];
    std::int64_t have = 0;
    // A negative size marks an input that could not be measured, so it is read whole here.
    if (input.size >= 0) {
        input.at_start = true;
        // A look at the first bytes, which leaves the input where it is.
        have = input.size > 0 ? read_first(input.file, head, head_bytes) : 0;
        if (have < 0) {
            input.why = last_error_text();
            return input_result::cannot_open;
        }
    } else {
        const input_result read = read_stream(input, most);
        if (read != input_result::done)
            return read;
        have = std::min<std::int64_t>(input.size, head_bytes);
        std::memcpy(head, input.held, static_cast<std::size_t>(have));
    }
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
    // From here the size and offsets count decoded tape bytes, not bytes of the sound file.
    input.held = input.sound->bytes.data();
    input.size = static_cast<std::int64_t>(input.sound->bytes.size());
    input.by_blocks = true;
    input.described = input.sound->described;
    timed = input.sound.get();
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
    // Relies on read_recording setting errno to 0 at an early end, so ask before another call can
    // change errno.
    return errno != 0 ? last_error_text() : "it ends before the size it was measured at";
}

const char* shown_offset(std::int64_t offset) {
    // Each call overwrites the text of the last, so use or copy it first.
    static char shown[48];
    if (timed != nullptr)
        format_text(shown, sizeof shown, "%.1f s", seconds_of(*timed, offset));
    else
        format_text(shown, sizeof shown, "offset %lld", static_cast<long long>(offset));
    return shown;
}
