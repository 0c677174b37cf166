/*
 * Puts one set of file calls over two hosts, POSIX and the Windows C runtime, with descriptors
 * held in os_file and failure told by return values. measure_size leaves the position at the end,
 * so rewind_file must come before read_some. open_for_writing keeps the old bytes, which lets
 * identity_of compare files before truncate_file drops them. End a written file with close_file,
 * as the destructor ignores what closing returns.
 */
#include "file_io.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>

#ifdef _WIN32
#include <io.h>
#include <windows.h>
#else
#include <csignal>
#include <unistd.h>
#endif

#ifdef _WIN32
// The C runtime's descriptors, under their POSIX names, always binary.
namespace {
// Without _O_BINARY the runtime would write each 0A as 0D 0A and translate line ends on reading;
// _O_NOINHERIT keeps the descriptor from child processes.
constexpr int binary = _O_BINARY | _O_NOINHERIT;
int sys_open(const char* name, int flags, int mode = 0) { return ::_open(name, flags | binary, mode); }
int sys_close(int fd) { return ::_close(fd); }
}  // namespace
#else
namespace {
constexpr int binary = O_CLOEXEC;
// A signal that interrupts open is no failure, so the call is made again. O_NOCTTY keeps a
// terminal opened by name from becoming the controlling one.
int sys_open(const char* name, int flags, int mode = 0) {
    int fd;
    do
        fd = ::open(name, flags | binary | O_NOCTTY, mode);
    while (fd < 0 && errno == EINTR);
    return fd;
}
// Not repeated on EINTR as open is: Linux has already freed the descriptor by then, and a second
// close could hit one since reused.
int sys_close(int fd) { return ::close(fd); }
}  // namespace
#endif

os_file::~os_file() {
    if (fd_ >= 0)
        sys_close(fd_);
}

os_file& os_file::operator=(os_file&& other) noexcept {
    // Assigned to itself, the object would close its descriptor and then go on holding the closed
    // number.
    if (this != &other) {
        if (fd_ >= 0)
            sys_close(fd_);
        fd_ = other.release();
    }
    return *this;
}

// Both signals end the process by default. Ignored, they leave write to fail with EPIPE or EFBIG,
// and write_all returns false.
void ignore_write_signals() {
#ifndef _WIN32
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN);
#endif
}

os_file open_for_reading(const char* name, file_identity& identity) {
    os_file file(sys_open(name, O_RDONLY));
    if (!file)
        return file;
#ifdef _WIN32
    struct _stat64 status;
    if (_fstat64(file.get(), &status) != 0 || (status.st_mode & _S_IFDIR) != 0)
        return os_file();
    // A pipe has no identity, and is refused when it is measured; a file on
    // disk without one could not be told from the output.
    identity = {};
    if (!identity_of(file, identity) &&
        GetFileType(reinterpret_cast<HANDLE>(_get_osfhandle(file.get()))) == FILE_TYPE_DISK)
        return os_file();
#else
    struct stat status;
    if (fstat(file.get(), &status) != 0)
        return os_file();
    // A folder can be opened for reading, so it is refused here, with errno set for
    // last_error_text.
    if (S_ISDIR(status.st_mode)) {
        errno = EISDIR;
        return os_file();
    }
    identity = {static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino)};
#endif
    return file;
}

os_file open_for_writing(const char* name) {
    return os_file(sys_open(name, O_WRONLY));
}

// Joins text and more into path, or returns false with path untouched. count is compared first so
// that most - count can't wrap below zero. If most were 100, a count of 90 would leave 10: a more
// of 9 fits with its ending 00, one of 10 is refused.
bool set_path(path_name& path, const char* text, std::size_t count, const char* more) {
    const std::size_t more_length = std::strlen(more);
    if (count >= path_name::most || more_length >= path_name::most - count)
        return false;
    if (text != path.text)  // a name extended where it stands stays put
        std::memcpy(path.text, text, count);
    std::memcpy(path.text + count, more, more_length + 1);
    path.length = count + more_length;
    return true;
}

