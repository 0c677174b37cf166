// The host's files on POSIX systems (file_io.hpp).
#include "files/file_io.hpp"

#include <atomic>
#include <memory>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <initializer_list>
#include <sys/random.h>
#if defined(__linux__)
#include <linux/loop.h>
#endif
#include <sys/ioctl.h>
#include <termios.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <sys/types.h>
#include <time.h>
#include <unistd.h>

namespace {

int sys_open(const char* name, int flags, int mode = 0) {
    int fd;
    do
        fd = ::open(name, flags | O_CLOEXEC | O_NOCTTY, mode);
    while (fd < 0 && errno == EINTR);
    return fd;
}

// A device is the same device through any node that reaches it: its
// identity is its device number, apart from every file's.
constexpr std::uint64_t device_node = ~std::uint64_t{0};

file_identity identity_in(const struct stat& status) {
    if (S_ISBLK(status.st_mode) || S_ISCHR(status.st_mode))
        return {device_node - (S_ISBLK(status.st_mode) ? 1 : 0), static_cast<std::uint64_t>(status.st_rdev), 0, 0};
    return {static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino), 0, 0};
}

#if defined(__linux__)
// A small file of /sys, read whole as text; false where it cannot be.
bool read_sys_text(const char* name, char* text, std::size_t size) {
    const int fd = sys_open(name, O_RDONLY);
    if (fd < 0)
        return false;
    const ssize_t got = ::read(fd, text, size - 1);
    ::close(fd);
    if (got <= 0)
        return false;
    std::size_t length = static_cast<std::size_t>(got);
    while (length > 0 && (text[length - 1] == '\n' || text[length - 1] == ' '))
        --length;
    text[length] = '\0';
    return true;
}

bool read_sys_number(const char* name, std::uint64_t& value) {
    char text[32];
    if (!read_sys_text(name, text, sizeof text) || text[0] == '\0')
        return false;
    value = 0;
    for (const char* digit = text; *digit != '\0'; ++digit) {
        if (*digit < '0' || *digit > '9' || value > (~std::uint64_t{0} - 9) / 10)
            return false;
        value = value * 10 + static_cast<std::uint64_t>(*digit - '0');
    }
    return true;
}

// Stacks of loop devices deeper than this are not followed further.
constexpr int deepest_stack = 16;

// Where the bytes of the block device `fd` (of status `status`) lie:
// through each loop device to its backing file, its offset and size, and
// from a partition to its whole disk, by the ranges /sys gives. The base
// and window found go into `identity`.
void find_base(int fd, const struct stat& status, file_identity& identity, int depth) {
    if (!S_ISBLK(status.st_mode) || depth > deepest_stack)
        return;
    const unsigned major_number = major(status.st_rdev), minor_number = minor(status.st_rdev);
    char name[128];
    struct loop_info64 info {};
    if (fd >= 0 && syscall(SYS_ioctl, fd, LOOP_GET_STATUS64, &info) == 0) {
        narrow_to(identity, info.lo_offset, info.lo_sizelimit);
        identity.base_device = info.lo_device;
        identity.base_number = info.lo_inode;
        // The backing file by its name, where that name still leads to
        // it: followed on where it is a device itself.
        char backing[4096];
        std::snprintf(name, sizeof name, "/sys/dev/block/%u:%u/loop/backing_file", major_number, minor_number);
        if (!read_sys_text(name, backing, sizeof backing))
            return;
        const int under = sys_open(backing, O_RDONLY | O_NONBLOCK);
        if (under < 0)
            return;
        struct stat under_status;
        if (fstat(under, &under_status) == 0 && static_cast<std::uint64_t>(under_status.st_dev) == info.lo_device &&
            static_cast<std::uint64_t>(under_status.st_ino) == info.lo_inode && S_ISBLK(under_status.st_mode)) {
            const file_identity node = identity_in(under_status);
            identity.base_device = node.device;
            identity.base_number = node.number;
            find_base(under, under_status, identity, depth + 1);
        }
        ::close(under);
        return;
    }
    // A partition: a range of its whole disk, in 512-byte sectors.
    std::uint64_t start = 0, size = 0;
    std::snprintf(name, sizeof name, "/sys/dev/block/%u:%u/start", major_number, minor_number);
    const bool partition = read_sys_number(name, start);
    std::snprintf(name, sizeof name, "/sys/dev/block/%u:%u/size", major_number, minor_number);
    if (!partition || !read_sys_number(name, size))
        return;
    char disk[32];
    std::snprintf(name, sizeof name, "/sys/dev/block/%u:%u/../dev", major_number, minor_number);
    unsigned disk_major = 0, disk_minor = 0;
    if (!read_sys_text(name, disk, sizeof disk) || std::sscanf(disk, "%u:%u", &disk_major, &disk_minor) != 2)
        return;
    narrow_to(identity, start * 512, size * 512);
    identity.base_device = device_node - 1;
    identity.base_number = static_cast<std::uint64_t>(makedev(disk_major, disk_minor));
    // The whole disk may be a loop device in its turn: found by the name
    // the kernel gives its node, and followed on where that node is it.
    char event[512];
    std::snprintf(name, sizeof name, "/sys/dev/block/%u:%u/../uevent", major_number, minor_number);
    if (!read_sys_text(name, event, sizeof event))
        return;
    const char* const named = std::strstr(event, "DEVNAME=");
    if (named == nullptr)
        return;
    char node[96] = "/dev/";
    std::size_t length = 5;
    for (const char* c = named + 8; *c != '\0' && *c != '\n' && length + 1 < sizeof node; ++c)
        node[length++] = *c;
    node[length] = '\0';
    const int whole = sys_open(node, O_RDONLY | O_NONBLOCK);
    if (whole < 0)
        return;
    struct stat whole_status;
    if (fstat(whole, &whole_status) == 0 && S_ISBLK(whole_status.st_mode) &&
        major(whole_status.st_rdev) == disk_major && minor(whole_status.st_rdev) == disk_minor)
        find_base(whole, whole_status, identity, depth + 1);
    ::close(whole);
}
#endif

