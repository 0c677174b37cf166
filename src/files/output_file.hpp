// How the output file is replaced, so that no fault loses an earlier
// output or the input:
//
// - A regular file, or a name where nothing is yet, gets the TAP through a
//   new temporary file beside it, renamed over it once every byte is
//   written and the file closed. A symbolic link is followed to its target,
//   whose folder takes the temporary file, so the link stays a link. The
//   result keeps an existing file's permission bits, and its owner and
//   group where the process may set them. A failure removes the temporary
//   file and leaves the old output as it was.
// - An existing file that the process may not write is refused. Where the
//   temporary file cannot be made for a reason that does not forbid
//   writing the output (a folder that refuses new files, a name too long
//   for the temporary's, no free inode), the output is written in place:
//   emptied only once the whole input has been read.
// - Anything else (a device, a pipe, a terminal) is written in place and
//   never removed.
//
// There is no fsync, as with cp: the rename makes the output all or nothing
// when the process fails, not when the machine does.
#pragma once

#include "files/file_io.hpp"

#include <cstddef>
#include <cstdint>

// What a run that writes many outputs (a batch) learns once rather than
// for each: the status of standard output and standard error, which
// cannot change within the run (the program never moves its descriptors
// 1 and 2), and the state the temporary files' names are drawn from,
// seeded from the system's random source at the first.
struct output_run {
    bool streams_known = false;
    bool output_told = false;  // standard output's status could be taken
    bool error_told = false;
    bool output_keeps_nothing = false;
    bool error_keeps_nothing = false;
    file_identity output_identity;
    file_identity error_identity;
    bool names_seeded = false;
    std::uint64_t names_state = 0;
};

struct output_file {
    output_file() = default;
    output_file(const output_file&) = delete;
    output_file& operator=(const output_file&) = delete;
    ~output_file();

    os_file file;            // what the TAP is written to
    path_name target;        // the file that ends up with the TAP
    path_status status;      // what the target was when inspected
    // The existing target, where may_replace read it and it may be written,
    // and which file that is: kept by the look that may_replace takes,
    // for open_output, and by open_output for keep_if_unchanged.
    mutable os_file existing;
    mutable file_identity existing_identity;
    mutable std::int64_t existing_size = -1;  // as may_replace found it
    path_name temporary;     // the file written, renamed over `target`; empty in place
    bool regular_in_place = false;
    bool emptied = false;    // in place: emptied, once the whole input has been read
    bool created = false;    // in place: a new file this run made
    bool may_be_complete = false;  // in place: written whole, but its close failed
    bool unchanged = false;  // the target held the new content already, and is kept
    const char* refusal = nullptr; // why it cannot be opened, where the system gives no reason
    output_run* run = nullptr;     // a batch's, or none: each asked for this output alone
};

enum class output_result { done, same_file, cannot_open, cannot_write };

// Whether `name` leads to what standard output writes to, by any spelling
// (-, /dev/stdout, /dev/./stdout, /proc/PID/fd/1, a link, the file it was
// sent to): the output is then the data there, and no message may go
// there. A character device (/dev/null) keeps nothing, and is not counted.
// False where that cannot be told. `run`, where given, holds what the
// run has learnt of standard output.
bool names_standard_output(const char* name, bool& is, output_run* run = nullptr);

// Whether `name` leads to the input: same_file, done where it does not or
// where nothing is there, cannot_open where that cannot be told.
output_result compare_with_input(const char* name, const file_identity& input);

// Finds what the output `name` leads to, following links: same_file where
// that is the input, cannot_open where it cannot be told, else done.
output_result inspect_output(output_file& output, const char* name, const file_identity& input);

// Whether the inspected output, an existing regular file, may be replaced
// without -f: done where it is empty or a TAP file (blocks, each a 16-bit
// length of at least 2, a flag and a checksum, and that many bytes, ending
// exactly at the end of the file; at most 64 MiB, so the walk is quick),
// not_a_tap where it is anything else (a recording given as the output by
// a slip), cannot_open where it cannot be read to tell. Where it may be
// replaced and written, open_output takes the descriptor it was read
// through.
enum class replacing { done, not_a_tap, cannot_open };
replacing may_replace(const output_file& output);

// The same where only an empty file may be replaced without -f (a CAS has
// no mark of its own to tell it by): done where the existing regular file
// is empty, not_a_tap where it holds anything, cannot_open where it cannot
// be read to tell.
replacing may_replace_if_empty(const output_file& output);

// Opens the output `name`, as inspected, for writing.
output_result open_output(output_file& output, const char* name, const file_identity& input);

// Empties a regular output that is written in place, once the input has
// been read whole (so that a failed read leaves it as it was).
bool empty_in_place(output_file& output);

// Rewrites a regular output in place with the whole new content, known to
// be good: emptied and written with the signals that end a run held, so
// that none cuts it short. Before this the old output is untouched.
bool write_in_place(output_file& output, const std::uint8_t* data, std::size_t count);

// Where the output replaces a regular file that holds exactly `data`
// already (a run again over the same recordings), keeps that file: its
// times set to now, as a rewrite would set them, and nothing written or
// renamed, so that a re-run costs no rewrite of every output; true then,
// and commit_output only removes the temporary file. False where the file
// holds anything else or cannot be read to tell (written with -f, which
// opens it for writing alone): the TAP is then written as ever.
bool keep_if_unchanged(output_file& output, const std::uint8_t* data, std::size_t count);

// Puts the written output in place: closes it and renames it over its
// target, after the input is compared with the target once more. Where
// the rename is not allowed (a sticky folder) but the target may be
// written, the TAP is copied into it. On any failure the output is
// discarded, but for one written whole in place whose close failed.
output_result commit_output(output_file& output, const file_identity& input);

// Leaves no trace of an output that failed: removes the temporary file, or
// a regular file written in place. A device or a pipe is left alone.
void discard_output(output_file& output);
