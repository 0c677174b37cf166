// Sound files through libsndfile: WAV (every sample format, and
// WAVE_FORMAT_EXTENSIBLE), FLAC, AIFF, OGG and the rest it knows, read
// through the program's own descriptor.
#include "sound_file.hpp"

#include <sndfile.h>

#include <cerrno>

struct sound_handle {
    SNDFILE* sound = nullptr;
    const os_file* file = nullptr;
    std::int64_t position = 0;  // of the descriptor, as libsndfile sees it
};

void sound_closer::operator()(sound_handle* handle) const {
    if (handle->sound != nullptr)
        sf_close(handle->sound);
    delete handle;
}

namespace {

sf_count_t file_length(void* data) {
    auto* handle = static_cast<sound_handle*>(data);
    const std::int64_t size = measure_size(*handle->file);
    if (size < 0 || !seek_to(*handle->file, handle->position))
        return -1;
    return size;
}

sf_count_t file_seek(sf_count_t offset, int whence, void* data) {
    auto* handle = static_cast<sound_handle*>(data);
    std::int64_t to = offset;
    if (whence == SEEK_CUR)
        to = handle->position + offset;
    else if (whence == SEEK_END) {
        const std::int64_t size = measure_size(*handle->file);
        if (size < 0)
            return -1;
        to = size + offset;
    }
    if (to < 0 || !seek_to(*handle->file, to))
        return -1;
    handle->position = to;
    return to;
}

sf_count_t file_read(void* buffer, sf_count_t count, void* data) {
    auto* handle = static_cast<sound_handle*>(data);
    sf_count_t total = 0;
    while (total < count) {
        const std::int64_t got = read_some(*handle->file, static_cast<char*>(buffer) + total,
                                           static_cast<std::size_t>(count - total));
        if (got <= 0)
            break;
        total += got;
    }
    handle->position += total;
    return total;
}

sf_count_t file_write(const void*, sf_count_t, void*) {
    return 0;
}

sf_count_t file_tell(void* data) {
    return static_cast<sound_handle*>(data)->position;
}

SF_VIRTUAL_IO file_calls = {file_length, file_seek, file_read, file_write, file_tell};

}  // namespace

bool reads_sound() {
    return true;
}

bool open_sound(const os_file& file, sound_file& sound) {
    if (!rewind_file(file)) {
        sound.why = last_error_text();
        return false;
    }
    sound.handle.reset(new sound_handle);
    sound.handle->file = &file;
    SF_INFO info{};
    sound.handle->sound = sf_open_virtual(&file_calls, SFM_READ, &info, sound.handle.get());
    if (sound.handle->sound == nullptr) {
        sound.why = sf_strerror(nullptr);
        sound.handle.reset();
        return false;
    }
    // Samples as floats from -1 to 1, whatever the file holds; integer
    // samples are scaled, not clipped.
    sf_command(sound.handle->sound, SFC_SET_NORM_FLOAT, nullptr, SF_TRUE);
    sound.rate = info.samplerate;
    sound.channels = info.channels;
    sound.frames = info.frames;
    if (sound.rate <= 0 || sound.channels <= 0) {
        sound.why = "its header gives no sample rate or no channel";
        return false;
    }
    return true;
}

std::int64_t read_sound(sound_file& sound, float* samples, std::int64_t frames) {
    const sf_count_t got = sf_readf_float(sound.handle->sound, samples, frames);
    if (got < 0 || (got == 0 && sf_error(sound.handle->sound) != SF_ERR_NO_ERROR)) {
        sound.why = sf_strerror(sound.handle->sound);
        return -1;
    }
    return got;
}

bool rewind_sound(sound_file& sound) {
    return sf_seek(sound.handle->sound, 0, SEEK_SET) == 0;
}
