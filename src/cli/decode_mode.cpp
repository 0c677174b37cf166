#include "cli/decode_mode.hpp"

#include "cli/block_labels.hpp"
#include "cli/messages.hpp"
#include "files/output_file.hpp"
#include "common/problems.hpp"
#include "source/open_recording.hpp"
#include "source/scan_recording.hpp"
#include "tape/tape_scan.hpp"

#include <cstdio>
#include <vector>

namespace {

// Where a failure's fixed message goes, and what comes before it.
struct failure_lines {
    const char* prefix = nullptr;  // the recording's name, in a batch
    std::FILE* out = stdout;       // standard error where the CAS goes to standard output
};

int fail(const failure_lines& told, const char* message, const char* file, const char* why) {
    std::FILE* const out = told.out;
    if (told.prefix != nullptr)
        std::fprintf(out, "%s: ", shown_name(told.prefix).text);
    std::fputs(message, out);
    std::fflush(out);
    std::fprintf(stderr, "cas-to-tap: %s: %s\n", shown_name(file).text, why);
    return exit_failure;
}

}  // namespace

int decode_recording(const char* input_name, const char* output_name, bool force, bool in_batch, const char* labels) {
    failure_lines told;
    told.prefix = in_batch ? input_name : nullptr;
    // A CAS written to standard output is the data there.
    bool data_out = false;
    if (!names_standard_output(output_name, data_out))
        return fail(told, "Can't open output file\n", output_name, last_error_text());
    told.out = message_stream(data_out);
    recording_input input;
    const input_result opened = open_recording(input_name, input);
    if (opened != input_result::done)
        return fail(told, input_message(opened), input_name, input_reason(opened, input));

    output_file output;
    const output_result inspected = inspect_output(output, output_name, input.identity);
    if (inspected == output_result::same_file)
        return fail(told, "Input and output are the same file\n", output_name, "it is the recording itself");
    if (inspected != output_result::done)
        return fail(told, "Can't open output file\n", output_name,
                    output.refusal != nullptr ? output.refusal : last_error_text());
    // A file that holds something, a TAP as well, is kept unless -f: a CAS
    // has no mark of its own to tell it from the file a slip put in its
    // place.
    if (!force && output.status.kind == path_kind::regular) {
        const replacing kept = may_replace_if_empty(output);
        if (kept == replacing::cannot_open)
            return fail(told, "Can't open output file\n", output_name, last_error_text());
        if (kept != replacing::done)
            return fail(told, "Output file is not empty: not replaced (-f replaces it)\n", output_name,
                        "it holds something already");
    }

    // What a scan finds wrong, to name; and whether the tape holds a block
    // at all. A file with none (text, a TAP, an empty stream) is no tape:
    // copied, it would make a CAS that holds nothing of one.
    tape_scan& scan = shared_scan();
    if (scan_recording(input, scan, [](const tape_scan&) { return true; }) != scan_result::done)
        return fail(told, "Can't read input file\n", input_name, read_failure_text(input));
    if (scan.saves == 0) {
        print_problems(stderr, "cas-to-tap: ", input_name, scan.problems, input);
        return fail(told, "No good block found: the file holds no recorded program\n", input_name,
                    input.heard.channels > 0 ? "no block heard in it has checksums that hold, or can be trusted"
                                           : "no block of the monitor's with checksums that hold");
    }
    if (open_output(output, output_name, input.identity) != output_result::done)
        return fail(told, "Can't open output file\n", output_name,
                    output.refusal != nullptr ? output.refusal : last_error_text());
    // An output written in place stays as it was until the whole tape is
    // known: it gathers in memory, and is then written in one step.
    std::vector<std::uint8_t> whole;
    bool written = true;
    const bool read = read_recording(input, [&](const std::uint8_t* data, std::size_t count) {
        if (output.regular_in_place)
            whole.insert(whole.end(), data, data + count);
        else
            written = write_all(output.file, data, count);
        return written;
    });
    if (read && written && output.regular_in_place)
        written = write_in_place(output, whole.data(), whole.size());
    if (!read || !written) {
        const char* const why = written ? read_failure_text(input) : last_error_text();
        discard_output(output);
        return written ? fail(told, "Can't read input file\n", input_name, why)
                       : fail(told, "Can't write output file\n", output_name, why);
    }
    if (commit_output(output, input.identity) != output_result::done)
        return fail(told, "Can't write output file\n", output_name, last_error_text());
    print_problems(stderr, "cas-to-tap: ", input_name, source_notes(input), input);
    print_problems(stderr, "cas-to-tap: ", input_name, scan.problems, input);
    if (labels != nullptr && !write_labels(input_name, labels, input, force, told.out))
        return exit_failure;
    return exit_success;
}