// O_EXCL makes the call fail where the name exists, so no file already there is opened or changed.
os_file create_new(const char* name, unsigned mode) {
    return os_file(sys_open(name, O_WRONLY | O_CREAT | O_EXCL, static_cast<int>(mode)));
}

std::int64_t measure_size(const os_file& file) {
#ifdef _WIN32
    // A pipe seeks without complaint on Windows, and measures as empty.
    if (GetFileType(reinterpret_cast<HANDLE>(_get_osfhandle(file.get()))) != FILE_TYPE_DISK)
        return -1;
    const std::int64_t size = _lseeki64(file.get(), 0, SEEK_END);
    return size < 0 ? -1 : size;
#else
    const off_t size = lseek(file.get(), 0, SEEK_END);
    return size < 0 ? -1 : static_cast<std::int64_t>(size);
#endif
}

bool rewind_file(const os_file& file) {
#ifdef _WIN32
    return _lseeki64(file.get(), 0, SEEK_SET) == 0;
#else
    return lseek(file.get(), 0, SEEK_SET) == 0;
#endif
}

#ifdef _WIN32
namespace {
// Windows gives no file numbers through stat; the volume's serial number
// and the file's index are its identity.
bool identity_of_handle(HANDLE handle, file_identity& identity) {
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(handle, &info))
        return false;
    identity.device = info.dwVolumeSerialNumber;
    // Widened before the shift, since shifting a 32-bit value by 32 is undefined. High 1 and low 5
    // give 4294967301.
    identity.number = (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow;
    return true;
}
}  // namespace

bool identity_of(const os_file& file, file_identity& identity) {
    return identity_of_handle(reinterpret_cast<HANDLE>(_get_osfhandle(file.get())), identity);
}

bool identity_of(const char* name, file_identity& identity, bool& missing) {
    missing = false;
    // Access 0 asks for attributes only, and sharing everything avoids refusing other users of the
    // file. FILE_FLAG_BACKUP_SEMANTICS is what lets a folder be opened.
    HANDLE handle = CreateFileA(name, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        missing = error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
        return false;
    }
    // A device or a pipe is no file on a disk, and so is not the input,
    // which is measured: it stands apart from every file.
    bool known = true;
    if (GetFileType(handle) != FILE_TYPE_DISK)
        identity = {~std::uint64_t{0}, ~std::uint64_t{0}};
    else
        known = identity_of_handle(handle, identity);
    CloseHandle(handle);
    return known;
}
#else
bool identity_of(const os_file& file, file_identity& identity) {
    struct stat status;
    if (fstat(file.get(), &status) != 0)
        return false;
    identity = {static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino)};
    return true;
}

bool identity_of(const char* name, file_identity& identity, bool& missing) {
    struct stat status;
    missing = false;
    // stat follows symbolic links, so a link has the identity of what it leads to, and one that
    // leads nowhere counts as missing. Other failures return false with missing unset.
    if (stat(name, &status) != 0) {
        // ENOTDIR means a part of the path is a file: nothing is there either.
        missing = errno == ENOENT || errno == ENOTDIR;
        return false;
    }
    identity = {static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino)};
    return true;
}
#endif

// Returns 0 at the end of the file and a negative number on failure. It may give fewer bytes than
// count, so filling a buffer takes a loop.
std::int64_t read_some(const os_file& file, void* buffer, std::size_t count) {
#ifdef _WIN32
    return _read(file.get(), buffer, static_cast<unsigned>(count));
#else
    ssize_t got;
    do
        got = ::read(file.get(), buffer, count);
    while (got < 0 && errno == EINTR);
    return got;
#endif
}

// One write may take only part: of 1000 bytes, 600 taken leave next 600 further on and 400 to go.
// A count of 0 succeeds without a call.
bool write_all(const os_file& file, const void* data, std::size_t count) {
    const char* next = static_cast<const char*>(data);
    while (count > 0) {
#ifdef _WIN32
        const int wrote = _write(file.get(), next, static_cast<unsigned>(count));
#else
        const ssize_t wrote = ::write(file.get(), next, count);
        if (wrote < 0 && errno == EINTR)
            continue;
#endif
        // A 0 counts as failure too, since going on with nothing taken could loop forever.
        if (wrote <= 0)
            return false;
        next += wrote;
        count -= static_cast<std::size_t>(wrote);
    }
    return true;
}

