#include "files/output_file.hpp"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <utility>

namespace {

// Links followed before the name counts as a loop, as the kernel does.
constexpr int most_links = 40;

// Mode bits for a new file, before the umask takes its share.
constexpr unsigned new_file_mode = 0666;
// A temporary file that will take an existing output's mode is private
// until then.
constexpr unsigned private_mode = 0600;

// Tries at other names when one is taken.
constexpr int name_attempts = 100;

std::size_t after_folder(const char* path, std::size_t length) {
    while (length > 0 && !is_path_separator(path[length - 1]))
        --length;
    return length;
}

// The file a name leads to, following symbolic links: the name itself if it
// is not a link. False if a link cannot be read, the links loop, or a name
// grows too long.
bool find_target(const char* name, path_name& path, path_status& status) {
    if (!set_path(path, name, std::strlen(name)))
        return false;
    for (int links = 0; links <= most_links; ++links) {
        status = status_of(path.text);
        if (status.kind != path_kind::symbolic_link)
            return true;
        // What the link leads to, as the system follows it: a pipe, a
        // socket, a terminal or a device (as through /proc/PID/fd), or a
        // file that is no longer in any folder, is written in place through
        // the name given; the text of such a link ("pipe:[99644]",
        // "v.bin (deleted)") names no file to make.
        const path_kind reached = kind_following(path.text);
        if (reached == path_kind::other) {
            status.kind = path_kind::other;
            return true;
        }
        path_name target;
        if (!link_target(path.text, target))
            return false;
        // A relative target is read from the link's own folder.
        const std::size_t folder = is_path_separator(target.text[0]) ? 0 : after_folder(path.text, path.length);
        if (!set_path(path, path.text, folder, target.text))
            return false;
    }
    return false;
}

// The status of standard output (fd 1) or standard error (fd 2): taken
// once for the run where there is one, else asked now.
bool stream_identity(output_run* run, int fd, file_identity& identity, bool& keeps_nothing) {
    if (run == nullptr)
        return descriptor_identity(fd, identity, keeps_nothing);
    if (!run->streams_known) {
        run->output_told = descriptor_identity(1, run->output_identity, run->output_keeps_nothing);
        run->error_told = descriptor_identity(2, run->error_identity, run->error_keeps_nothing);
        run->streams_known = true;
    }
    identity = fd == 1 ? run->output_identity : run->error_identity;
    keeps_nothing = fd == 1 ? run->output_keeps_nothing : run->error_keeps_nothing;
    return fd == 1 ? run->output_told : run->error_told;
}

// Creates the temporary file beside `target`, as .NAME. and a random suffix,
// under a name that no file has.
os_file create_temporary(const path_name& target, unsigned mode, path_name& name, output_run* run) {
    static const char letters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    const std::size_t folder = after_folder(target.text, target.length);
    char suffix[] = ".XXXXXX";
    // Names from the system's random source, drawn for each temporary (in
    // a run, once for all of them) and stepped on (splitmix64) for each
    // name tried; a name that is taken is passed over.
    std::uint64_t state = run != nullptr && run->names_seeded ? run->names_state : 0;
    if (state == 0 && (!random_bytes(&state, sizeof state) || state == 0))
        state = fallback_bits() | 1;
    for (int attempt = 0; attempt < name_attempts; ++attempt) {
        state += 0x9E3779B97F4A7C15ull;
        if (run != nullptr) {
            run->names_state = state;  // the next temporary's steps on from here
            run->names_seeded = true;
        }
        std::uint64_t bits = state;
        bits = (bits ^ (bits >> 30)) * 0xBF58476D1CE4E5B9ull;
        bits = (bits ^ (bits >> 27)) * 0x94D049BB133111EBull;
        bits ^= bits >> 31;
        for (std::size_t i = 1; i < sizeof suffix - 1; ++i, bits >>= 8)
            suffix[i] = letters[((bits & 0xFF) * (sizeof letters - 1)) >> 8];  // 0-255 spread over the letters
        // FOLDER/.NAME.xxxxxx
        const std::size_t base = target.length - folder;
        if (target.length + sizeof suffix + 1 > path_name::most) {
            name.length = 0;
            errno = ENAMETOOLONG;
            return os_file();
        }
        std::memcpy(name.text, target.text, folder);
        name.text[folder] = '.';
        std::memcpy(name.text + folder + 1, target.text + folder, base);
        std::memcpy(name.text + folder + 1 + base, suffix, sizeof suffix);
        name.length = folder + 1 + base + sizeof suffix - 1;
        os_file file = create_new(name.text, mode);
        if (file)
            remove_on_ending_signal(name.text);
        if (file || errno != EEXIST)
            return file;
    }
    return os_file();
}

bool is_input(const os_file& file, const file_identity& input) {
    file_identity identity;
    return identity_of(file, identity) && identity == input;
}

// Whether descriptor `fd` writes to what `identity` names; a device that
// keeps nothing (either of them) counts as not. Its status is taken as it
// stands: no second descriptor for it.
bool writes_to(int fd, const file_identity& identity, bool keeps_nothing, output_run* run) {
    file_identity theirs;
    bool theirs_keep_nothing = false;
    return !keeps_nothing && stream_identity(run, fd, theirs, theirs_keep_nothing) && !theirs_keep_nothing &&
           theirs == identity;
}

}  // namespace

