// What the host's files do alike on every platform (file_io.hpp).
#include "files/file_io.hpp"

#include <cerrno>
#include <cstring>

os_file::~os_file() {
    if (fd_ >= 0)
        close_descriptor(fd_);
}

os_file& os_file::operator=(os_file&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0)
            close_descriptor(fd_);
        fd_ = other.release();
    }
    return *this;
}

bool close_file(os_file& file) {
    return close_descriptor(file.release());
}

bool set_path(path_name& path, const char* text, std::size_t count, const char* more) {
    const std::size_t more_length = std::strlen(more);
    if (count >= path_name::most || more_length >= path_name::most - count) {
        errno = ENAMETOOLONG;  // the reason a failure that follows gives
        return false;
    }
    if (text != path.text)  // a name extended where it stands stays put
        std::memcpy(path.text, text, count);
    std::memcpy(path.text + count, more, more_length + 1);
    path.length = count + more_length;
    return true;
}

const char* last_error_text() {
    return std::strerror(errno);
}
