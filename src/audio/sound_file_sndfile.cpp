// Sound files through libsndfile: WAV (every sample format, and
// WAVE_FORMAT_EXTENSIBLE), FLAC, AIFF, OGG and the rest it knows, read
// through the program's own descriptor.
//
// The library is loaded when a sound file is first met, not at every
// start: with the codecs it pulls in it is ten libraries, which would
// double the start of every conversion of a tape.
#include "audio/sound_file.hpp"

#include "common/problems.hpp"
#include "files/threads.hpp"

#include <sndfile.h>

#include <dlfcn.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <vector>

struct sound_handle {
    SNDFILE* sound = nullptr;
    const os_file* file = nullptr;
    std::int64_t position = 0;  // of the descriptor, as libsndfile sees it
    // Samples of 16 bits or fewer are read as such and made floats here:
    // the same values, for a third of the library's work.
    bool narrow = false;
    std::vector<short> read_buffer;
    // The file is read ahead a large piece at a time, where the library
    // asks for a few kilobytes at a time.
    std::vector<char> ahead;
    std::int64_t ahead_from = 0;  // the offset of its first byte
    std::int64_t ahead_size = 0;  // bytes it holds
    // Why a read or a seek of the file failed: the library would take it
    // for the file's end, and the sound after it would be lost unsaid.
    const char* failed = nullptr;
    // The file's size when it was opened: a read that finds the end before
    // it has lost the rest (the file shrank), and says so.
    std::int64_t measured = -1;
    // Or the sound is held in memory: these bytes.
    const std::uint8_t* bytes = nullptr;
    std::int64_t size = 0;
};

// A piece of the file read at once: few calls, and it stays in the cache.
constexpr std::size_t read_ahead = 256 * 1024;

