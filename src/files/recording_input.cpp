#include "recording_input.hpp"

#include "audio_source.hpp"
#include "problems.hpp"

namespace {

// The sound of the recording last opened, for the times of its places.
const sound_tape* timed = nullptr;

// Sound files are told by their first bytes.
constexpr std::size_t head_bytes = 12;

}  // namespace

recording_input::recording_input() = default;

recording_input::~recording_input() {
    if (timed == sound.get())
        timed = nullptr;
}

input_result open_recording(const char* name, recording_input& input) {
    input.file = open_for_reading(name, input.identity, input.size);
    if (!input.file)
        return input_result::cannot_open;
    input.at_start = input.size >= 0;
    if (!input.at_start)
        input.size = measure_size(input.file);
    if (input.size < 0)
        return input_result::cannot_measure;
    std::uint8_t head[head_bytes];
    // A look at the first bytes, which leaves the input where it is.
    const std::int64_t have = input.size > 0 ? read_first(input.file, head, head_bytes) : 0;
    if (have < 0)
        return input_result::cannot_open;
    if (!looks_like_sound(head, static_cast<std::size_t>(have)))
        return input_result::done;
    input.sound = std::make_unique<sound_tape>();
    if (!tape_from_sound(input.file, *input.sound, input.why))
        return input_result::cannot_decode;
    input.held = input.sound->bytes.data();
    input.size = static_cast<std::int64_t>(input.sound->bytes.size());
    input.by_blocks = true;
    input.described = input.sound->described;
    timed = input.sound.get();
    return input_result::done;
}

const char* read_failure_text() {
    return errno != 0 ? last_error_text() : "it ends before the size it was measured at";
}

const char* shown_offset(std::int64_t offset) {
    static char shown[48];
    if (timed != nullptr)
        format_text(shown, sizeof shown, "%.1f s", seconds_of(*timed, offset));
    else
        format_text(shown, sizeof shown, "offset %lld", static_cast<long long>(offset));
    return shown;
}
