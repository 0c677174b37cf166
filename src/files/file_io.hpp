// The host's files, as this program uses them: descriptors closed by RAII,
// 64-bit sizes, reads and writes of whole buffers, a file's identity, and
// the few path operations that replacing an output needs. Each platform
// has its own file behind this header, chosen by the build:
// file_io_posix.cpp and file_io_windows.cpp; file_io.cpp holds what both
// do alike.
#pragma once

#include "files/file_identity.hpp"

#include <cstddef>
#include <cstdint>

// Closes a descriptor; false where the close failed.
bool close_descriptor(int fd);

// An open file descriptor, closed when it goes unless close_file took it.
class os_file {
public:
    os_file() = default;
    explicit os_file(int fd) : fd_(fd) {}
    ~os_file();
    os_file(os_file&& other) noexcept : fd_(other.release()) {}
    os_file& operator=(os_file&& other) noexcept;
    os_file(const os_file&) = delete;
    os_file& operator=(const os_file&) = delete;

    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }
    int release() {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }

private:
    int fd_ = -1;
};

// A file name that the program puts together, in a fixed space: a name
// longer than the host takes could not be opened anyway.
struct path_name {
    static constexpr std::size_t most = 4096;
    char text[most];
    std::size_t length = 0;
};

// Sets `path` to `count` bytes of `text` followed by `more`; false, with
// errno ENAMETOOLONG, if the name does not fit.
bool set_path(path_name& path, const char* text, std::size_t count, const char* more = "");

// What a name is, without following a last symbolic link.
enum class path_kind { missing, regular, symbolic_link, other, unknown };

struct path_status {
    path_kind kind = path_kind::unknown;
    unsigned mode = 0;        // permission bits
    std::uint64_t owner = 0;  // user and group
    std::uint64_t group = 0;
    file_identity identity;   // of a regular file
};

// The program's name as the usage shows it: as invoked, but on Windows,
// where that is the whole path of the .exe, its base name, which it cuts
// the argument down to.
const char* program_name(char* invoked);

// Whether `c` separates folders in a path: / (and \ and : on Windows).
// In line: names are searched for them a byte at a time.
inline bool is_path_separator(char c) {
#if defined(_WIN32)
    return c == '/' || c == '\\' || c == ':';
#else
    return c == '/';
#endif
}

// Makes a write to a pipe whose reader has gone, or past the file-size
// limit, fail with an error instead of killing the process.
void ignore_write_signals();

// Opens /dev/null on each of descriptors 0, 1 and 2 that is not open, so
// that no file the program opens takes one of their places (and gets its
// messages written into it).
void open_standard_descriptors();

// `count` bytes from the system's random source; false where it has none.
bool random_bytes(void* data, std::size_t count);

// Bits that differ from run to run and, but for calls within one clock
// tick, call to call, where the random source fails: the time, the
// process's number and where its stack lies.
std::uint64_t fallback_bits();

// Whether `file` is a character device (a terminal, /dev/null).
bool is_device(const os_file& file);

// While held, the signals that end a run (interrupt, terminate, hang-up)
// wait: an output rewritten in place is not cut short by one.
void hold_ending_signals(bool hold);

// While `path` is set, a signal that ends the run (interrupt, terminate,
// hang-up) first removes that file, then ends the run as it would have.
// The text must stay in place until it is cleared with nullptr.
void remove_on_ending_signal(const char* path);

// Removes the file that remove_on_ending_signal holds now, where one is
// held: for a run that ends at once by other means (memory run out).
void remove_marked_output();

// Whether `name` stands for one of the process's own descriptors (`-`,
// /dev/stdout, /dev/fd/N, /proc/self/fd/N), and which: written through it,
// the output goes where that descriptor's writes go (into a pipe, appended
// to a log).
bool descriptor_named(const char* name, int& fd);

// A second descriptor for the open file of `fd`.
os_file duplicate_descriptor(int fd);

// Whether the error `error` says that the file system has no room left
// (no space, no free inode, or the quota spent).
bool is_out_of_room(int error);

// Whether `fd` is a terminal.
bool is_terminal(int fd);