namespace {

// Whether writes to `file` (descriptor `fd`'s) would hold what standard
// error writes: it is standard error, or its file or pipe. A character
// device such as /dev/null keeps nothing.
bool takes_messages(const os_file& file, int fd, output_run* run) {
    if (fd == 2)
        return true;
    file_identity mine;
    bool keeps_nothing = false;
    return descriptor_identity(file.get(), mine, keeps_nothing) && writes_to(2, mine, keeps_nothing, run);
}

// The same for the file a name leads to, whatever its spelling
// (/dev/./stderr, /proc/PID/fd/2, a link to either, or the log file that
// standard error was sent to by name): same_file where it is, done where
// it is not, cannot_open where that cannot be told.
output_result name_takes_messages(const char* name, output_run* run) {
    file_identity mine, theirs;
    bool keeps_nothing = false, missing = false;
    if (!stream_identity(run, 2, theirs, keeps_nothing) || keeps_nothing)
        return output_result::done;
    if (!identity_of(name, mine, missing))
        return missing ? output_result::done : output_result::cannot_open;
    return mine == theirs ? output_result::same_file : output_result::done;
}

// The same for the file of `identity`, found already.
output_result file_takes_messages(const file_identity& identity, output_run* run) {
    return writes_to(2, identity, false, run) ? output_result::same_file : output_result::done;
}

constexpr const char* holds_messages = "standard error writes there too: the tape image would hold its messages";

}  // namespace

bool names_standard_output(const char* name, bool& is, output_run* run) {
    int fd = -1;
    is = false;
    if (descriptor_named(name, fd)) {
        is = fd == 1;
        return true;
    }
    file_identity mine, theirs;
    bool keeps_nothing = false, missing = false;
    if (!stream_identity(run, 1, theirs, keeps_nothing) || keeps_nothing)
        return true;
    if (!identity_of(name, mine, missing))
        return missing;
    is = mine == theirs;
    return true;
}

output_result compare_with_input(const char* name, const file_identity& input) {
    file_identity identity;
    bool missing = false;
    if (identity_of(name, identity, missing))
        return identity == input ? output_result::same_file : output_result::done;
    return missing ? output_result::done : output_result::cannot_open;
}

output_file::~output_file() {
    if (temporary.length > 0)
        remove_on_ending_signal(nullptr);
}

