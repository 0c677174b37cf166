#include "cli/batch.hpp"

#include "cli/convert.hpp"
#include "cli/decode_mode.hpp"
#include "cli/header_name.hpp"
#include "cli/input_tree.hpp"
#include "cli/messages.hpp"
#include "cli/run_inputs.hpp"
#include "cli/seen_set.hpp"
#include "files/file_io.hpp"
#include "files/folders.hpp"
#include "files/output_file.hpp"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

// The part of `name` that names its output: the file name without folders
// and without a last extension, of any case, that a recording's file has
// (.cas, a dump's .nas, or a sound's: .wav, .flac, .aif, .aiff, .ogg).
const char* output_stem(const char* name, std::size_t& length) {
    const std::size_t whole = std::strlen(name);
    // Past the last separator, and the last dot after it (an extension
    // starts there, past the name's first byte).
    std::size_t start = whole;
    std::size_t dot = 0;
    while (start > 0 && !is_path_separator(name[start - 1])) {
        --start;
        if (dot == 0 && name[start] == '.')
            dot = start;
    }
    const char* const base = name + start;
    length = whole - start;
    const std::size_t n = whole - dot;
    if (dot <= start || (n != 4 && n != 5))
        return base;
    static const char* const extensions[] = {".cas", ".nas", ".wav", ".flac", ".aif", ".aiff", ".ogg"};
    for (const char* extension : extensions) {
        if ((extension[4] == '\0') != (n == 4))
            continue;
        bool same = true;
        for (std::size_t i = 1; i < n && same; ++i)
            same = (name[dot + i] | 0x20) == extension[i];
        if (same) {
            length -= n;
            break;
        }
    }
    return base;
}

// The folders given among the recordings: each walked once, before the
// run, with what each file found holds.
struct walked_tree {
    int argument = 0;                 // its place among the names
    input_tree tree;
    std::vector<bool> recording;      // by file, in walk order
    std::vector<std::size_t> starts;  // each file's path in tree.files
};

// A recording found in a folder: its tree, and its path in it.
struct tree_recording {
    const walked_tree* tree;
    std::size_t file;
};

struct batch {
    explicit batch(const run_description& given) : run(given) {}
    const run_description& run;
    bool decode = false;
    path_name output;  // DIR/ and then each output's name
    std::size_t prefix = 0;
    bool folder_fits = true;
    std::vector<walked_tree> trees;
    std::vector<tree_recording> found;  // numbered after the names
    std::size_t dropped = 0;            // of each header's name: the start all share
    long recordings = 0;
    long converted = 0;
    long warned = 0;
    long failed = 0;
    long only_by_scan = 0;
    long passed_over = 0;
    seen_set output_names;  // the output names this run has given
    output_run outputs;     // what every output's conversion would ask again
};

// A tree's file path: the folder given, a separator, the path below it.
const char* tree_path(const batch& b, const walked_tree& tree, std::size_t file, path_name& path) {
    const char* const root = b.run.names[tree.argument];
    const char* const below = &tree.tree.files[tree.starts[file]];
    std::size_t length = std::strlen(root);
    while (length > 1 && is_path_separator(root[length - 1]))
        --length;
    const bool at_root = length == 1 && is_path_separator(root[0]);
    if (!set_path(path, root, length, at_root ? "" : "/") || !set_path(path, path.text, path.length, below))
        return nullptr;
    return path.text;
}

// The output name of recording `index` below DIR, without its extension:
// a name's stem, or a tree file's path below its tree with the stem last.
const char* output_key(const batch& b, std::int32_t index, std::size_t& length) {
    if (index < b.run.name_count)
        return output_stem(b.run.names[index], length);
    const tree_recording& r = b.found[static_cast<std::size_t>(index - b.run.name_count)];
    const char* const below = &r.tree->tree.files[r.tree->starts[r.file]];
    const char* const stem = output_stem(below, length);
    length += static_cast<std::size_t>(stem - below);
    return below;
}

