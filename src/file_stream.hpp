// The host's buffered file streams, as this program uses them: opened and
// closed by RAII, positioned with 64-bit offsets, read and written one byte
// at a time without per-call locking (the program has one thread).
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>

struct file_closer {
    void operator()(std::FILE* file) const noexcept { std::fclose(file); }
};

using file_ptr = std::unique_ptr<std::FILE, file_closer>;

inline file_ptr open_file(const char* name, const char* mode) {
    return file_ptr(std::fopen(name, mode));
}

// Closes the stream now and says whether everything written to it reached
// the file: a write error seen earlier or one at the final flush both count.
inline bool close_file(file_ptr& file) {
    const bool had_error = std::ferror(file.get()) != 0;
    return std::fclose(file.release()) == 0 && !had_error;
}

// Standard C positions streams with `long`, which is 32 bits on Windows;
// these keep offsets 64 bits wide everywhere.
inline bool seek_to(std::FILE* file, std::int64_t offset, int origin) {
#ifdef _WIN32
    return _fseeki64(file, offset, origin) == 0;
#else
    return fseeko(file, static_cast<off_t>(offset), origin) == 0;
#endif
}

inline std::int64_t position_of(std::FILE* file) {
#ifdef _WIN32
    return _ftelli64(file);
#else
    return ftello(file);
#endif
}

// One byte from the stream's buffer, or EOF at the end of input or on error.
inline int read_byte(std::FILE* file) {
#ifdef _WIN32
    return _getc_nolock(file);
#else
    return getc_unlocked(file);
#endif
}

// One byte into the stream's buffer; a failure shows later in close_file.
inline void write_byte(std::FILE* file, std::uint8_t value) {
#ifdef _WIN32
    _putc_nolock(value, file);
#else
    putc_unlocked(value, file);
#endif
}
