#include "cli/convert.hpp"

#include "tape/cas_payload.hpp"
#include "cli/header_name.hpp"
#include "cli/messages.hpp"
#include "files/output_file.hpp"
#include "tape/recording_check.hpp"
#include "common/problems.hpp"
#include "source/open_recording.hpp"
#include "cli/run_inputs.hpp"
#include "cli/scan_summary.hpp"
#include "source/scan_recording.hpp"
#include "tap/tap_writer.hpp"
#include "tape/tape_scan.hpp"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

// Outside the stack: the writer with its buffer, and the check with its
// memory. They start as the loader's zero pages, which cost nothing until
// a conversion touches them; made on the heap for each run, their 220 KiB
// with the scan's would be cleared at every start, which more than doubles
// the instructions of converting a 6 KB recording. A run converts one
// recording at a time, on one thread, and each conversion resets them.
tap_writer writer;
recording_check check;
// The whole TAP, for an output written in place.
std::vector<std::uint8_t> in_place;

constexpr const char* not_a_tap = "Output file is not a TAP file: not replaced (-f replaces it)\n";

// Prints the failure's fixed message on standard output, and on standard
// error the file it concerns and why.
conversion_result fail(const conversion& job, const char* message, const char* file, const char* why) {
    std::FILE* const out = job.messages;
    if (job.prefix != nullptr)
        std::fprintf(out, "%s: ", shown_name(job.input_name).text);
    std::fwrite(message, 1, std::strlen(message), out);
    std::fflush(out);
    std::fprintf(stderr, "cas-to-tap: %s: %s\n", shown_name(file).text, why);
    return conversion_result::failed;
}

conversion_result fail_on_input(const conversion& job, const char* message, const char* why) {
    return fail(job, message, job.input_name, why);
}

conversion_result fail_on_output(const conversion& job, const char* message, const char* why) {
    return fail(job, message, job.output_name[0] != '\0' ? job.output_name : "\"\"",
                job.output_name[0] != '\0' ? why : "no name is given");
}

// Where the whole TAP is in the writer's buffer, none of it sent yet, and
// the output it replaces holds that TAP already, the output is kept and
// nothing is written.
void keep_unchanged_output(output_file& output) {
    if (!output.existing)
        return;
    std::size_t count = 0;
    const std::uint8_t* const tap = whole_tap(writer, count);
    if (tap != nullptr && keep_if_unchanged(output, tap, count))
        drop_buffered(writer);
}

constexpr const char* same_file = "Input and output are the same file\n";
constexpr const char* is_the_input = "it is the recording itself";

// Puts the written output in place, and tells how the conversion ended.
conversion_result commit(const conversion& job, output_file& output, const recording_input& input,
                         bool warned) {
    switch (commit_output(output, input.identity)) {
    case output_result::done:
        return warned ? conversion_result::converted_with_warnings : conversion_result::converted;
    case output_result::same_file:
        return fail_on_output(job, same_file, is_the_input);
    case output_result::cannot_open:
        return fail_on_output(job, "Can't open output file\n", output.refusal != nullptr ? output.refusal : last_error_text());
    case output_result::cannot_write:
        break;
    }
    if (output.may_be_complete) {
        char why[256];
        format_text(why, sizeof why, "closing it failed (%s): it was written in place, and may be complete",
                    last_error_text());
        return fail_on_output(job, "Can't write output file\n", why);
    }
    return fail_on_output(job, "Can't write output file\n", last_error_text());
}

// Opens and measures the input, and refuses an output that is the input
// (or, in a batch, another of its recordings). False, with the message
// printed, where the conversion cannot go on.
bool open_input(const conversion& job, recording_input& input, output_file& output, output_result& output_is,
                conversion_result& result) {
    // A stream is held whole; one that converts by its offsets is at most
    // the largest recording whose program fits a block.
    const input_result opened = open_recording(job.input_name, input, job.scan ? most_stream_bytes : cas::largest_recording);
    if (opened != input_result::done) {
        result = fail_on_input(job, input_message(opened),
                               opened == input_result::too_large && !job.scan && input.layout == tape_layout::fixed
                                   ? "it holds more program bytes than the 65,533 a TAP block takes"
                                   : input_reason(opened, input));
        return false;
    }
    // Writing the output must never touch the input, under any other name
    // (a path spelled otherwise, a hard or symbolic link).
    output_is = inspect_output(output, job.output_name, input.identity);
    if (output_is == output_result::done && job.inputs != nullptr && output.status.kind != path_kind::missing &&
        is_run_input(*job.inputs, output.status.identity)) {
        result = fail_on_output(job, same_file, "it is another recording of this run");
        return false;
    }
    if (output_is == output_result::same_file) {
        result = fail_on_output(job, same_file, is_the_input);
        return false;
    }
    return true;
}