// Whether recording `other` gives the output name `length` bytes at `key`.
bool gives(const batch& b, std::int32_t other, const char* key, std::size_t length) {
    std::size_t other_length = 0;
    const char* const other_key = output_key(b, other, other_length);
    return other_length == length && std::memcmp(other_key, key, length) == 0;
}

// The recording before number `index` that gives the same output name,
// `length` bytes at `key` of `hash`, or -1: the first noted under its hash, or,
// only where two names share a hash, any other.
std::int32_t earlier_gives(const batch& b, std::int32_t index, const char* key, std::size_t length,
                           std::uint64_t hash) {
    const std::int32_t first = first_seen(b.output_names, hash);
    if (first < 0)
        return -1;
    if (gives(b, first, key, length))
        return first;
    const std::int32_t names = b.run.name_count;
    for (std::int32_t i = 0; i < names && i < index; ++i)
        if (gives(b, i, key, length))
            return i;
    for (std::int32_t i = names; i < index; ++i)
        if (gives(b, i, key, length))
            return i;
    return -1;
}

// The name recording `index` was given by, for a message.
const char* input_of(const batch& b, std::int32_t index, path_name& path) {
    if (index < b.run.name_count)
        return b.run.names[index];
    const tree_recording& r = b.found[static_cast<std::size_t>(index - b.run.name_count)];
    const char* const name = tree_path(b, *r.tree, r.file, path);
    return name != nullptr ? name : "";
}

// Makes the folders of the output's name below DIR, as its key has them.
bool make_output_folders(batch& b, std::size_t key_length) {
    for (std::size_t at = b.prefix; at < b.prefix + key_length; ++at) {
        if (b.output.text[at] != '/')
            continue;
        b.output.text[at] = '\0';
        const bool made = make_folder(b.output.text);
        b.output.text[at] = '/';
        if (!made)
            return false;
    }
    return true;
}

void fail_on(const char* name, const char* message, const char* file, const char* why) {
    std::fprintf(stdout, "%s: %s\n", shown_name(name).text, message);
    std::fflush(stdout);
    std::fprintf(stderr, "cas-to-tap: %s: %s\n", shown_name(file).text, why);
}

// Converts (or decodes) recording number `index`, read from `name`, into
// DIR/KEY.tap (or .cas).
void convert_one(batch& b, run_inputs& inputs, const char* name, std::int32_t index) {
    std::size_t length = 0;
    const char* const key = output_key(b, index, length);
    const std::uint64_t key_hash = hash_of(key, length);
    const char* const extension = b.decode ? ".cas" : ".tap";
    const bool fits = b.folder_fits && b.prefix + length + 4 < path_name::most;
    if (fits) {
        std::memcpy(b.output.text + b.prefix, key, length);
        std::memcpy(b.output.text + b.prefix + length, extension, 5);
        b.output.length = b.prefix + length + 4;
    }
    ++b.recordings;
    std::int32_t earlier = -1;
    if (!fits) {
        std::fprintf(stdout, "%s: Can't open output file\n", shown_name(name).text);
        std::fflush(stdout);
        std::fprintf(stderr, "cas-to-tap: %s: its output's name would be longer than the %zu bytes a name may have\n",
                     shown_name(name).text, path_name::most - 1);
        ++b.failed;
    } else if ((earlier = earlier_gives(b, index, key, length, key_hash)) >= 0) {
        std::fprintf(stdout, "%s: Another recording of this run gives the same output %s\n", shown_name(name).text,
                     shown_name(b.output.text).text);
        std::fflush(stdout);
        path_name earlier_path;
        std::fprintf(stderr, "cas-to-tap: %s: %s gives it first, and is not replaced\n", shown_name(b.output.text).text,
                     shown_name(input_of(b, earlier, earlier_path)).text);
        ++b.failed;
    } else if (!make_output_folders(b, length)) {
        fail_on(name, "Can't open output file", b.output.text, last_error_text());
        ++b.failed;
    } else if (b.decode) {
        if (decode_recording(name, b.output.text, b.run.force, true) == exit_success)
            ++b.converted;
        else
            ++b.failed;
    } else {
        // The header's name, where none is given: the stem past the start
        // every recording of the batch shares.
        char header_name[header_name_bytes + 1] = "";
        if (b.run.header && b.run.header_name == nullptr) {
            std::size_t stem_length = 0;
            const char* const stem = header_stem(name, stem_length);
            const std::size_t skip = b.dropped < stem_length ? b.dropped : 0;
            std::size_t n = stem_length - skip;
            n = n < header_name_bytes ? n : header_name_bytes;
            std::memcpy(header_name, stem + skip, n);
            header_name[n] = '\0';
        }
        conversion job;
        job.input_name = name;
        job.output_name = b.output.text;
        job.scan = b.run.scan;
        job.header = b.run.header;
        job.header_name = b.run.header_name != nullptr ? b.run.header_name : header_name;
        job.force = b.run.force;
        job.prefix = name;
        job.inputs = &inputs;
        job.only_by_scan = &b.only_by_scan;
        job.outputs = &b.outputs;
        switch (convert_recording(job)) {
        case conversion_result::converted:
            ++b.converted;
            break;
        case conversion_result::converted_with_warnings:
            ++b.converted;
            ++b.warned;
            break;
        case conversion_result::failed:
            ++b.failed;
            break;
        }
    }
    add_seen(b.output_names, key_hash, index);
}