output_result inspect_output(output_file& output, const char* name, const file_identity& input) {
    if (name[0] == '\0')
        return output_result::cannot_open;
    // One of the process's own descriptors is written in place, through a
    // second descriptor for its file. A terminal is no place for a tape
    // image, and neither is where the messages go: standard error, or the
    // file or pipe it writes to as well.
    int fd = -1;
    if (descriptor_named(name, fd)) {
        if (is_terminal(fd)) {
            output.refusal = fd == 1 ? "standard output is a terminal, no place for a tape image"
                                     : "it is a terminal, no place for a tape image";
            return output_result::cannot_open;
        }
        output.file = duplicate_descriptor(fd);
        if (!output.file)
            return output_result::cannot_open;
        if (takes_messages(output.file, fd, output.run)) {
            output.file = os_file();
            output.refusal = holds_messages;
            return output_result::cannot_open;
        }
        output.status.kind = path_kind::other;
        output.target.length = 0;
        return is_input(output.file, input) ? output_result::same_file : output_result::done;
    }
    if (!find_target(name, output.target, output.status))
        return output_result::cannot_open;
    if (output.status.kind != path_kind::missing) {
        // A regular file's identity is known from the look that found it.
        const output_result messages = output.status.kind == path_kind::regular
                                           ? file_takes_messages(output.status.identity, output.run)
                                           : name_takes_messages(name, output.run);
        if (messages != output_result::done) {
            if (messages == output_result::same_file)
                output.refusal = holds_messages;
            return output_result::cannot_open;
        }
    }
    switch (output.status.kind) {
    case path_kind::missing:
        return output_result::done;
    case path_kind::regular:
    case path_kind::other:
        return output.status.identity == input ? output_result::same_file : output_result::done;
    case path_kind::symbolic_link:
    case path_kind::unknown:
        break;
    }
    return output_result::cannot_open;
}

output_result open_output(output_file& output, const char* name, const file_identity& input) {
    const path_status& status = output.status;
    if (output.file)
        return output_result::done;  // a descriptor, opened when inspected
    if (status.kind == path_kind::other) {
        output.file = open_for_writing(name);
        if (!output.file)
            return output_result::cannot_open;
        if (is_terminal(output.file.get())) {
            output.file = os_file();
            output.refusal = "it is a terminal, no place for a tape image";
            errno = ENOTTY;
            return output_result::cannot_open;
        }
        // Checked again on what was opened: a name may lead elsewhere by now.
        if (takes_messages(output.file, -1, output.run)) {
            output.file = os_file();
            output.refusal = holds_messages;
            return output_result::cannot_open;
        }
        return is_input(output.file, input) ? output_result::same_file : output_result::done;
    }
    if (status.kind != path_kind::regular && status.kind != path_kind::missing)
        return output_result::cannot_open;

    // An existing output must be one the process may write; the rename
    // would otherwise get round its permissions.
    // Where may_replace read it, it is written through the descriptor it
    // was read through, which tells it already.
    os_file existing;
    if (status.kind == path_kind::regular) {
        file_identity identity;
        if (output.existing) {
            existing = std::move(output.existing);
            identity = output.existing_identity;
        } else {
            existing = open_for_writing(output.target.text);
            if (!existing || !identity_of(existing, identity))
                return output_result::cannot_open;
        }
        if (identity == input)
            return output_result::same_file;
        if (writes_to(2, identity, false, output.run)) {
            output.refusal = holds_messages;
            return output_result::cannot_open;
        }
    }

    const bool is_new = status.kind == path_kind::missing;
    output.file = create_temporary(output.target, is_new ? new_file_mode : private_mode, output.temporary, output.run);
    if (!output.file) {
        const int error = errno;
        output.temporary.length = 0;
        // Reasons that forbid a temporary file but not writing the output:
        // a folder that refuses new files, a name too long for the
        // temporary's, no inode free for it.
        const bool refused = error == EACCES || error == EPERM;
        const bool too_long = error == ENAMETOOLONG;
        const bool no_room = is_out_of_room(error);
        errno = error;
        if (!refused && !too_long && !no_room)
            return output_result::cannot_open;
        if (is_new) {
            // Only a name too long for the temporary's leaves room to make
            // the output itself.
            if (!too_long)
                return output_result::cannot_open;
            output.file = create_new(output.target.text, new_file_mode);
            if (!output.file)
                return output_result::cannot_open;
            output.created = true;
            output.emptied = true;
        } else {
            // Written from its start, which a read may have passed.
            output.file = std::move(existing);
            if (!rewind_file(output.file))
                return output_result::cannot_open;
        }
        output.regular_in_place = true;
        return output_result::done;
    }
    if (!is_new && (!copy_owner_and_mode(output.file, status) ||
                    !copy_access_list(output.target.text, output.file, status.mode))) {
        discard_output(output);
        return output_result::cannot_open;
    }
    output.existing = std::move(existing);
    return output_result::done;
}

