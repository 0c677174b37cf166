/*
 * Converts the recordings of one run into a folder, one .tap for each, and goes on to the next
 * when one fails. All inputs are entered in input_files before the first conversion, so that no
 * output replaces a recording, even one still to be read. Each output name is then built from the
 * input's stem and tested against earlier names and against the inputs before convert_recording is
 * called. The two seen_set filters answer most "not met" cases without going through the
 * arguments, and a possible match is confirmed by comparing the names or identities themselves.
 */
#include "batch.hpp"

#include "convert.hpp"
#include "file_io.hpp"
#include "messages.hpp"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <initializer_list>

namespace {

// Which output names and input files this run has met, as bits set by two
// hashes each: memory stays the same however many recordings there are. A
// bit found set is only a maybe, made sure of by going through the
// arguments again.
struct seen_set {
    // 65,536 bits are 1,024 words, or 8 KiB for each set.
    static constexpr std::size_t bits = 1u << 16;
    std::uint64_t words[bits / 64] = {};
};

std::uint64_t hash_of(const void* data, std::size_t count) {
    std::uint64_t hash = 14695981039346656037ull;  // FNV-1a
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    for (std::size_t i = 0; i < count; ++i)
        hash = (hash ^ bytes[i]) * 1099511628211ull;
    return hash;
}

// Sets the bits of `hash`; true where they were all set already.
bool add_seen(seen_set& set, std::uint64_t hash) {
    bool all = true;
    // The two positions come from separate parts of the hash, its bits 0 to 15 and 32 to 47. They
    // may coincide, which only makes a false maybe likelier.
    for (const std::uint64_t bit : {hash % seen_set::bits, (hash >> 32) % seen_set::bits}) {
        std::uint64_t& word = set.words[bit / 64];
        const std::uint64_t mask = std::uint64_t{1} << (bit % 64);
        all = all && (word & mask) != 0;
        word |= mask;
    }
    return all;
}

// Bits are set and not cleared, so one clear bit proves that the hash was not added; only a true
// needs the slower search.
bool maybe_seen(const seen_set& set, std::uint64_t hash) {
    for (const std::uint64_t bit : {hash % seen_set::bits, (hash >> 32) % seen_set::bits})
        if ((set.words[bit / 64] & (std::uint64_t{1} << (bit % 64))) == 0)
            return false;
    return true;
}

seen_set output_names;
seen_set input_files;

// The part of `name` that names its output: the file name without folders
// and without a last extension .cas of any case.
const char* output_stem(const char* name, std::size_t& length) {
    const char* base = name;
    for (const char* at = name; *at != '\0'; ++at)
        if (is_path_separator(*at))
            base = at + 1;
    length = std::strlen(base);
    // The length must be above 4, so a file named just .cas keeps its whole name instead of giving
    // an empty stem. For tapes/GAME.CAS the base is GAME.CAS, the dot is at 4 and the length
    // becomes 4.
    const char* const dot = length > 4 ? base + length - 4 : nullptr;
    if (dot != nullptr && *dot == '.') {
        const char* const cas = "cas";
        bool same = true;
        // Setting bit 0x20 turns an ASCII capital into its small letter, so CAS, Cas and cas all
        // match.
        for (int i = 0; i < 3; ++i)
            same = same && (dot[1 + i] | 0x20) == cas[i];
        if (same)
            length = static_cast<std::size_t>(dot - base);
    }
    // The result points into `name` and is not ended by a 00 at `length`, so callers must use the
    // two together.
    return base;
}

// Whether a recording before number `index` gives the same output name.
bool earlier_gives(const run_description& run, int index) {
    std::size_t length = 0;
    const char* const stem = output_stem(run.names[index], length);
    if (!maybe_seen(output_names, hash_of(stem, length)))
        return false;
    // Earlier names count whether or not their conversion worked, so a second GAME.cas is refused
    // even after the first has failed.
    for (int i = 0; i < index; ++i) {
        std::size_t other_length = 0;
        const char* const other = output_stem(run.names[i], other_length);
        std::size_t same = 0;
        while (same < length && other_length == length && other[same] == stem[same])
            ++same;
        if (other_length == length && same == length)
            return true;
    }
    return false;
}

std::uint64_t hash_of(const file_identity& identity) {
    // The hash covers the object's raw bytes, so the filter relies on equal identities being equal
    // byte for byte.
    return hash_of(&identity, sizeof identity);
}

// Whether `output` is one of this run's inputs.
bool is_an_input(const run_description& run, const char* output) {
    file_identity identity;
    bool missing = false;
    // An output without an identity, such as one that does not exist yet, cannot be matched with
    // an input and gives false.
    if (!identity_of(output, identity, missing) || !maybe_seen(input_files, hash_of(identity)))
        return false;
    for (int i = 0; i < run.name_count; ++i) {
        file_identity input;
        if (identity_of(run.names[i], input, missing) && input == identity)
            return true;
    }
    return false;
}

}  // namespace

