#include "cli/input_tree.hpp"

#include "cli/scan_summary.hpp"
#include "files/file_io.hpp"
#include "files/folders.hpp"
#include "source/open_recording.hpp"
#include "source/sound_input.hpp"
#include "tape/nas_dump.hpp"

#include <algorithm>
#include <cstring>

namespace {

struct walk {
    input_tree& tree;
    path_name root;                     // the root's real name, links followed
    path_name path;                     // the folder or file walked now
    std::size_t root_length = 0;        // of the root's name as given, in `path`
    std::vector<file_identity> walked;  // the folders walked so far
};

// Whether the real name `full` is the root or lies inside it.
bool inside(const walk& w, const path_name& full) {
    const std::size_t n = w.root.length;
    if (full.length < n || std::memcmp(full.text, w.root.text, n) != 0)
        return false;
    // "/" and "C:\" end in their separator already.
    return full.length == n || is_path_separator(full.text[n]) || is_path_separator(w.root.text[n - 1]);
}

bool walk_folder(walk& w, bool is_root) {
    file_identity identity;
    bool missing = false;
    if (identity_of(w.path.text, identity, missing)) {
        if (std::find(w.walked.begin(), w.walked.end(), identity) != w.walked.end())
            return true;
        w.walked.push_back(identity);
    }
    std::vector<char> names;
    if (!folder_names(w.path.text, names)) {
        if (!is_root)
            ++w.tree.unreadable;
        return false;
    }
    std::vector<const char*> sorted;
    for (std::size_t at = 0; at < names.size(); at += std::strlen(&names[at]) + 1)
        sorted.push_back(&names[at]);
    std::sort(sorted.begin(), sorted.end(), [](const char* a, const char* b) { return std::strcmp(a, b) < 0; });
    const std::size_t folder_length = w.path.length;
    for (const char* name : sorted) {
        if (!set_path(w.path, w.path.text, folder_length, "/") ||
            !set_path(w.path, w.path.text, w.path.length, name)) {
            ++w.tree.passed_over;
            set_path(w.path, w.path.text, folder_length);
            continue;
        }
        const path_status status = status_of(w.path.text);
        bool followed = true;
        if (status.kind == path_kind::symbolic_link) {
            path_name full;
            followed = real_path(w.path.text, full) && inside(w, full);
        }
        if (!followed) {
            ++w.tree.passed_over;
        } else if (is_folder(w.path.text)) {
            walk_folder(w, false);
        } else if (kind_following(w.path.text) == path_kind::regular) {
            // The path below the root: past the root's name and its separator.
            const char* const below = w.path.text + w.root_length + 1;
            const char* const end = w.path.text + w.path.length + 1;
            w.tree.files.insert(w.tree.files.end(), below, end);
        } else {
            ++w.tree.passed_over;
        }
        set_path(w.path, w.path.text, folder_length);
    }
    return true;
}

}  // namespace

bool walk_tree(const char* root, input_tree& tree) {
    tree.files.clear();
    tree.passed_over = 0;
    tree.unreadable = 0;
    walk w{tree, {}, {}, 0, {}};
    std::size_t length = std::strlen(root);
    // "taps/" is walked as "taps", and "/" as itself.
    while (length > 1 && is_path_separator(root[length - 1]))
        --length;
    if (!real_path(root, w.root) || !set_path(w.path, root, length))
        return false;
    w.root_length = w.path.length;
    if (length == 1 && is_path_separator(root[0]))
        w.root_length = 0;
    return walk_folder(w, true);
}

bool holds_recording(const char* path) {
    {
        // A sound or a dump is told by its first bytes, without decoding it.
        file_identity identity;
        std::int64_t size = 0;
        const os_file file = open_for_reading(path, identity, size);
        if (!file)
            return true;
        std::uint8_t head[4096];
        const std::int64_t got = read_some(file, head, sizeof head);
        if (got < 0)
            return true;
        const auto count = static_cast<std::size_t>(got);
        if (looks_like_sound(head, count) || looks_like_dump(head, count))
            return true;
    }
    recording_input input;
    if (open_recording(path, input) != input_result::done)
        return true;
    scan_summary summary;
    return !summarise_recording(input, summary) || summary.saves > 0;
}