// Opens an existing file for reading and tells which file it is, and its
// size where it is a regular file (else -1); a folder counts as not opened.
os_file open_for_reading(const char* name, file_identity& identity, std::int64_t& regular_size);

// Opens standard input for reading, as open_for_reading opens a name.
os_file open_standard_input(file_identity& identity, std::int64_t& regular_size);

// Opens an existing file for writing without emptying it.
os_file open_for_writing(const char* name);

// Opens an existing file for reading and writing at once, and tells it as
// open_for_reading does: an output read to see what it holds is then
// written through the same descriptor, with no second open.
os_file open_for_reading_and_writing(const char* name, file_identity& identity, std::int64_t& regular_size);

// The same for a regular file only, never through a symbolic link: where
// the file at `name` may have been swapped meanwhile, what is opened is
// what is checked.
os_file open_regular_for_writing(const char* name);

// Creates `name` for writing; it must not exist. New files get `mode` less
// the umask.
os_file create_new(const char* name, unsigned mode);

// The size found by seeking to the end, or -1 where the file cannot be
// measured so (a pipe).
std::int64_t measure_size(const os_file& file);

// Puts the file back at its start.
bool rewind_file(const os_file& file);

// Puts the file at `offset`.
bool seek_to(const os_file& file, std::int64_t offset);

// The identity of an open file, or false.
bool identity_of(const os_file& file, file_identity& identity);

// The identity of what descriptor `fd` leads to, told without a second
// descriptor for it, and whether it is a character device (/dev/null, a
// terminal), which keeps nothing written to it. False where `fd` is not
// open.
bool descriptor_identity(int fd, file_identity& identity, bool& keeps_nothing);

// The identity of the file a name leads to, following links. Returns false
// with `missing` set where nothing exists under the name.
bool identity_of(const char* name, file_identity& identity, bool& missing);

// Reads up to `count` bytes; 0 at the end of the file, -1 on an error.
std::int64_t read_some(const os_file& file, void* buffer, std::size_t count);


// Writes all `count` bytes, or returns false.
bool write_all(const os_file& file, const void* data, std::size_t count);

// Empties an open file.
bool truncate_file(const os_file& file);

// Sets the file's times to now, as a write to it would.
bool touch_file(const os_file& file);

// Whether the open regular `file`, emptied, could then take `size` bytes:
// within the file-size limit, and with the room its file system has left
// (counting the blocks the file holds now, freed when it is emptied).
// False, with errno EFBIG or ENOSPC, where it could not; true where that
// cannot be told.
bool has_room_for(const os_file& file, std::uint64_t size);

// Closes now and says whether the close succeeded.
bool close_file(os_file& file);

// What `name` is, without following a last link.
path_status status_of(const char* name);

// What `name` leads to, following every link: regular (a file in a
// folder), missing, or other (anything else, such as a pipe, a device, or
// a file no folder holds any more); unknown where that cannot be told.
path_kind kind_following(const char* name);

// Whether `name` leads to a folder, following links.
bool is_folder(const char* name);

// The same, and in one look the identity of what `name` leads to, as
// identity_of(name) tells it: `known` false where it cannot be told.
bool is_folder(const char* name, file_identity& identity, bool& known);

// The target of the symbolic link `name`, or false.
bool link_target(const char* name, path_name& target);

// Gives `file` the owner, group and permission bits of `status`. The owner
// and group are set where the process may set them; false when the
// permission bits cannot be set.
bool copy_owner_and_mode(const os_file& file, const path_status& status);

// Gives `file` the access control list of the file `from`, where it has
// one (POSIX ACLs, kept as the system.posix_acl_access attribute): the
// list's mask, not the owning group's rights, is what a file's group bits
// then show, so a file given only the bits would widen its group's access.
// Where the list cannot be copied, the group bits are narrowed to what the
// owning group may do. False where neither can be done.
bool copy_access_list(const char* from, const os_file& file, unsigned mode);

// Renames `from` over `to`, replacing it.
bool rename_over(const char* from, const char* to);

bool remove_file(const char* name);

// The last OS error, as text for people.
const char* last_error_text();