int convert_batch(const run_description& run) {
    if (status_of(run.directory).kind == path_kind::missing || !is_folder(run.directory)) {
        std::fprintf(stdout, "%s: Can't open output folder\n", shown_name(run.directory));
        return exit_failure;
    }
    for (int i = 0; i < run.name_count; ++i) {
        file_identity identity;
        bool missing = false;
        if (identity_of(run.names[i], identity, missing))
            add_seen(input_files, hash_of(identity));
    }
    std::size_t folder = std::strlen(run.directory);
    // Separators at the end are dropped because one is added below, but the first character stays,
    // so that / remains the root folder.
    while (folder > 1 && is_path_separator(run.directory[folder - 1]))
        --folder;
    long converted = 0;
    long warned = 0;
    long failed = 0;
    for (int i = 0; i < run.name_count; ++i) {
        const char* const name = run.names[i];
        std::size_t length = 0;
        const char* const stem = output_stem(name, length);
        path_name output;
        // The steps depend on each other in this order: the length is tested only once the folder
        // is in place. Staying strictly below `most` leaves a place for the closing 00 after the
        // stem and .tap.
        const bool fits = set_path(output, run.directory, folder, "/") &&
                          set_path(output, output.text, output.length, "") &&
                          output.length + length + 4 < path_name::most;
        if (fits) {
            std::memcpy(output.text + output.length, stem, length);
            // Five bytes are copied, so the 00 comes along, but the length grows by only four for
            // the extension: GAME adds 8.
            std::memcpy(output.text + output.length + length, ".tap", 5);
            output.length += length + 4;
        }
        // This case comes first because output.text holds the full name only where it fits, and
        // the later cases use it.
        if (!fits) {
            std::fprintf(stdout, "%s: Can't open output file\n", shown_name(name));
            ++failed;
        } else if (earlier_gives(run, i)) {
            std::fprintf(stdout, "%s: Another recording of this run gives the same output %s\n", shown_name(name),
                         shown_name(output.text));
            ++failed;
        } else if (is_an_input(run, output.text)) {
            std::fprintf(stdout, "%s: Input and output are the same file: %s is a recording of this run\n",
                         shown_name(name), shown_name(output.text));
            ++failed;
        } else {
            conversion job;
            job.input_name = name;
            job.output_name = output.text;
            job.scan = run.scan;
            job.header = run.header;
            job.force = run.force;
            job.prefix = name;
            switch (convert_recording(job)) {
            case conversion_result::converted:
                ++converted;
                break;
            // A conversion with warnings counts in both totals: of five recordings, one with
            // warnings and one failed, the summary gives 4 converted, 1 with warnings, 1 failed.
            case conversion_result::converted_with_warnings:
                ++converted;
                ++warned;
                break;
            case conversion_result::failed:
                ++failed;
                break;
            }
        }
        // Added after the test above, so that a recording's own bits do not cause a needless
        // search, and also for those that failed.
        add_seen(output_names, hash_of(stem, length));
    }
    std::fprintf(stderr, "cas-to-tap: %d recording%s: %ld converted, %ld with warnings, %ld failed\n",
                 run.name_count, run.name_count == 1 ? "" : "s", converted, warned, failed);
    // One failure is enough for exit_failure; warnings alone leave exit_success.
    return status_of_printing(failed == 0 ? exit_success : exit_failure);
}
