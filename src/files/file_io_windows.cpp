// The host's files on Windows (file_io.hpp): the C runtime's descriptors,
// always binary, and the Win32 calls where the runtime says too little.
#define _CRT_RAND_S  // rand_s, from the system's random source
#include "files/file_io.hpp"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <fcntl.h>
#include <io.h>
#include <process.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/utime.h>
#include <windows.h>

namespace {

constexpr int binary = _O_BINARY | _O_NOINHERIT;

int sys_open(const char* name, int flags, int mode = 0) {
    return ::_open(name, flags | binary, mode);
}

HANDLE handle_of(const os_file& file) {
    return reinterpret_cast<HANDLE>(_get_osfhandle(file.get()));
}

// Windows gives no file numbers through stat; the volume's serial number
// and the file's index are its identity.
bool identity_of_handle(HANDLE handle, file_identity& identity) {
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(handle, &info))
        return false;
    identity.device = info.dwVolumeSerialNumber;
    identity.number = (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow;
    return true;
}

}  // namespace

bool close_descriptor(int fd) {
    return ::_close(fd) == 0;
}

void ignore_write_signals() {}

void open_standard_descriptors() {
    // Each of the C runtime's standard descriptors without a handle gets NUL.
    for (int fd = 0; fd <= 2; ++fd)
        if (_get_osfhandle(fd) == -1 || _get_osfhandle(fd) == -2)
            _open("NUL", _O_RDWR | _O_BINARY);
}

std::uint64_t fallback_bits() {
    LARGE_INTEGER counter{};
    QueryPerformanceCounter(&counter);
    std::uint64_t bits = static_cast<std::uint64_t>(counter.QuadPart) ^ static_cast<std::uint64_t>(_getpid()) << 40;
    bits ^= reinterpret_cast<std::uintptr_t>(&counter);
    return bits;
}

bool is_device(const os_file& file) {
    return GetFileType(reinterpret_cast<HANDLE>(_get_osfhandle(file.get()))) == FILE_TYPE_CHAR;
}

void hold_ending_signals(bool) {
    // A console's Ctrl+C ends the process with no handler of this
    // program's: nothing to hold.
}

bool random_bytes(void* data, std::size_t count) {
    auto* out = static_cast<unsigned char*>(data);
    for (std::size_t i = 0; i < count; ++i) {
        unsigned int value = 0;
        if (rand_s(&value) != 0)
            return false;
        out[i] = static_cast<unsigned char>(value);
    }
    return true;
}

namespace {
// The file that remove_marked_output removes. It is the process's, not a
// run's: the handler that removes it (memory run out) is given nothing,
// and may run on any thread, so it is found here, in an atomic.
std::atomic<const char*> marked_output{nullptr};
}  // namespace

void remove_on_ending_signal(const char* path) {
    // Windows ends a console program without running its handlers here; the
    // file is kept for a run that ends by other means.
    marked_output.store(path);
}

void remove_marked_output() {
    const char* const path = marked_output.load();
    if (path != nullptr)
        _unlink(path);
}

bool descriptor_named(const char* name, int& fd) {
    if (name[0] == '-' && name[1] == '\0') {
        fd = 1;
        return true;
    }
    return false;
}

os_file duplicate_descriptor(int fd) {
    return os_file(_dup(fd));
}

bool is_out_of_room(int error) {
    return error == ENOSPC;
}

bool is_terminal(int fd) {
    // _isatty holds for every character device, NUL too: a console is what
    // has a console mode.
    if (_isatty(fd) == 0)
        return false;
    DWORD mode = 0;
    return GetConsoleMode(reinterpret_cast<HANDLE>(_get_osfhandle(fd)), &mode) != 0;
}

// The C runtime expands wildcards in the arguments, as a Linux shell
// would: cmd.exe and PowerShell leave that to the program.
extern "C" {
int _dowildcard = -1;
}

const char* program_name(char* invoked) {
    // The base name lies in the argument itself, its .exe cut off there.
    char* base = invoked;
    for (char* c = invoked; *c != '\0'; ++c)
        if (is_path_separator(*c))
            base = c + 1;
    const std::size_t length = std::strlen(base);
    if (length > 4 && _stricmp(base + length - 4, ".exe") == 0)
        base[length - 4] = '\0';
    return base;
}

namespace {
os_file described(os_file file, file_identity& identity, std::int64_t& regular_size);
}  // namespace

os_file open_for_reading(const char* name, file_identity& identity, std::int64_t& regular_size) {
    // A folder cannot be opened here, which would say only "Permission
    // denied": it is told as a folder, as elsewhere.
    struct _stat64 folder;
    if (_stat64(name, &folder) == 0 && (folder.st_mode & _S_IFDIR) != 0) {
        errno = EISDIR;
        return os_file();
    }
    return described(os_file(sys_open(name, O_RDONLY)), identity, regular_size);
}

