// A build without a sound library: sound files are told apart, never read.
#include "audio/sound_file.hpp"

// Both opens fail with a fixed reason in `sound.why` and make no handle; the empty struct is
// defined so that the closer deletes a complete type.
struct sound_handle {};

void sound_closer::operator()(sound_handle* handle) const {
    delete handle;
}

bool reads_sound() {
    return false;
}

bool library_knows_sound(const std::uint8_t*, std::size_t) {
    return false;
}

bool open_sound(const os_file&, sound_file& sound) {
    sound.why = "this build reads no audio";
    return false;
}

bool open_sound_bytes(const std::uint8_t*, std::size_t, sound_file& sound) {
    sound.why = "this build reads no audio";
    return false;
}

std::int64_t read_sound(sound_file& sound, float*, std::int64_t) {
    sound.why = "this build reads no audio";
    // An error, not 0, which would pass for the end of the sound.
    return -1;
}

bool rewind_sound(sound_file&) {
    return false;
}
