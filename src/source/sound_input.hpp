// A recording that is a tape's sound: told by its content (a sound file's
// header), decoded (audio/audio_decoder.hpp), and written out as the
// monitor writes a tape, so that every mode reads it as it reads a
// recording, by its blocks; a place in it is shown in seconds. A sound in
// a file is read from its descriptor, one on a stream from the bytes
// held:
//
//   per save: CSAVE's prefix and name where they were heard, 256 nulls,
//   then each block heard: 00 FF FF FF FF, its header, its data, its data
//   checksum, 10 nulls
//
// Of each block, the copy whose checksums hold where one was heard (and
// trusted), else the best copy heard, with its checksums as heard; a copy
// cut short is filled out with 00 and a checksum that fails.
#pragma once

#include "audio/audio_decoder.hpp"
#include "source/recording_input.hpp"
#include "tape/tape_places.hpp"

#include <cstddef>
#include <cstdint>
#include <vector>

struct sound_tape {
    decoded_tape decoded;
    std::vector<std::uint8_t> bytes;
    tape_places places;                  // when each block was heard, in seconds
};

// Whether the first `count` bytes of a file begin a sound file: WAV
// (RIFF, RF64), AIFF, FLAC, Ogg, Sun's .au, Apple's CAF.
bool looks_like_sound(const std::uint8_t* head, std::size_t count);

// Lays the blocks heard out as a tape, into `tape.bytes` and its places.
void lay_out_tape(sound_tape& tape);

// Decodes the sound that `input` opened (from its file, or from the bytes
// held of a stream) into the tape it holds. cannot_decode, with the
// reason, where it cannot be read or no block is heard in it.
input_result decode_sound_input(recording_input& input);
