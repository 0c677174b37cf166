// A tape's sound as a source of tape bytes: told by its content (a sound
// file's header), decoded (audio_decoder.hpp), and written out as the
// monitor writes a tape, so that every mode reads it as it reads a
// recording:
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
#include "files/file_io.hpp"
#include "tape/tape_places.hpp"

#include <cstddef>
#include <cstdint>
#include <vector>

struct sound_tape {
    decoded_tape decoded;
    std::vector<std::uint8_t> bytes;
    tape_places places;                  // when each block was heard, in seconds
    char described[128] = {};            // "audio, 1200 baud, speed +2.4 %, channel 1 of 1"
};

// Whether the first `count` bytes of a file begin a sound file: WAV
// (RIFF, RF64), AIFF, FLAC, Ogg, Sun's .au, Apple's CAF.
bool looks_like_sound(const std::uint8_t* head, std::size_t count);

// Decodes the sound on `file` into `tape`. False, with `why`, where it
// cannot be read or no block is heard in it.
bool tape_from_sound(const os_file& file, sound_tape& tape, const char*& why);

// Lays the blocks heard out as a tape, into `tape.bytes` and its places.
void lay_out_tape(sound_tape& tape);