// Where a block device's bytes lie, as the device tells it.
void add_backing(int fd, const struct stat& status, file_identity& identity) {
#if defined(__linux__)
    find_base(fd, status, identity, 0);
#else
    (void)fd;
    (void)status;
    (void)identity;
#endif
}

// The same for a device found by its name.
void add_backing(const char* name, const struct stat& status, file_identity& identity) {
    if (!S_ISBLK(status.st_mode))
        return;
    const int fd = ::open(name, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    add_backing(fd, status, identity);
    if (fd >= 0)
        ::close(fd);
}

// The file to remove when a signal ends the run. This one value is the
// process's own, not a run's: a signal's handler is the process's, it is
// given nothing but the signal's number, and so it can find the file only
// here. A lock-free atomic is what a handler may read safely, whichever
// thread the signal lands on.
std::atomic<const char*> removed_on_signal{nullptr};
static_assert(std::atomic<const char*>::is_always_lock_free, "read by a signal handler");

extern "C" void remove_and_end(int signal_number) {
    const char* const path = removed_on_signal.load();
    if (path != nullptr)
        ::unlink(path);
    std::signal(signal_number, SIG_DFL);
    syscall(SYS_kill, syscall(SYS_getpid), signal_number);
}

// Whether standard descriptor `fd` was closed when the program started:
// then it stands for no file, though /dev/null now takes its place. The
// descriptor itself tells: open_standard_descriptors opens /dev/null
// close-on-exec (sys_open), as no descriptor that came through exec can
// be, so no flag of the program's need remember it.
bool stands_for_closed(int fd) {
    const long flags = syscall(SYS_fcntl, fd, F_GETFD);
    return flags >= 0 && (flags & FD_CLOEXEC) != 0;
}

// The descriptor that `name` stands for: -, /dev/stdout, /dev/stderr,
// /dev/fd/N or /proc/self/fd/N.
bool descriptor_number(const char* name, int& fd) {
    // Every name below starts "-" or "/d" or "/p": most names are told
    // apart at once (a batch asks this of each output).
    if (name[0] != '-' && (name[0] != '/' || (name[1] != 'd' && name[1] != 'p')))
        return false;
    const char* number = nullptr;
    if (std::strcmp(name, "-") == 0 || std::strcmp(name, "/dev/stdout") == 0) {
        fd = 1;
        return true;
    }
    if (std::strcmp(name, "/dev/stderr") == 0) {
        fd = 2;
        return true;
    }
    for (const char* const folder : {"/dev/fd/", "/proc/self/fd/"}) {
        const std::size_t length = std::strlen(folder);
        std::size_t same = 0;
        while (same < length && name[same] == folder[same])
            ++same;
        if (same == length)
            number = name + length;
    }
    if (number == nullptr || *number == '\0')
        return false;
    int value = 0;
    for (const char* digit = number; *digit != '\0'; ++digit) {
        if (*digit < '0' || *digit > '9' || value > 100000)
            return false;
        value = value * 10 + (*digit - '0');
    }
    fd = value;
    return true;
}

}  // namespace