bool keep_if_unchanged(output_file& output, const std::uint8_t* data, std::size_t count) {
    const os_file& old = output.existing;
    // One of another size is not read to tell.
    if (output.existing_size != static_cast<std::int64_t>(count) || output.temporary.length == 0 || !old ||
        !rewind_file(old))
        return false;
    std::uint8_t piece[16384];
    std::size_t at = 0;
    for (;;) {
        const std::int64_t got = read_some(old, piece, sizeof piece);
        if (got < 0)
            return false;
        if (got == 0)
            break;
        const auto size = static_cast<std::size_t>(got);
        if (size > count - at || std::memcmp(piece, data + at, size) != 0)
            return false;
        at += size;
    }
    if (at != count || !touch_file(old))
        return false;
    output.unchanged = true;
    return true;
}

replacing may_replace(const output_file& output) {
    file_identity identity;
    std::int64_t size = -1;
    // Opened for writing too, for open_output to write through; one that
    // the process may only read is read to tell, and refused there. Any
    // other failure is the file's own, and told.
    os_file file = open_for_reading_and_writing(output.target.text, identity, size);
    const bool writable = static_cast<bool>(file);
    if (!writable && (errno == EACCES || errno == EPERM || errno == EROFS || errno == ETXTBSY))
        file = open_for_reading(output.target.text, identity, size);
    if (!file || size < 0)
        return replacing::cannot_open;
    // No TAP an emulator or a tool uses comes near this: a larger file is
    // not walked, so that the walk takes a bounded time.
    constexpr std::int64_t largest_tap = std::int64_t{64} << 20;
    if (size > largest_tap)
        return replacing::not_a_tap;
    // The blocks' lengths are walked forward, a piece of the file at a
    // time: each block holds a flag and a checksum at least, so a length
    // below 2 (a file of zeros) ends the walk at once.
    std::uint8_t piece[65536];
    std::int64_t piece_at = 0, piece_size = 0;
    for (std::int64_t at = 0; at < size;) {
        if (size - at < 2)
            return replacing::not_a_tap;
        if (at + 2 > piece_at + piece_size) {
            // The next length lies past the piece: read on from it.
            if ((at != piece_at + piece_size && !seek_to(file, at)))
                return replacing::cannot_open;
            const std::int64_t got = read_some(file, piece, sizeof piece);
            if (got < 2)
                return replacing::cannot_open;
            piece_at = at;
            piece_size = got;
        }
        const std::size_t i = static_cast<std::size_t>(at - piece_at);
        const std::int64_t length = piece[i] | piece[i + 1] << 8;
        if (length < 2)
            return replacing::not_a_tap;
        at += 2 + length;
        if (at > size)
            return replacing::not_a_tap;
    }
    if (writable) {
        output.existing = std::move(file);
        output.existing_identity = identity;
        output.existing_size = size;
    }
    return replacing::done;
}

replacing may_replace_if_empty(const output_file& output) {
    file_identity identity;
    std::int64_t size = -1;
    const os_file file = open_for_reading(output.target.text, identity, size);
    if (!file || size < 0)
        return replacing::cannot_open;
    return size == 0 ? replacing::done : replacing::not_a_tap;
}

