#include "cli/decode_mode.hpp"

#include "cli/messages.hpp"
#include "files/output_file.hpp"
#include "common/problems.hpp"
#include "source/recording_input.hpp"
#include "tape/scan_input.hpp"
#include "tape/tape_scan.hpp"

#include <cstdio>
#include <vector>

namespace {

int fail(const char* message, const char* file, const char* why) {
    std::FILE* const out = message_stream();
    std::fputs(message, out);
    std::fflush(out);
    std::fprintf(stderr, "cas-to-tap: %s: %s\n", shown_name(file), why);
    return exit_failure;
}

}  // namespace

int decode_recording(const char* input_name, const char* output_name, bool force) {
    // A CAS written to standard output is the data there.
    int fd = -1;
    if (descriptor_named(output_name, fd) && fd == 1)
        messages_to_standard_error();
    recording_input input;
    const input_result opened = open_recording(input_name, input);
    if (opened != input_result::done)
        return fail(input_message(opened), input_name, input_reason(opened, input));

    output_file output;
    const output_result inspected = inspect_output(output, output_name, input.identity);
    if (inspected == output_result::same_file)
        return fail("Input and output are the same file\n", output_name, "it is the recording itself");
    if (inspected != output_result::done)
        return fail("Can't open output file\n", output_name,
                    output.refusal != nullptr ? output.refusal : last_error_text());
    // A file that holds something is kept, unless -f: a CAS has no mark of
    // its own to tell it from the file a slip put in its place.
    if (!force && output.status.kind == path_kind::regular && may_replace(output) != replacing::done)
        return fail("Output file is not empty: not replaced (-f replaces it)\n", output_name,
                    "it holds other bytes than TAP blocks");
    if (open_output(output, output_name, input.identity) != output_result::done)
        return fail("Can't open output file\n", output_name,
                    output.refusal != nullptr ? output.refusal : last_error_text());

    // What a scan finds wrong, to name.
    tape_scan& scan = shared_scan();
    if (scan_recording(input, scan, [](const tape_scan&) { return true; }) != scan_result::done) {
        const char* const why = read_failure_text();
        discard_output(output);
        return fail("Can't read input file\n", input_name, why);
    }
    // A tape with no good block holds nothing to load: a CAS of it would
    // pass for a tape read, so none is written.
    if (scan.saves == 0) {
        discard_output(output);
        print_problems(stderr, "cas-to-tap: ", input_name, scan.problems);
        return fail("No good block found: the file holds no recorded program\n", input_name,
                    input.sound != nullptr ? "no block heard in it has checksums that hold, or can be trusted"
                                           : "no block of the monitor's with checksums that hold");
    }
    // An output written in place stays as it was until the whole tape is
    // known: it gathers in memory, and is then written in one step.
    static std::vector<std::uint8_t> whole;
    whole.clear();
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
        const char* const why = written ? read_failure_text() : last_error_text();
        discard_output(output);
        return written ? fail("Can't read input file\n", input_name, why)
                       : fail("Can't write output file\n", output_name, why);
    }
    if (commit_output(output, input.identity) != output_result::done)
        return fail("Can't write output file\n", output_name, last_error_text());
    if (input.notes != nullptr)
        print_problems(stderr, "cas-to-tap: ", input_name, *input.notes);
    print_problems(stderr, "cas-to-tap: ", input_name, scan.problems);
    return exit_success;
}