bool close_descriptor(int fd) {
    return ::close(fd) == 0;
}

void ignore_write_signals() {
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN);
}


void open_standard_descriptors() {
    struct stat status;
    for (int fd = 0; fd <= 2; ++fd) {
        if (fstat(fd, &status) == 0 || errno != EBADF)
            continue;
        // The lowest free descriptor is the one missing; it is opened
        // close-on-exec, which marks it (stands_for_closed).
        if (sys_open("/dev/null", O_RDWR) < 0)
            syscall(SYS_exit_group, 1);
    }
}

// The calls below go through syscall(), one import for them all: each
// import costs a symbol look-up at every start.

bool random_bytes(void* data, std::size_t count) {
    return syscall(SYS_getrandom, data, count, GRND_NONBLOCK) == static_cast<long>(count);
}

std::uint64_t fallback_bits() {
    struct timespec now {};
    syscall(SYS_clock_gettime, CLOCK_REALTIME, &now);
    std::uint64_t bits = static_cast<std::uint64_t>(now.tv_sec) * 1000000007ull + static_cast<std::uint64_t>(now.tv_nsec);
    bits ^= static_cast<std::uint64_t>(syscall(SYS_getpid)) << 40;
    bits ^= reinterpret_cast<std::uintptr_t>(&now);
    return bits;
}

bool is_device(const os_file& file) {
    struct stat status;
    return fstat(file.get(), &status) == 0 && S_ISCHR(status.st_mode);
}

void hold_ending_signals(bool hold) {
    // The kernel's signal mask: one bit a signal, from bit 0 for signal 1.
    std::uint64_t ending = 0;
    for (const int signal_number : {SIGINT, SIGTERM, SIGHUP})
        ending |= std::uint64_t{1} << (signal_number - 1);
    syscall(SYS_rt_sigprocmask, hold ? SIG_BLOCK : SIG_UNBLOCK, &ending, nullptr, sizeof ending);
}

namespace {

// Sets remove_and_end on the signals that end a run; true.
bool install_removal() {
    for (const int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
        // A signal ignored when the program started stays ignored.
        if (std::signal(signal_number, remove_and_end) == SIG_IGN)
            std::signal(signal_number, SIG_IGN);
    }
    return true;
}

}  // namespace

void remove_on_ending_signal(const char* path) {
    // The handlers, like the signals, are the process's: set once, when
    // the first file is marked (a run that writes none sets none), and
    // thread-safe as the initialisation of a constant is.
    if (path != nullptr) {
        static const bool installed = install_removal();
        (void)installed;
    }
    removed_on_signal.store(path);
}

void remove_marked_output() {
    const char* const path = removed_on_signal.load();
    if (path != nullptr)
        ::unlink(path);
}

bool descriptor_named(const char* name, int& fd) {
    if (!descriptor_number(name, fd))
        return false;
    if (fd >= 0 && fd <= 2 && stands_for_closed(fd))
        fd = -1;  // closed: nothing to write to
    return true;
}

os_file duplicate_descriptor(int fd) {
    return os_file(static_cast<int>(syscall(SYS_fcntl, fd, F_DUPFD_CLOEXEC, 3)));
}

bool is_out_of_room(int error) {
    return error == ENOSPC || error == EDQUOT;
}

bool is_terminal(int fd) {
    struct termios settings;
    return syscall(SYS_ioctl, fd, TCGETS, &settings) == 0;
}

namespace {

// Tells what the open `file` is: not a folder; its identity, and its size
// where it is a regular file.
os_file described(os_file file, file_identity& identity, std::int64_t& regular_size) {
    if (!file)
        return file;
    struct stat status;
    if (fstat(file.get(), &status) != 0)
        return os_file();
    if (S_ISDIR(status.st_mode)) {
        errno = EISDIR;
        return os_file();
    }
    identity = identity_in(status);
    add_backing(file.get(), status, identity);
    regular_size = S_ISREG(status.st_mode) ? static_cast<std::int64_t>(status.st_size) : -1;
    return file;
}

}  // namespace