os_file open_standard_input(file_identity& identity, std::int64_t& regular_size) {
    // Standard input starts in text mode, which would drop the CR of every
    // CR LF and end the stream at the first byte 1A: read as it is.
    os_file file(_dup(0));
    if (file && _setmode(file.get(), _O_BINARY) == -1)
        return os_file();
    return described(std::move(file), identity, regular_size);
}

namespace {

os_file described(os_file file, file_identity& identity, std::int64_t& regular_size) {
    if (!file)
        return file;
    struct _stat64 status;
    if (_fstat64(file.get(), &status) != 0 || (status.st_mode & _S_IFDIR) != 0)
        return os_file();
    // A pipe has no identity, and is refused when it is measured; a file on
    // disk without one could not be told from the output.
    identity = {};
    const bool on_disk = GetFileType(handle_of(file)) == FILE_TYPE_DISK;
    if (!identity_of(file, identity) && on_disk)
        return os_file();
    regular_size = on_disk && (status.st_mode & _S_IFREG) != 0 ? static_cast<std::int64_t>(status.st_size) : -1;
    return file;
}

}  // namespace

os_file open_for_writing(const char* name) {
    return os_file(sys_open(name, O_WRONLY));
}

os_file open_for_reading_and_writing(const char* name, file_identity& identity, std::int64_t& regular_size) {
    return described(os_file(sys_open(name, O_RDWR)), identity, regular_size);
}

os_file open_regular_for_writing(const char* name) {
    os_file file = open_for_writing(name);
    if (file && GetFileType(handle_of(file)) != FILE_TYPE_DISK) {
        errno = EINVAL;
        return os_file();
    }
    return file;
}

os_file create_new(const char* name, unsigned mode) {
    return os_file(sys_open(name, O_WRONLY | O_CREAT | O_EXCL, static_cast<int>(mode)));
}

std::int64_t measure_size(const os_file& file) {
    // A pipe seeks without complaint on Windows, and measures as empty.
    if (GetFileType(handle_of(file)) != FILE_TYPE_DISK)
        return -1;
    const std::int64_t size = _lseeki64(file.get(), 0, SEEK_END);
    return size < 0 ? -1 : size;
}

bool rewind_file(const os_file& file) {
    return _lseeki64(file.get(), 0, SEEK_SET) == 0;
}

bool seek_to(const os_file& file, std::int64_t offset) {
    return _lseeki64(file.get(), offset, SEEK_SET) == offset;
}

bool identity_of(const os_file& file, file_identity& identity) {
    return identity_of_handle(handle_of(file), identity);
}

bool descriptor_identity(int fd, file_identity& identity, bool& keeps_nothing) {
    const os_file file = duplicate_descriptor(fd);
    if (!file)
        return false;
    keeps_nothing = is_device(file);
    identity = {};
    return keeps_nothing || identity_of(file, identity);
}

bool identity_of(const char* name, file_identity& identity, bool& missing) {
    missing = false;
    HANDLE handle = CreateFileA(name, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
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

std::int64_t read_some(const os_file& file, void* buffer, std::size_t count) {
    return _read(file.get(), buffer, static_cast<unsigned>(count));
}

bool write_all(const os_file& file, const void* data, std::size_t count) {
    const char* next = static_cast<const char*>(data);
    while (count > 0) {
        const int wrote = _write(file.get(), next, static_cast<unsigned>(count));
        if (wrote <= 0)
            return false;
        next += wrote;
        count -= static_cast<std::size_t>(wrote);
    }
    return true;
}

bool truncate_file(const os_file& file) {
    return _chsize_s(file.get(), 0) == 0;
}

bool touch_file(const os_file& file) {
    return _futime(file.get(), nullptr) == 0;
}

bool has_room_for(const os_file&, std::uint64_t) {
    // No file-size limit here, and a full disk shows on the write: the
    // write in place is then told as failed.
    return true;
}

path_status status_of(const char* name) {
    path_status result;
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
    bool missing = false;
    if (result.kind == path_kind::regular && !identity_of(name, result.identity, missing))
        result.kind = path_kind::unknown;
    return result;
}

path_kind kind_following(const char* name) {
    return status_of(name).kind;
}

bool is_folder(const char* name) {
    struct _stat64 status;
    return _stat64(name, &status) == 0 && (status.st_mode & _S_IFDIR) != 0;
}

bool is_folder(const char* name, file_identity& identity, bool& known) {
    bool missing = false;
    known = identity_of(name, identity, missing);
    return is_folder(name);
}

bool link_target(const char*, path_name&) {
    return false;  // links are not followed here
}

bool copy_owner_and_mode(const os_file&, const path_status&) {
    return true;  // no POSIX owners or modes to keep
}

bool copy_access_list(const char*, const os_file&, unsigned) {
    return true;  // the replaced file's security is not copied here
}

bool rename_over(const char* from, const char* to) {
    return MoveFileExA(from, to, MOVEFILE_REPLACE_EXISTING) != 0;
}

bool remove_file(const char* name) {
    return _unlink(name) == 0;
}
