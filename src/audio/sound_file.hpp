// The first stage of reading a tape's sound: the samples of a sound file,
// a piece at a time, as floats from -1 to 1 with the channels interleaved.
// The file is read from an open descriptor, so that what was opened (and
// compared with the output) is what is decoded. A build without a sound
// library tells a sound file apart all the same, and says it cannot read
// it.
#pragma once

#include "files/file_io.hpp"

#include <cstddef>
#include <cstdint>
#include <memory>

struct sound_handle;
struct sound_closer {
    void operator()(sound_handle* handle) const;
};

struct sound_file {
    std::unique_ptr<sound_handle, sound_closer> handle;
    int rate = 0;              // frames a second
    int channels = 0;
    std::int64_t frames = -1;  // as the header says, or -1 where it does not
    const char* why = "";      // why it could not be opened or read
};

// Whether this build reads sound files at all.
bool reads_sound();

// Whether the sound library takes the `count` bytes a file begins with for
// a sound file of a kind it knows: it opens them, or it knows the kind but
// finds the header cut short or malformed. False in a build without one.
bool library_knows_sound(const std::uint8_t* head, std::size_t count);

// Opens the sound file on `file`, from its start. False, with `sound.why`
// set, where it cannot be read as sound.
bool open_sound(const os_file& file, sound_file& sound);

// Opens the sound file held in memory: `size` bytes at `data`, which stay
// in place until the sound is closed (a sound read from a stream). False,
// with `sound.why` set, where it cannot be read as sound.
bool open_sound_bytes(const std::uint8_t* data, std::size_t size, sound_file& sound);

// The loudest sample read as it is. A float file's samples beyond it are
// cut to it, and one that is no number is read as silence: one such
// sample would stay in a decoder's filters and running peaks for the rest
// of the sound.
constexpr float sound_loudest = 8.0f;

// Reads up to `frames` frames into `samples` (frames x channels floats,
// each within sound_loudest of 0); the number read, 0 at the end, -1 on an
// error (`sound.why` says which).
std::int64_t read_sound(sound_file& sound, float* samples, std::int64_t frames);

// Back to the first frame, for another pass over the sound.
bool rewind_sound(sound_file& sound);
