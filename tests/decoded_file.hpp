// A sound file decoded as the program reads it, for the decoder's tests
// on sound written by tools other than this project's encoder.
#pragma once

#include "audio/audio_decoder.hpp"
#include "audio/sound_file.hpp"
#include "files/file_io.hpp"

#include <cstdint>
#include <string>

struct heard {
    decoded_tape tape;
    bool read = false;
    std::string why;
};

inline heard decode_file(const std::string& path) {
    heard result;
    file_identity identity;
    std::int64_t size = -1;
    const os_file file = open_for_reading(path.c_str(), identity, size);
    sound_file sound;
    if (!file || !open_sound(file, sound)) {
        result.why = "cannot open " + path;
        return result;
    }
    const char* why = "";
    result.read = decode_sound(sound, result.tape, why);
    result.why = why;
    return result;
}