bool truncate_file(const os_file& file) {
#ifdef _WIN32
    return _chsize_s(file.get(), 0) == 0;
#else
    return ftruncate(file.get(), 0) == 0;
#endif
}

bool close_file(os_file& file) {
    // Released first, so that the destructor does not close the same number again, even when this
    // close fails.
    return sys_close(file.release()) == 0;
}

path_status status_of(const char* name) {
    path_status result;
#ifdef _WIN32
    struct _stat64 status;
    if (_stat64(name, &status) != 0) {
        const bool missing = errno == ENOENT;
        // A device such as NUL has no status, but can be opened.
        HANDLE handle = CreateFileA(name, 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
        if (handle != INVALID_HANDLE_VALUE) {
            result.kind = GetFileType(handle) == FILE_TYPE_DISK ? path_kind::unknown : path_kind::other;
            CloseHandle(handle);
        } else if (missing) {
            result.kind = path_kind::missing;
        }
        return result;
    }
    result.kind = (status.st_mode & _S_IFREG) != 0 ? path_kind::regular : path_kind::other;
    result.mode = status.st_mode & 0777;
#else
    struct stat status;
    // lstat, unlike the stat in identity_of, reports a symbolic link itself, and link_target can
    // then tell where it leads. Failures other than ENOENT leave kind at its starting value.
    if (lstat(name, &status) != 0) {
        if (errno == ENOENT)
            result.kind = path_kind::missing;
        return result;
    }
    result.kind = S_ISREG(status.st_mode)   ? path_kind::regular
                  : S_ISLNK(status.st_mode) ? path_kind::symbolic_link
                                            : path_kind::other;
    result.mode = status.st_mode & 07777;
    result.owner = status.st_uid;
    result.group = status.st_gid;
#endif
    return result;
}

bool is_folder(const char* name) {
#ifdef _WIN32
    struct _stat64 status;
    return _stat64(name, &status) == 0 && (status.st_mode & _S_IFDIR) != 0;
#else
    struct stat status;
    return stat(name, &status) == 0 && S_ISDIR(status.st_mode);
#endif
}

bool link_target(const char* name, path_name& target) {
#ifdef _WIN32
    (void)name;
    (void)target;
    return false;
#else
    // readlink adds no ending 00 and cuts a long target without saying so. A length equal to most
    // may thus be a cut name and is refused; a shorter one leaves room for the 00.
    const ssize_t length = readlink(name, target.text, path_name::most);
    if (length < 0 || static_cast<std::size_t>(length) >= path_name::most)
        return false;
    target.text[length] = '\0';
    target.length = static_cast<std::size_t>(length);
    return true;
#endif
}

bool copy_owner_and_mode(const os_file& file, const path_status& status) {
#ifdef _WIN32
    (void)file;
    (void)status;
    return true;
#else
    // Owner first: changing it clears the set-user-ID and set-group-ID bits.
    // Where the owner may not be set, the group may still be one of ours;
    // where neither may, the file stays the process's own.
    if (fchown(file.get(), static_cast<uid_t>(status.owner), static_cast<gid_t>(status.group)) != 0 &&
        fchown(file.get(), static_cast<uid_t>(-1), static_cast<gid_t>(status.group)) != 0)
        return fchmod(file.get(), static_cast<mode_t>(status.mode)) == 0;
    return fchmod(file.get(), static_cast<mode_t>(status.mode)) == 0;
#endif
}

// Replaces what stands at to. Neither call copies, so both names must be on one file system or
// volume.
bool rename_over(const char* from, const char* to) {
#ifdef _WIN32
    return MoveFileExA(from, to, MOVEFILE_REPLACE_EXISTING) != 0;
#else
    return std::rename(from, to) == 0;
#endif
}

bool remove_file(const char* name) {
#ifdef _WIN32
    return _unlink(name) == 0;
#else
    return ::unlink(name) == 0;
#endif
}

const char* last_error_text() {
    return std::strerror(errno);
}