namespace {

// The library's calls this file makes.
struct sndfile_calls {
    void* library = nullptr;
    decltype(&::sf_open_virtual) open_virtual = nullptr;
    decltype(&::sf_close) close = nullptr;
    decltype(&::sf_command) command = nullptr;
    decltype(&::sf_readf_float) readf_float = nullptr;
    decltype(&::sf_readf_short) readf_short = nullptr;
    decltype(&::sf_seek) seek = nullptr;
    decltype(&::sf_strerror) strerror = nullptr;
    decltype(&::sf_error) error = nullptr;
};
sndfile_calls sf;
// Several sounds may be opened at once, one a thread (a merge of
// recordings): the library is loaded by the first of them alone.
once_only sndfile_loading;

// The library keeps the error of an open that failed in one place for
// the whole process: a merge's decoders open their sounds on threads of
// their own, so an open and the look at its error are made one at a time.
std::mutex opening;

template <typename Call>
bool find_call(Call& call, const char* name) {
    call = reinterpret_cast<Call>(dlsym(sf.library, name));
    return call != nullptr;
}

// Loads the library once; false, with `why`, where it cannot be.
bool load_sndfile(const char*& why) {
    static char reason[512];
    run_once(sndfile_loading, [] {
        sf.library = dlopen("libsndfile.so.1", RTLD_NOW | RTLD_LOCAL);
        if (sf.library == nullptr || !find_call(sf.open_virtual, "sf_open_virtual") ||
            !find_call(sf.close, "sf_close") || !find_call(sf.command, "sf_command") ||
            !find_call(sf.readf_float, "sf_readf_float") || !find_call(sf.readf_short, "sf_readf_short") ||
            !find_call(sf.seek, "sf_seek") ||
            !find_call(sf.strerror, "sf_strerror") || !find_call(sf.error, "sf_error")) {
            format_text(reason, sizeof reason, "%s",
                        sf.library == nullptr
                            ? "libsndfile (libsndfile.so.1, Debian's libsndfile1) cannot be loaded to read it"
                            : "libsndfile lacks a call this program makes");
            sf.open_virtual = nullptr;
        }
    });
    why = reason;
    return sf.open_virtual != nullptr;
}

sf_count_t file_length(void* data) {
    auto* handle = static_cast<sound_handle*>(data);
    const std::int64_t size = measure_size(*handle->file);
    if (size < 0)
        handle->failed = last_error_text();
    return size;
}

// Seeks move only where the library reads next; the next read that the
// read-ahead does not hold goes there.
sf_count_t file_seek(sf_count_t offset, int whence, void* data) {
    auto* handle = static_cast<sound_handle*>(data);
    std::int64_t to = offset;
    if (whence == SEEK_CUR)
        to = handle->position + offset;
    else if (whence == SEEK_END) {
        const std::int64_t size = measure_size(*handle->file);
        if (size < 0) {
            handle->failed = last_error_text();
            return -1;
        }
        to = size + offset;
    }
    if (to < 0)
        return -1;
    handle->position = to;
    return to;
}

sf_count_t file_read(void* buffer, sf_count_t count, void* data) {
    auto* handle = static_cast<sound_handle*>(data);
    sf_count_t total = 0;
    while (total < count) {
        const std::int64_t in_ahead = handle->position - handle->ahead_from;
        if (in_ahead >= 0 && in_ahead < handle->ahead_size) {
            const std::int64_t take = std::min<std::int64_t>(handle->ahead_size - in_ahead, count - total);
            std::memcpy(static_cast<char*>(buffer) + total, handle->ahead.data() + in_ahead, static_cast<std::size_t>(take));
            total += take;
            handle->position += take;
            continue;
        }
        // Refill from where the library reads.
        if (handle->ahead.empty())
            handle->ahead.resize(read_ahead);
        handle->ahead_from = handle->position;
        handle->ahead_size = 0;
        if (!seek_to(*handle->file, handle->position)) {
            handle->failed = last_error_text();
            break;
        }
        while (handle->ahead_size < static_cast<std::int64_t>(read_ahead)) {
            const std::int64_t got = read_some(*handle->file, handle->ahead.data() + handle->ahead_size,
                                               read_ahead - static_cast<std::size_t>(handle->ahead_size));
            if (got < 0)
                handle->failed = last_error_text();
            else if (got == 0 && handle->ahead_from + handle->ahead_size < handle->measured)
                handle->failed = "it ends before the size it was measured at";
            if (got <= 0)
                break;
            handle->ahead_size += got;
        }
        if (handle->failed != nullptr)
            break;
        if (handle->ahead_size == 0)
            break;
    }
    return total;
}

sf_count_t file_write(const void*, sf_count_t, void*) {
    return 0;
}

sf_count_t file_tell(void* data) {
    return static_cast<sound_handle*>(data)->position;
}

SF_VIRTUAL_IO file_calls = {file_length, file_seek, file_read, file_write, file_tell};

// The same calls over a sound held in memory.
sf_count_t held_length(void* data) {
    return static_cast<sound_handle*>(data)->size;
}

sf_count_t held_seek(sf_count_t offset, int whence, void* data) {
    auto* handle = static_cast<sound_handle*>(data);
    const std::int64_t from = whence == SEEK_CUR ? handle->position : whence == SEEK_END ? handle->size : 0;
    if ((offset < 0 && offset < -from) || (offset > 0 && offset > INT64_MAX - from))
        return -1;
    handle->position = from + offset;
    return handle->position;
}

sf_count_t held_read(void* buffer, sf_count_t count, void* data) {
    auto* handle = static_cast<sound_handle*>(data);
    if (count <= 0 || handle->position >= handle->size)
        return 0;
    const std::int64_t take = std::min<std::int64_t>(count, handle->size - handle->position);
    std::memcpy(buffer, handle->bytes + handle->position, static_cast<std::size_t>(take));
    handle->position += take;
    return take;
}

SF_VIRTUAL_IO held_calls = {held_length, held_seek, held_read, file_write, file_tell};

// Opens the sound through `calls` on the handle made ready in `sound`.
bool open_through(SF_VIRTUAL_IO& calls, sound_file& sound);

}  // namespace

bool library_knows_sound(const std::uint8_t* head, std::size_t count) {
    const char* why = nullptr;
    if (count == 0 || !load_sndfile(why))
        return false;
    sound_handle handle;
    handle.bytes = head;
    handle.size = static_cast<std::int64_t>(count);
    SF_INFO info{};
    const std::lock_guard<std::mutex> one_at_a_time(opening);
    SNDFILE* const sound = sf.open_virtual(&held_calls, SFM_READ, &info, &handle);
    if (sound != nullptr) {
        sf.close(sound);
        return true;
    }
    // Any failure but "format not recognised" comes of a kind it knows.
    return sf.error(nullptr) != SF_ERR_UNRECOGNISED_FORMAT;
}