const char* program_name(char* invoked) {
    return invoked;
}

os_file open_for_reading(const char* name, file_identity& identity, std::int64_t& regular_size) {
    // A FIFO waits for its writer, as cat's does.
    return described(os_file(sys_open(name, O_RDONLY)), identity, regular_size);
}

os_file open_standard_input(file_identity& identity, std::int64_t& regular_size) {
    return described(duplicate_descriptor(0), identity, regular_size);
}

os_file open_for_writing(const char* name) {
    return os_file(sys_open(name, O_WRONLY));
}

os_file open_for_reading_and_writing(const char* name, file_identity& identity, std::int64_t& regular_size) {
    return described(os_file(sys_open(name, O_RDWR)), identity, regular_size);
}

os_file open_regular_for_writing(const char* name) {
    os_file file(sys_open(name, O_WRONLY | O_NOFOLLOW | O_NONBLOCK));
    struct stat status;
    if (file && (fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode))) {
        errno = EINVAL;
        return os_file();
    }
    return file;
}

os_file create_new(const char* name, unsigned mode) {
    return os_file(sys_open(name, O_WRONLY | O_CREAT | O_EXCL, static_cast<int>(mode)));
}

std::int64_t measure_size(const os_file& file) {
    const off_t size = lseek(file.get(), 0, SEEK_END);
    return size < 0 ? -1 : static_cast<std::int64_t>(size);
}

bool rewind_file(const os_file& file) {
    return lseek(file.get(), 0, SEEK_SET) == 0;
}

bool seek_to(const os_file& file, std::int64_t offset) {
    return lseek(file.get(), static_cast<off_t>(offset), SEEK_SET) == static_cast<off_t>(offset);
}

bool identity_of(const os_file& file, file_identity& identity) {
    struct stat status;
    if (fstat(file.get(), &status) != 0)
        return false;
    identity = identity_in(status);
    add_backing(file.get(), status, identity);
    return true;
}

bool descriptor_identity(int fd, file_identity& identity, bool& keeps_nothing) {
    struct stat status;
    if (fstat(fd, &status) != 0)
        return false;
    keeps_nothing = S_ISCHR(status.st_mode);
    identity = identity_in(status);
    add_backing(fd, status, identity);
    return true;
}

bool identity_of(const char* name, file_identity& identity, bool& missing) {
    struct stat status;
    missing = false;
    if (stat(name, &status) != 0) {
        // ENOTDIR means a part of the path is a file: nothing is there either.
        missing = errno == ENOENT || errno == ENOTDIR;
        return false;
    }
    identity = identity_in(status);
    add_backing(name, status, identity);
    return true;
}

std::int64_t read_some(const os_file& file, void* buffer, std::size_t count) {
    ssize_t got;
    do
        got = ::read(file.get(), buffer, count);
    while (got < 0 && errno == EINTR);
    return got;
}

bool write_all(const os_file& file, const void* data, std::size_t count) {
    const char* next = static_cast<const char*>(data);
    while (count > 0) {
        const ssize_t wrote = ::write(file.get(), next, count);
        if (wrote < 0 && errno == EINTR)
            continue;
        if (wrote <= 0)
            return false;
        next += wrote;
        count -= static_cast<std::size_t>(wrote);
    }
    return true;
}

bool truncate_file(const os_file& file) {
    return ftruncate(file.get(), 0) == 0;
}

bool touch_file(const os_file& file) {
    // Through syscall(), as futimens would: no import to look up at every
    // start.
    return syscall(SYS_utimensat, file.get(), nullptr, nullptr, 0) == 0;
}

