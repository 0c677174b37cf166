#include "source/open_recording.hpp"

#include "source/dump_input.hpp"
#include "source/regular_file.hpp"
#include "source/sound_input.hpp"
#include "source/stream_input.hpp"
#include "tape/nas_dump.hpp"

#include <algorithm>

namespace {

// Sound files and dumps are told by their first bytes.
constexpr std::size_t head_bytes = 4096;

enum class content { tape, sound, dump };

content told_by(const std::uint8_t* head, std::size_t count) {
    count = std::min(count, head_bytes);
    if (looks_like_dump(head, count))
        return content::dump;
    return looks_like_sound(head, count) ? content::sound : content::tape;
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
    // A terminal is never a regular file: only what is not one is asked.
    if (input.size < 0 && is_terminal(input.file.get())) {
        input.why = "it is a terminal: a recording comes from a file or a pipe";
        return input_result::cannot_open;
    }
    content kind = content::tape;
    if (input.size >= 0) {
        const input_result read = read_first_piece(input);
        if (read != input_result::done)
            return read;
        kind = told_by(input.piece, input.pending);
    } else {
        // A stream's head tells what it is, and so how much of it may be
        // held: a tape image no more than the run reads, a sound or a dump
        // what any of them holds.
        stream_reading reading;
        input_result read = read_stream(input, reading, most_stream_bytes, head_bytes);
        if (read != input_result::done)
            return read;
        kind = told_by(input.stream.get(), reading.have);
        read = read_stream(input, reading, kind == content::tape ? most : std::max(most, most_stream_bytes),
                           static_cast<std::size_t>(-1));
        if (read != input_result::done) {
            if (kind != content::tape)
                input.layout = tape_layout::by_blocks;
            return read;
        }
    }
    switch (kind) {
    case content::dump:
        return read_dump(name, input);
    case content::sound:
        return decode_sound_input(input);
    case content::tape:
        break;
    }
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

const char* input_reason(input_result, const recording_input& input) {
    return input.why;
}