bool write_in_place(output_file& output, const std::uint8_t* data, std::size_t count) {
    // What cannot fit (past the file-size limit, more than the disk has
    // left) is known before the old output is emptied: it is then kept.
    if (output.regular_in_place && !output.emptied && !has_room_for(output.file, count))
        return false;
    hold_ending_signals(true);
    const bool written = empty_in_place(output) && write_all(output.file, data, count);
    hold_ending_signals(false);
    return written;
}

bool empty_in_place(output_file& output) {
    if (!output.regular_in_place || output.emptied)
        return true;
    output.emptied = truncate_file(output.file);
    return output.emptied;
}

namespace {

// Copies the written temporary file into `target`, which may be written
// but not renamed over (a sticky folder, another's file): emptied, then
// written, in place, once the new content is known to fit there. False,
// with errno the copy's own reason, where it fails.
bool copy_into(const char* temporary, const char* target, const file_identity& input) {
    file_identity identity;
    std::int64_t size = -1;
    const os_file from = open_for_reading(temporary, identity, size);
    if (!from)
        return false;
    // The target is opened as the regular file it was, never through a link
    // swapped in meanwhile, and checked once more against the recording.
    os_file to = open_regular_for_writing(target);
    if (!to)
        return false;
    if (is_input(to, input)) {
        errno = EINVAL;
        return false;
    }
    if (size < 0 || !has_room_for(to, static_cast<std::uint64_t>(size)))
        return false;
    hold_ending_signals(true);
    bool copied = truncate_file(to);
    std::uint8_t piece[16384];
    while (copied) {
        const std::int64_t got = read_some(from, piece, sizeof piece);
        if (got <= 0) {
            copied = got == 0;
            break;
        }
        copied = write_all(to, piece, static_cast<std::size_t>(got));
    }
    hold_ending_signals(false);
    return copied && close_file(to);
}

}  // namespace

output_result commit_output(output_file& output, const file_identity& input) {
    if (output.unchanged) {
        discard_output(output);  // the temporary file, never written
        output.existing = os_file();
        return output_result::done;
    }
    // Closed before the rename, which some systems refuse over an open file.
    output.existing = os_file();
    if (!close_file(output.file)) {
        if (output.regular_in_place) {
            // Every byte was written: what stays may be complete, and is
            // left as it is.
            output.may_be_complete = true;
            output.regular_in_place = false;
            return output_result::cannot_write;
        }
        discard_output(output);
        return output_result::cannot_write;
    }
    if (output.temporary.length == 0)
        return output_result::done;
    const output_result target = compare_with_input(output.target.text, input);
    if (target != output_result::done) {
        discard_output(output);
        return target;
    }
    if (!rename_over(output.temporary.text, output.target.text)) {
        const int error = errno;
        const bool may_write = (error == EPERM || error == EACCES) && output.status.kind == path_kind::regular;
        if (!may_write) {
            discard_output(output);
            errno = error;
            return output_result::cannot_write;
        }
        // Where the copy fails, its reason is the one to tell.
        if (!copy_into(output.temporary.text, output.target.text, input)) {
            const int copy_error = errno;
            discard_output(output);
            errno = copy_error;
            return output_result::cannot_write;
        }
        discard_output(output);  // the temporary file, copied
    }
    remove_on_ending_signal(nullptr);
    output.temporary.length = 0;
    return output_result::done;
}

void discard_output(output_file& output) {
    if (output.temporary.length > 0) {
        output.file = os_file();
        remove_file(output.temporary.text);
        remove_on_ending_signal(nullptr);
        output.temporary.length = 0;
    } else if (output.regular_in_place && output.emptied) {
        // No block with a wrong length stays behind: where the folder keeps
        // the file, it is left empty. (One not yet emptied is as it was.)
        if (!remove_file(output.target.text) && output.file)
            truncate_file(output.file);
        output.file = os_file();
    }
}
