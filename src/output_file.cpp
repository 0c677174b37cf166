#include "output_file.hpp"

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

// Creates the temporary file beside `target`, as .NAME. and six letters,
// under a name that no file has.
os_file create_temporary(const path_name& target, unsigned mode, path_name& name) {
    static const char letters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    const std::size_t folder = after_folder(target.text, target.length);
    char suffix[] = ".XXXXXX";
    // Where the stack and the program lie differs from run to run; a name
    // that is taken anyway is passed over.
    static int attempts_before = 0;
    std::uint32_t seed = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(&name) >> 4) ^
                         static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(&attempts_before) >> 12) ^
                         static_cast<std::uint32_t>(++attempts_before);
    for (int attempt = 0; attempt < name_attempts; ++attempt) {
        for (std::size_t i = 1; i < sizeof suffix - 1; ++i) {
            seed = seed * 1664525u + 1013904223u;
            suffix[i] = letters[(seed >> 24) % (sizeof letters - 1)];
        }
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
        if (file || errno != EEXIST)
            return file;
    }
    return os_file();
}

bool is_input(const os_file& file, const file_identity& input) {
    file_identity identity;
    return identity_of(file, identity) && identity == input;
}

}  // namespace

output_result compare_with_input(const char* name, const file_identity& input) {
    file_identity identity;
    bool missing = false;
    if (identity_of(name, identity, missing))
        return identity == input ? output_result::same_file : output_result::done;
    return missing ? output_result::done : output_result::cannot_open;
}

output_result inspect_output(output_file& output, const char* name, const file_identity& input) {
    if (!find_target(name, output.target, output.status))
        return output_result::cannot_open;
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
    if (status.kind == path_kind::other) {
        output.file = open_for_writing(name);
        if (!output.file)
            return output_result::cannot_open;
        return is_input(output.file, input) ? output_result::same_file : output_result::done;
    }
    if (status.kind != path_kind::regular && status.kind != path_kind::missing)
        return output_result::cannot_open;

    // An existing output must be one the process may write; the rename
    // would otherwise get round its permissions.
    os_file existing;
    if (status.kind == path_kind::regular) {
        existing = open_for_writing(output.target.text);
        if (!existing)
            return output_result::cannot_open;
        if (is_input(existing, input))
            return output_result::same_file;
    }

    const bool is_new = status.kind == path_kind::missing;
    output.file = create_temporary(output.target, is_new ? new_file_mode : private_mode, output.temporary);
    if (!output.file) {
        const bool refused = errno == EACCES || errno == EPERM;
        output.temporary.length = 0;
        if (is_new || !refused)
            return output_result::cannot_open;
        // The folder takes no new file, but the output may be written.
        if (!truncate_file(existing))
            return output_result::cannot_open;
        output.file = std::move(existing);
        output.regular_in_place = true;
        return output_result::done;
    }
    if (!is_new && !copy_owner_and_mode(output.file, status)) {
        discard_output(output);
        return output_result::cannot_open;
    }
    return output_result::done;
}

output_result commit_output(output_file& output, const file_identity& input) {
    if (!close_file(output.file)) {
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
        discard_output(output);
        return output_result::cannot_write;
    }
    output.temporary.length = 0;
    return output_result::done;
}

void discard_output(output_file& output) {
    if (output.temporary.length > 0) {
        output.file = os_file();
        remove_file(output.temporary.text);
        output.temporary.length = 0;
    } else if (output.regular_in_place) {
        // No block with a wrong length stays behind: where the folder keeps
        // the file, it is left empty.
        if (!remove_file(output.target.text) && output.file)
            truncate_file(output.file);
        output.file = os_file();
    }
}
