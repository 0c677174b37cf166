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

#include "audio_decoder.hpp"
#include "file_io.hpp"

#include <cstddef>
#include <cstdint>
#include <vector>

// Where each block stands in the tape bytes, and when it was heard.
struct heard_place {
    std::int64_t offset = 0;  // of its first byte in the tape bytes
    double seconds = 0;       // into the sound
};

// A block that a save's numbers say was there, and that was not heard.
struct unheard_block {
    std::uint32_t number = 0;
    std::uint32_t address = 0;
    double seconds = 0;       // about when it would have been heard
};

struct sound_tape {
    decoded_tape decoded;
    std::vector<std::uint8_t> bytes;
    std::vector<heard_place> places;     // in order of offset
    std::vector<unheard_block> unheard;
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

// When the byte at `offset` of the tape bytes was heard: the time of the
// block it belongs to, or of the next block where it comes before one.
double seconds_of(const sound_tape& tape, std::int64_t offset);