// An existing output that is neither empty nor a TAP (a recording, given
// as the output by a slip) is kept, unless -f asks otherwise: the message
// that says why, or nullptr.
const char* keeps_output(const conversion& job, const output_file& output) {
    if (output.status.kind != path_kind::regular || job.force)
        return nullptr;
    errno = 0;
    switch (may_replace(output)) {
    case replacing::done:
        return nullptr;
    case replacing::not_a_tap:
        return not_a_tap;
    case replacing::cannot_open:
        break;
    }
    return "Can't open output file\n";
}

// The inspected output may be written: it could be told apart from the
// input, and is not to be kept. False, with the message printed.
bool output_may_be_written(const conversion& job, const output_file& output, output_result output_is,
                           conversion_result& result) {
    if (output_is != output_result::done) {
        result = fail_on_output(job, "Can't open output file\n",
                                output.refusal != nullptr ? output.refusal : last_error_text());
        return false;
    }
    if (const char* const kept = keeps_output(job, output)) {
        result = fail_on_output(job, kept, kept == not_a_tap ? "it holds other bytes than TAP blocks" : last_error_text());
        return false;
    }
    return true;
}

conversion_result convert_by_offsets(const conversion& job, recording_input& input, output_file& output,
                                     output_result output_is) {
    conversion_result result = conversion_result::failed;

    const std::int64_t data_length = payload_length(input.size);
    if (data_length + block_overhead > largest_block_length)
        return fail_on_input(job, "Input file too large for a TAP block\n",
                             "it holds more program bytes than the 65,533 a TAP block takes");
    if (!output_may_be_written(job, output, output_is, result))
        return result;

    const output_result opened = open_output(output, job.output_name, input.identity);
    if (opened == output_result::same_file)
        return fail_on_output(job, same_file, is_the_input);
    if (opened != output_result::done)
        return fail_on_output(job, "Can't open output file\n", output.refusal != nullptr ? output.refusal : last_error_text());
    // An output written in place stays as it was until the whole TAP is
    // known: it gathers in memory, read from one pass over the input.
    reset_writer(writer, &output.file, output.regular_in_place ? &in_place : nullptr);
    if (job.header) {
        char name[header_name_bytes];
        header_name_for(job.header_name, job.input_name, job.output_name, name);
        put_header_block(writer, name, static_cast<std::uint16_t>(data_length), basic::program_address);
    }
    begin_block(writer, static_cast<std::uint16_t>(data_length + block_overhead));
    reset_recording_check(check, input.size);
    // Where the whole block stays in the writer's buffer, so does the
    // program, and the check need not keep a copy.
    const std::size_t program_at = writer.buffered;
    check.keeps_program = program_at + static_cast<std::size_t>(data_length) + 1 > tap_writer::buffer_bytes;
    std::int64_t offset = 0;
    const bool read = read_recording(input, [&](const std::uint8_t* data, std::size_t count) {
        if (writer.failed)
            return false;
        check_recording_bytes(check, data, count);
        put_payload(writer, offset, data, count);
        offset += static_cast<std::int64_t>(count);
        return true;
    });
    if (!read) {
        const char* const why = writer.failed ? last_error_text() : read_failure_text(input);
        discard_output(output);
        if (writer.failed)
            return fail_on_output(job, "Can't write output file\n", why);
        return fail_on_input(job, "Can't read input file\n", why);
    }
    close_block(writer);
    keep_unchanged_output(output);
    if (!flush_writer(writer) || (writer.held != nullptr && !write_in_place(output, in_place.data(), in_place.size()))) {
        const char* const why = last_error_text();
        discard_output(output);
        return fail_on_output(job, "Can't write output file\n", why);
    }

    // The block is as the offsets make it, whatever the check found; where
    // the layout is not CSAVE's, a scan may say what the tape holds.
    finish_recording(check, check.keeps_program ? nullptr : writer.buffer + program_at);
    if (check.problems.count > 0) {
        char hint[layout_hint_bytes];
        layout_hint(input, hint);
        if (hint[0] != '\0') {
            std::fprintf(stderr, "cas-to-tap: %s: %s\n", shown_name(job.input_name).text, hint);
            if (job.only_by_scan != nullptr)
                ++*job.only_by_scan;
        }
    }
    print_problems(stderr, "cas-to-tap: ", job.input_name, check.problems, input);
    input.file = os_file();
    return commit(job, output, input, check.problems.count > 0);
}

