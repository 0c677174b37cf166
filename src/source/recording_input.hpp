// A recording as every mode reads it: opened, told by its content (a
// tape, a sound, a dump), and read as tape bytes. A regular file is measured by its status, then read
// forward from its start, a buffer at a time. Anything else (standard
// input as `-`, a pipe, a FIFO, a device) is a stream: read to its end
// into memory first, never measured by seeking.
// A sound file is decoded first into the tape it holds, and a `.nas` dump
// read into the memory it tabulates, each laid out as the monitor writes
// a tape (audio_source.hpp, nas_dump.hpp); its bytes are then read from
// memory: a mode never asks where its bytes came from, but for the two
// facts below.
#pragma once

#include "files/file_io.hpp"

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <memory>

struct sound_tape;
struct dump_tape;
struct problem_list;

struct recording_input {
    recording_input();
    ~recording_input();
    recording_input(const recording_input&) = delete;
    recording_input& operator=(const recording_input&) = delete;

    os_file file;
    file_identity identity;
    std::int64_t size = 0;
    bool at_start = false;  // still where it was opened: no rewind is needed
    // The file's first bytes, read when it was opened (to tell what it
    // is) and waiting in input_buffer to be handed on by the first read.
    std::size_t pending = 0;

    // Tape bytes made from the file's content, or a stream's bytes, held
    // whole.
    std::unique_ptr<sound_tape> sound;
    std::unique_ptr<dump_tape> dump;
    std::unique_ptr<std::uint8_t[]> stream;
    const std::uint8_t* held = nullptr;
    // Told by the source: read only by its blocks, as --scan reads them,
    // since its layout is the decoder's and not the recording's; and what
    // the source was, for a check to say ("audio, 1200 baud, ...").
    bool by_blocks = false;
    const char* described = nullptr;
    // What the source found wrong in itself, beside what its blocks show
    // (a dump's line whose check byte fails), or nullptr.
    const problem_list* notes = nullptr;
    const char* why = "";   // why it could not be decoded
};

enum class input_result { done, cannot_open, cannot_read, too_large, cannot_decode };

// The most of a stream that is held: far more than any tape.
constexpr std::int64_t most_stream_bytes = std::int64_t{64} << 20;

// Opens the recording `name` (`-`: standard input) and measures it: a
// regular file by its status, a stream by reading it whole, up to `most`
// bytes (more is too_large). A sound file is decoded; where it cannot be,
// or no block is heard in it, cannot_decode. Each failure but too_large
// has its reason in `input.why`.
input_result open_recording(const char* name, recording_input& input, std::int64_t most = most_stream_bytes);

// The fixed message of a failure to open a recording, and its reason.
const char* input_message(input_result result);
const char* input_reason(input_result result, const recording_input& input);

// How the place at `offset` in the recording last opened is shown to
// people: "offset 1234", or in a sound, "12.3 s".
const char* shown_offset(std::int64_t offset);

// Why read_recording failed, for people: the system's reason, or that the
// recording ended before its measured size.
const char* read_failure_text();

// The buffer every read goes through.
inline std::uint8_t input_buffer[16384];

// Reads the recording from its start, handing each piece to `take(data,
// count)`, which returns false to stop early. False if the input cannot
// be rewound, fails, or ends short of its measured size.
template <typename Take>
bool read_recording(recording_input& input, Take&& take) {
    if (input.held != nullptr) {
        if (input.size > 0)
            take(input.held, static_cast<std::size_t>(input.size));
        return true;
    }
    std::int64_t offset = 0;
    if (input.at_start && input.pending > 0) {
        offset = static_cast<std::int64_t>(input.pending);
        input.pending = 0;
        input.at_start = false;
        if (!take(static_cast<const std::uint8_t*>(input_buffer), static_cast<std::size_t>(offset)))
            return true;
    }
    if (offset == 0 && !input.at_start && !rewind_file(input.file))
        return false;
    input.at_start = false;
    for (; offset < input.size;) {
        const std::int64_t left = input.size - offset;
        const std::size_t want =
            left < std::int64_t{sizeof input_buffer} ? static_cast<std::size_t>(left) : sizeof input_buffer;
        const std::int64_t got = read_some(input.file, input_buffer, want);
        if (got == 0)
            errno = 0;  // no error: the file ends early
        if (got <= 0)
            return false;
        if (!take(static_cast<const std::uint8_t*>(input_buffer), static_cast<std::size_t>(got)))
            return true;
        offset += got;
    }
    return true;
}
