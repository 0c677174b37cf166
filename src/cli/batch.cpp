#include "cli/batch.hpp"

#include "cli/convert.hpp"
#include "files/file_io.hpp"
#include "cli/messages.hpp"
#include "cli/run_inputs.hpp"
#include "cli/seen_set.hpp"

#include <cstdint>
#include <cstdio>
#include <cstring>

namespace {

// The output names this run has given.
seen_set output_names;

// The part of `name` that names its output: the file name without folders
// and without a last extension, of any case, that a recording's file has
// (.cas, a dump's .nas, or a sound's: .wav, .flac, .aif, .aiff, .ogg).
const char* output_stem(const char* name, std::size_t& length) {
    const std::size_t whole = std::strlen(name);
    std::size_t start = whole;  // past the last separator
    while (start > 0 && !is_path_separator(name[start - 1]))
        --start;
    const char* const base = name + start;
    length = whole - start;
    static const char* const extensions[] = {".cas", ".nas", ".wav", ".flac", ".aif", ".aiff", ".ogg"};
    for (const char* extension : extensions) {
        const std::size_t n = std::strlen(extension);
        if (length <= n)
            continue;
        bool same = true;
        for (std::size_t i = 0; i < n; ++i)
            same = same && (base[length - n + i] | 0x20) == extension[i];
        if (same) {
            length -= n;
            break;
        }
    }
    return base;
}

// Whether recording `other` gives the output name `length` bytes at `stem`.
bool gives(const run_description& run, int other, const char* stem, std::size_t length) {
    std::size_t other_length = 0;
    const char* const other_stem = output_stem(run.names[other], other_length);
    if (other_length != length)
        return false;
    for (std::size_t i = 0; i < length; ++i)
        if (other_stem[i] != stem[i])
            return false;
    return true;
}

// The recording before number `index` that gives the same output name,
// `length` bytes at `stem`, or -1: the first noted under its hash, or,
// only where two names share a hash, any other.
int earlier_gives(const run_description& run, int index, const char* stem, std::size_t length) {
    const std::int32_t first = first_seen(output_names, hash_of(stem, length));
    if (first < 0)
        return -1;
    if (gives(run, first, stem, length))
        return first;
    for (int i = 0; i < index; ++i)
        if (gives(run, i, stem, length))
            return i;
    return -1;
}

}  // namespace

int convert_batch(const run_description& run) {
    const bool missing = status_of(run.directory).kind == path_kind::missing;
    if (missing || !is_folder(run.directory)) {
        std::fprintf(stdout, "%s: Can't open output folder\n", shown_name(run.directory));
        std::fflush(stdout);
        std::fprintf(stderr, "cas-to-tap: %s: %s\n", shown_name(run.directory),
                     missing ? "no such folder" : "it is not a folder");
        return exit_failure;
    }
    static run_inputs inputs;
    inputs.names = run.names;
    inputs.count = run.name_count;
    // Every output's name begins DIR/.
    path_name output;
    std::size_t folder = std::strlen(run.directory);
    while (folder > 1 && is_path_separator(run.directory[folder - 1]))
        --folder;
    // "/" keeps its one separator: its outputs are /NAME.tap.
    const bool root = folder == 1 && is_path_separator(run.directory[0]);
    const bool folder_fits = set_path(output, run.directory, folder, root ? "" : "/");
    const std::size_t prefix = output.length;
    long converted = 0;
    long warned = 0;
    long failed = 0;
    long only_by_scan = 0;
    for (int i = 0; i < run.name_count; ++i) {
        const char* const name = run.names[i];
        std::size_t length = 0;
        const char* const stem = output_stem(name, length);
        const bool fits = folder_fits && prefix + length + 4 < path_name::most;
        if (fits) {
            std::memcpy(output.text + prefix, stem, length);
            std::memcpy(output.text + prefix + length, ".tap", 5);
            output.length = prefix + length + 4;
        }
        int earlier = -1;
        if (!fits) {
            std::fprintf(stdout, "%s: Can't open output file\n", shown_name(name));
            std::fflush(stdout);
            std::fprintf(stderr, "cas-to-tap: %s: its output's name would be longer than the %zu bytes a name may have\n",
                         shown_name(name), path_name::most - 1);
            ++failed;
        } else if ((earlier = earlier_gives(run, i, stem, length)) >= 0) {
            std::fprintf(stdout, "%s: Another recording of this run gives the same output %s\n", shown_name(name),
                         shown_name(output.text));
            std::fflush(stdout);
            std::fprintf(stderr, "cas-to-tap: %s: %s gives it first, and is not replaced\n", shown_name(output.text),
                         shown_name(run.names[earlier]));
            ++failed;
        } else {
            conversion job;
            job.input_name = name;
            job.output_name = output.text;
            job.scan = run.scan;
            job.header = run.header;
            job.force = run.force;
            job.prefix = name;
            job.inputs = &inputs;
            job.only_by_scan = &only_by_scan;
            switch (convert_recording(job)) {
            case conversion_result::converted:
                ++converted;
                break;
            case conversion_result::converted_with_warnings:
                ++converted;
                ++warned;
                break;
            case conversion_result::failed:
                ++failed;
                break;
            }
        }
        add_seen(output_names, hash_of(stem, length), i);
    }
    std::fprintf(stderr, "cas-to-tap: %d recording%s: %ld converted, %ld with warnings, %ld failed", run.name_count,
                 run.name_count == 1 ? "" : "s", converted, warned, failed);
    if (!run.scan)
        std::fprintf(stderr, "; %ld read right only by --scan", only_by_scan);
    std::fwrite("\n", 1, 1, stderr);
    return status_of_printing(failed == 0 ? exit_success : exit_failure);
}