// Walks the folder given as name number `argument`, and tells what each
// of its files holds. False, with the message, where it cannot be walked
// or holds the output folder.
bool walk_given_folder(batch& b, int argument, const path_name& output_folder) {
    const char* const root = b.run.names[argument];
    path_name root_real;
    if (real_path(root, root_real) && root_real.length <= output_folder.length &&
        std::memcmp(root_real.text, output_folder.text, root_real.length) == 0 &&
        (output_folder.length == root_real.length || is_path_separator(output_folder.text[root_real.length]) ||
         is_path_separator(root_real.text[root_real.length - 1]))) {
        std::fprintf(stdout, "%s: Can't open output folder\n", shown_name(b.run.directory).text);
        std::fflush(stdout);
        std::fprintf(stderr, "cas-to-tap: %s: it lies in %s, which is read: its outputs would be read again\n",
                     shown_name(b.run.directory).text, shown_name(root).text);
        return false;
    }
    b.trees.emplace_back();
    walked_tree& tree = b.trees.back();
    tree.argument = argument;
    if (!walk_tree(root, tree.tree)) {
        fail_on(root, "Can't open input file", root, last_error_text());
        ++b.failed;
        b.trees.pop_back();
        return true;
    }
    for (std::size_t at = 0; at < tree.tree.files.size(); at += std::strlen(&tree.tree.files[at]) + 1)
        tree.starts.push_back(at);
    path_name path;
    for (std::size_t file = 0; file < tree.starts.size(); ++file) {
        const char* const name = tree_path(b, tree, file, path);
        tree.recording.push_back(name == nullptr || holds_recording(name));
    }
    b.passed_over += tree.tree.passed_over;
    if (tree.tree.unreadable > 0) {
        std::fprintf(stdout, "%s: Can't open input file\n", shown_name(root).text);
        std::fflush(stdout);
        std::fprintf(stderr, "cas-to-tap: %s: %ld folder%s in it could not be read\n", shown_name(root).text,
                     tree.tree.unreadable, tree.tree.unreadable == 1 ? "" : "s");
        ++b.failed;
    }
    return true;
}

}  // namespace