bool has_room_for(const os_file& file, std::uint64_t size) {
    // Through syscall(), as the calls above: no import to look up at every
    // start.
    struct rlimit limit {};
    if (syscall(SYS_prlimit64, 0, RLIMIT_FSIZE, nullptr, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
        size > limit.rlim_cur) {
        errno = EFBIG;
        return false;
    }
    struct stat status;
    struct statfs room {};
    if (fstat(file.get(), &status) != 0 || syscall(SYS_fstatfs, file.get(), &room) != 0 || room.f_frsize <= 0)
        return true;
    // What the file holds now is freed when it is emptied; root may take
    // the blocks kept back for it.
    const std::uint64_t held = static_cast<std::uint64_t>(status.st_blocks) * 512;
    const std::uint64_t block = static_cast<std::uint64_t>(room.f_frsize);
    const std::uint64_t free_blocks = syscall(SYS_geteuid) == 0 ? room.f_bfree : room.f_bavail;
    const std::uint64_t free_bytes = free_blocks * block + held;
    // The new content takes whole blocks.
    const std::uint64_t needed = (size + block - 1) / block * block;
    if (needed > free_bytes) {
        errno = ENOSPC;
        return false;
    }
    return true;
}

path_status status_of(const char* name) {
    path_status result;
    struct stat status;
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
    result.identity = identity_in(status);
    add_backing(name, status, result.identity);
    return result;
}

path_kind kind_following(const char* name) {
    struct stat status;
    if (stat(name, &status) != 0)
        return errno == ENOENT || errno == ENOTDIR ? path_kind::missing : path_kind::unknown;
    if (S_ISREG(status.st_mode) && status.st_nlink > 0)
        return path_kind::regular;
    return S_ISDIR(status.st_mode) ? path_kind::unknown : path_kind::other;
}

bool is_folder(const char* name) {
    struct stat status;
    return stat(name, &status) == 0 && S_ISDIR(status.st_mode);
}

bool is_folder(const char* name, file_identity& identity, bool& known) {
    struct stat status;
    known = stat(name, &status) == 0;
    if (!known)
        return false;
    identity = identity_in(status);
    add_backing(name, status, identity);
    return S_ISDIR(status.st_mode);
}

bool link_target(const char* name, path_name& target) {
    const ssize_t length = readlink(name, target.text, path_name::most);
    if (length < 0 || static_cast<std::size_t>(length) >= path_name::most)
        return false;
    target.text[length] = '\0';
    target.length = static_cast<std::size_t>(length);
    return true;
}

bool copy_owner_and_mode(const os_file& file, const path_status& status) {
    // Owner first: changing it clears the set-user-ID and set-group-ID bits.
    // Where the owner may not be set, the group may still be one of ours;
    // where neither may, the file stays the process's own.
    if (fchown(file.get(), static_cast<uid_t>(status.owner), static_cast<gid_t>(status.group)) != 0 &&
        fchown(file.get(), static_cast<uid_t>(-1), static_cast<gid_t>(status.group)) != 0)
        return fchmod(file.get(), static_cast<mode_t>(status.mode)) == 0;
    return fchmod(file.get(), static_cast<mode_t>(status.mode)) == 0;
}

bool copy_access_list(const char* from, const os_file& file, unsigned mode) {
    // Through syscall(): one import for both calls, each a look-up at every
    // start.
    static const char attribute[] = "system.posix_acl_access";
    // A header, then entries of tag, rights and id: sized by asking for the
    // size first, then read, again if it grew between the two.
    std::unique_ptr<std::uint8_t[]> list;
    long length = -1;
    for (int attempt = 0; attempt < 4 && length < 0; ++attempt) {
        const long size = syscall(SYS_getxattr, from, attribute, nullptr, 0);
        if (size < 0)
            return errno == ENODATA || errno == ENOTSUP || errno == EOPNOTSUPP;  // none to keep
        list.reset(new std::uint8_t[static_cast<std::size_t>(size) + 1]);
        length = syscall(SYS_getxattr, from, attribute, list.get(), static_cast<std::size_t>(size));
        if (length < 0 && errno != ERANGE)
            return errno == ENODATA || errno == ENOTSUP || errno == EOPNOTSUPP;
    }
    if (length < 0)
        return false;
    if (syscall(SYS_fsetxattr, file.get(), attribute, list.get(), static_cast<std::size_t>(length), 0) == 0)
        return true;
    // The owning group's rights, from the list: its entry tagged 0x04.
    unsigned group_rights = 0;
    for (long at = 4; at + 8 <= length; at += 8)
        if ((list[at] | list[at + 1] << 8) == 0x04)
            group_rights = list[at + 2] & 07u;
    const unsigned narrowed = (mode & ~070u) | (mode & (group_rights << 3));
    return fchmod(file.get(), static_cast<mode_t>(narrowed)) == 0;
}

bool rename_over(const char* from, const char* to) {
    return std::rename(from, to) == 0;
}

bool remove_file(const char* name) {
    return ::unlink(name) == 0;
}