void sound_closer::operator()(sound_handle* handle) const {
    if (handle->sound != nullptr)
        sf.close(handle->sound);
    delete handle;
}

bool reads_sound() {
    return true;
}

bool open_sound(const os_file& file, sound_file& sound) {
    if (!load_sndfile(sound.why))
        return false;
    if (!rewind_file(file)) {
        sound.why = last_error_text();
        return false;
    }
    sound.handle.reset(new sound_handle);
    sound.handle->file = &file;
    sound.handle->measured = measure_size(file);
    if (sound.handle->measured < 0) {
        sound.why = last_error_text();
        sound.handle.reset();
        return false;
    }
    return open_through(file_calls, sound);
}

bool open_sound_bytes(const std::uint8_t* data, std::size_t size, sound_file& sound) {
    if (!load_sndfile(sound.why))
        return false;
    sound.handle.reset(new sound_handle);
    sound.handle->bytes = data;
    sound.handle->size = static_cast<std::int64_t>(size);
    return open_through(held_calls, sound);
}

namespace {

bool open_through(SF_VIRTUAL_IO& calls, sound_file& sound) {
    SF_INFO info{};
    {
        const std::lock_guard<std::mutex> one_at_a_time(opening);
        sound.handle->sound = sf.open_virtual(&calls, SFM_READ, &info, sound.handle.get());
        if (sound.handle->sound == nullptr) {
            sound.why = sound.handle->failed != nullptr ? sound.handle->failed : sf.strerror(nullptr);
            sound.handle.reset();
            return false;
        }
    }
    // Samples as floats from -1 to 1, whatever the file holds; integer
    // samples are scaled, not clipped.
    sf.command(sound.handle->sound, SFC_SET_NORM_FLOAT, nullptr, SF_TRUE);
    const int kind = info.format & SF_FORMAT_SUBMASK;
    sound.handle->narrow = kind == SF_FORMAT_PCM_S8 || kind == SF_FORMAT_PCM_U8 || kind == SF_FORMAT_PCM_16;
    sound.rate = info.samplerate;
    sound.channels = info.channels;
    sound.frames = info.frames;
    if (sound.rate <= 0 || sound.channels <= 0) {
        sound.why = "its header gives no sample rate or no channel";
        return false;
    }
    return true;
}

}  // namespace

std::int64_t read_sound(sound_file& sound, float* samples, std::int64_t frames) {
    sound_handle& handle = *sound.handle;
    sf_count_t got = 0;
    if (handle.narrow) {
        const auto count = static_cast<std::size_t>(frames) * static_cast<std::size_t>(sound.channels);
        if (handle.read_buffer.size() < count)
            handle.read_buffer.resize(count);
        got = sf.readf_short(handle.sound, handle.read_buffer.data(), frames);
        // As the library scales them: 8-bit samples come as the high byte.
        const short* const in = handle.read_buffer.data();
        const std::size_t read = got > 0 ? static_cast<std::size_t>(got) * static_cast<std::size_t>(sound.channels) : 0;
        for (std::size_t i = 0; i < read; ++i)
            samples[i] = static_cast<float>(in[i]) * (1.0f / 32768.0f);
    } else {
        got = sf.readf_float(handle.sound, samples, frames);
        // A float file may hold samples that are no number, or huge.
        const std::size_t read = got > 0 ? static_cast<std::size_t>(got) * static_cast<std::size_t>(sound.channels) : 0;
        for (std::size_t i = 0; i < read; ++i) {
            const float x = samples[i];
            samples[i] = x == x ? std::min(sound_loudest, std::max(-sound_loudest, x)) : 0.0f;
        }
    }
    if (handle.failed != nullptr) {
        sound.why = handle.failed;
        return -1;
    }
    if (got < 0 || (got == 0 && sf.error(handle.sound) != SF_ERR_NO_ERROR)) {
        // A file cut short ends inside a frame: where the library had read
        // the whole file when it failed, what it decoded is all there is,
        // as with a WAV cut short. Damage before the end stays an error.
        const std::int64_t whole = handle.bytes != nullptr ? handle.size : handle.measured;
        if (got <= 0 && whole >= 0 && handle.position >= whole)
            return 0;
        sound.why = sf.strerror(handle.sound);
        return -1;
    }
    return got;
}

bool rewind_sound(sound_file& sound) {
    return sf.seek(sound.handle->sound, 0, SEEK_SET) == 0;
}