int convert_batch(const run_description& run) {
    const path_kind kind = status_of(run.directory).kind;
    if (kind == path_kind::missing || !is_folder(run.directory)) {
        // A name that cannot be looked at (too long, below a folder that
        // may not be entered) is told by the system's reason.
        const char* const why = kind == path_kind::missing   ? "no such folder"
                                : kind == path_kind::unknown ? last_error_text()
                                                             : "it is not a folder";
        std::fprintf(stdout, "%s: Can't open output folder\n", shown_name(run.directory).text);
        std::fflush(stdout);
        std::fprintf(stderr, "cas-to-tap: %s: %s\n", shown_name(run.directory).text, why);
        return exit_failure;
    }
    run_inputs inputs;
    inputs.names = run.names;
    inputs.count = run.name_count;
    batch b(run);
    b.decode = run.mode == run_mode::batch_decode;
    // Every output's name begins DIR/.
    std::size_t folder = std::strlen(run.directory);
    while (folder > 1 && is_path_separator(run.directory[folder - 1]))
        --folder;
    // "/" keeps its one separator: its outputs are /NAME.tap.
    const bool root = folder == 1 && is_path_separator(run.directory[0]);
    b.folder_fits = set_path(b.output, run.directory, folder, root ? "" : "/");
    b.prefix = b.output.length;

    // The folders among the names, walked first: a header's name is made
    // from every recording of the run.
    std::vector<bool> is_tree(static_cast<std::size_t>(run.name_count), false);
    path_name output_folder;
    const bool output_known = real_path(run.directory, output_folder);
    // Each name's one look tells a folder, and the identity that no
    // output may replace.
    for (int i = 0; i < run.name_count; ++i) {
        file_identity identity;
        bool known = false;
        const bool folder = is_folder(run.names[i], identity, known);
        if (known)
            note_run_input(inputs, i, identity);
        if (!folder)
            continue;
        is_tree[static_cast<std::size_t>(i)] = true;
        if (output_known && !walk_given_folder(b, i, output_folder))
            return exit_failure;
    }
    inputs.known = true;
    if (run.header && run.header_name == nullptr && !b.decode) {
        shared_start start;
        std::size_t length = 0;
        for (int i = 0; i < run.name_count; ++i)
            if (!is_tree[static_cast<std::size_t>(i)]) {
                const char* const stem = header_stem(run.names[i], length);
                add_stem(start, stem, length);
            }
        for (const walked_tree& tree : b.trees)
            for (std::size_t file = 0; file < tree.starts.size(); ++file)
                if (tree.recording[file]) {
                    const char* const stem = header_stem(&tree.tree.files[tree.starts[file]], length);
                    add_stem(start, stem, length);
                }
        b.dropped = dropped_bytes(start);
    }
    for (const walked_tree& tree : b.trees)
        for (std::size_t file = 0; file < tree.starts.size(); ++file)
            if (tree.recording[file])
                b.found.push_back({&tree, file});

    std::size_t next_found = 0;
    std::size_t next_tree = 0;
    for (int i = 0; i < run.name_count; ++i) {
        if (!is_tree[static_cast<std::size_t>(i)]) {
            convert_one(b, inputs, run.names[i], i);
            continue;
        }
        if (next_tree >= b.trees.size() || b.trees[next_tree].argument != i)
            continue;  // a folder that could not be walked
        const walked_tree& tree = b.trees[next_tree++];
        path_name path;
        for (std::size_t file = 0; file < tree.starts.size(); ++file) {
            if (!tree.recording[file]) {
                ++b.passed_over;
                continue;
            }
            const char* const name = tree_path(b, tree, file, path);
            const auto index = static_cast<std::int32_t>(run.name_count + static_cast<std::int64_t>(next_found++));
            if (name != nullptr)
                convert_one(b, inputs, name, index);
        }
    }
    std::fprintf(stderr, "cas-to-tap: %ld recording%s: %ld %s, ", b.recordings, b.recordings == 1 ? "" : "s",
                 b.converted, b.decode ? "decoded" : "converted");
    if (!b.decode)
        std::fprintf(stderr, "%ld with warnings, ", b.warned);
    std::fprintf(stderr, "%ld failed", b.failed);
    if (!run.scan && !b.decode)
        std::fprintf(stderr, "; %ld read right only by --scan", b.only_by_scan);
    if (!b.trees.empty() || b.passed_over > 0)
        std::fprintf(stderr, "; %ld other file%s passed over", b.passed_over, b.passed_over == 1 ? "" : "s");
    std::fwrite("\n", 1, 1, stderr);
    return status_of_printing(b.failed == 0 ? exit_success : exit_failure);
}
