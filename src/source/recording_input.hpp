// A recording as every mode reads it, whatever it came from: one value
// that holds its tape bytes, how they are to be read, what they are for a
// person, the notes of its source, and how a place in it is shown.
//
// The bytes are read forward from a regular file a piece at a time, or
// held whole in memory: a stream read to its end, or the tape that a sound
// or a dump was turned into (source/open_recording.hpp tells which kind a
// recording is, and each kind has its unit beside it). A mode never asks
// where the bytes came from.
//
// Each recording owns all it holds: two may be open at once.
#pragma once

#include "audio/audio_decoder.hpp"
#include "common/problems.hpp"
#include "files/file_io.hpp"
#include "tape/tape_places.hpp"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

// How the tape bytes are to be read: by the fixed layout CSAVE writes, or
// only by their blocks, as --scan reads them (a sound's or a dump's tape,
// whose layout is the one it was made into, not the recording's).
enum class tape_layout { fixed, by_blocks };

// How a place in the recording is shown to people: its byte offset, or
// the place in its source that the tape bytes were made from (seconds
// into a sound, the line of a dump).
enum class offset_unit { bytes, source_places };

struct recording_input {
    os_file file;
    file_identity identity;
    std::int64_t size = 0;  // of the tape bytes

    // Read forward from the file, this buffer at a time. The file's first
    // piece, read when it was opened to tell what it is, waits in it to
    // be handed on by the first read. (Left as it is when the recording
    // is made: a batch opens one recording after another.)
    static constexpr std::size_t piece_bytes = 16384;
    std::uint8_t piece[piece_bytes];
    std::size_t pending = 0;
    bool at_start = false;  // still where it was opened: no rewind is needed

    // Or held whole: a stream's bytes, or the tape made from a sound or a
    // dump. `held` points into one of them, or is nullptr.
    std::unique_ptr<std::uint8_t[]> stream;
    std::vector<std::uint8_t> made;
    const std::uint8_t* held = nullptr;

    tape_layout layout = tape_layout::fixed;
    // What the source was, for a person ("audio, 1200 baud, speed +2.4 %,
    // channel 1 of 1"), or empty for a tape image.
    char described[128] = {};
    // What the source found wrong in itself, beside what its blocks show
    // (a dump's line whose check byte fails), where it found anything to
    // say: source_notes() reads it.
    std::unique_ptr<problem_list> noted;
    offset_unit offsets = offset_unit::bytes;
    tape_places places;  // where the tape bytes stand in the source
    // Of a sound, the blocks as the decoder heard them, each told good,
    // bad or refused, and when (for a label track, and a merge that weighs
    // one recording's copy against another's); no block for the rest.
    decoded_tape heard;

    // Why it could not be opened, decoded or read.
    const char* why = "";
};

// How opening a recording ended.
enum class input_result { done, cannot_open, cannot_read, too_large, cannot_decode };

// The most of a stream that is held, and of a dump or a sound that is read
// whole: far more than any tape.
constexpr std::int64_t most_stream_bytes = std::int64_t{64} << 20;

// Marks the recording as held whole in `bytes` (kept in the recording,
// its tape bytes from now on).
inline void hold_made_bytes(recording_input& input, std::vector<std::uint8_t>&& bytes) {
    static constexpr std::uint8_t nothing = 0;  // where an empty tape is held
    input.made = std::move(bytes);
    input.held = input.made.empty() ? &nothing : input.made.data();
    input.size = static_cast<std::int64_t>(input.made.size());
}

// What the source found wrong in itself: its notes, or an empty list.
const problem_list& source_notes(const recording_input& input);

// How the place at `offset` of the tape bytes is shown: "offset 1234", or
// in a sound, "12.3 s".
struct shown_place {
    char text[48];
};
shown_place shown_offset(const recording_input& input, std::int64_t offset);

// Why read_recording failed, for people: the system's reason, or that the
// recording ended before its measured size.
inline const char* read_failure_text(const recording_input& input) {
    return input.why;
}

// Reads the recording from its start, handing each piece to `take(data,
// count)`, which returns false to stop early. False, with the reason in
// `input.why`, if the input cannot be rewound, fails, or ends short of its
// measured size.
template <typename Take>
bool read_recording(recording_input& input, Take&& take) {
    if (input.held != nullptr) {
        if (input.size > 0)
            take(input.held, static_cast<std::size_t>(input.size));
        return true;
    }
    std::int64_t offset = 0;
    std::uint8_t* const piece = input.piece;
    if (input.at_start && input.pending > 0) {
        offset = static_cast<std::int64_t>(input.pending);
        input.pending = 0;
        input.at_start = false;
        if (!take(static_cast<const std::uint8_t*>(piece), static_cast<std::size_t>(offset)))
            return true;
    }
    if (offset == 0 && !input.at_start && !rewind_file(input.file)) {
        input.why = last_error_text();
        return false;
    }
    input.at_start = false;
    for (; offset < input.size;) {
        const std::int64_t left = input.size - offset;
        const std::size_t want = left < std::int64_t{recording_input::piece_bytes} ? static_cast<std::size_t>(left)
                                                                                     : recording_input::piece_bytes;
        const std::int64_t got = read_some(input.file, piece, want);
        if (got <= 0) {
            input.why = got < 0 ? last_error_text() : "it ends before the size it was measured at";
            return false;
        }
        if (!take(static_cast<const std::uint8_t*>(piece), static_cast<std::size_t>(got)))
            return true;
        offset += got;
    }
    return true;
}