// Writes the ready save as a TAP block, with its header where asked;
// opens the output for the first one. False, with the message printed.
bool write_save(const conversion& job, output_file& output, const recording_input& input, conversion_result& result) {
    std::uint32_t length = 0;
    const tape_save& save = shared_scan().save;
    const std::uint8_t* const data = save_data(save, length);
    if (length + block_overhead > largest_block_length) {
        result = fail_on_input(job, "Input file too large for a TAP block\n",
                               "a save holds more bytes than the 65,533 a TAP block takes");
        return false;
    }
    if (writer.out == nullptr) {
        const output_result opened = open_output(output, job.output_name, input.identity);
        if (opened != output_result::done) {
            result = opened == output_result::same_file
                         ? fail_on_output(job, same_file, is_the_input)
                         : fail_on_output(job, "Can't open output file\n", output.refusal != nullptr ? output.refusal : last_error_text());
            return false;
        }
        writer.out = &output.file;
        if (output.regular_in_place)
            writer.held = &in_place;
    }
    if (job.header) {
        char name[header_name_bytes];
        header_name_for(job.header_name, job.input_name, job.output_name, name);
        const std::uint32_t start = save.basic ? basic::program_address : save.address;
        put_header_block(writer, name, static_cast<std::uint16_t>(length), static_cast<std::uint16_t>(start));
    }
    begin_block(writer, static_cast<std::uint16_t>(length + block_overhead));
    put_bytes(writer, data, length);
    close_block(writer);
    return !writer.failed;
}

conversion_result convert_scanned(const conversion& job, recording_input& input, output_file& output,
                                  output_result output_is) {
    conversion_result result = conversion_result::failed;
    if (!output_may_be_written(job, output, output_is, result))
        return result;

    reset_writer(writer, nullptr);
    in_place.clear();
    tape_scan& scan = shared_scan();
    const scan_result scanned = scan_recording(
        input, scan, [&](const tape_scan&) { return write_save(job, output, input, result); });
    const bool read = scanned != scan_result::cannot_read;
    const bool failed = scanned == scan_result::stopped;
    if (!read && !failed) {
        const char* const why = read_failure_text(input);
        discard_output(output);
        return fail_on_input(job, "Can't read input file\n", why);
    }
    if (failed) {
        const char* const why = last_error_text();
        discard_output(output);
        return writer.failed ? fail_on_output(job, "Can't write output file\n", why) : result;
    }
    if (scan.saves == 0) {
        print_problems(stderr, "cas-to-tap: ", job.input_name, scan.problems, input);
        return fail_on_input(job, "No good block found: the file holds no recorded program\n",
                             "no block of the monitor's with checksums that hold");
    }
    keep_unchanged_output(output);
    if (!flush_writer(writer) || (writer.held != nullptr && !write_in_place(output, in_place.data(), in_place.size()))) {
        const char* const why = last_error_text();
        discard_output(output);
        return fail_on_output(job, "Can't write output file\n", why);
    }
    print_problems(stderr, "cas-to-tap: ", job.input_name, source_notes(input), input);
    print_problems(stderr, "cas-to-tap: ", job.input_name, scan.problems, input);
    input.file = os_file();
    return commit(job, output, input, scan.problems.count > 0 || source_notes(input).count > 0);
}

}  // namespace

conversion_result convert_recording(const conversion& asked) {
    // A TAP written to standard output is the data there: no message may
    // land in it.
    conversion job = asked;
    bool data_out = false;
    if (!names_standard_output(job.output_name, data_out, job.outputs))
        return fail_on_output(job, "Can't open output file\n", last_error_text());
    if (data_out)
        job.messages = message_stream(true);
    recording_input input;
    output_file output;
    output.run = job.outputs;
    output_result output_is = output_result::done;
    conversion_result result = conversion_result::failed;
    if (!open_input(job, input, output, output_is, result))
        return result;
    if (job.scan)
        return convert_scanned(job, input, output, output_is);
    // A source read only by its blocks (a sound, a dump) is converted so.
    if (input.layout == tape_layout::by_blocks) {
        std::fprintf(stderr, "cas-to-tap: %s: %s, read by its blocks as --scan reads them\n",
                     shown_name(job.input_name).text, input.described);
        return convert_scanned(job, input, output, output_is);
    }
    return convert_by_offsets(job, input, output, output_is);
}
