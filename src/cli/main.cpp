// cas-to-tap: copies the program recorded in a Nascom cassette image (CAS)
// into a Spectrum tape image (TAP).
//
// The command line is read into one description of the run
// (command_line.hpp), and each mode is one function: a conversion
// (convert.hpp), a batch of them (batch.hpp), a check (check_mode.hpp), a
// listing (list_mode.hpp), a decode (decode_mode.hpp), the usage and the
// help (help_text.hpp) and the version. Every failure prints one line on
// standard output and ends with status 1.

#include "cli/batch.hpp"
#include "cli/check_mode.hpp"
#include "cli/command_line.hpp"
#include "cli/convert.hpp"
#include "cli/decode_mode.hpp"
#include "cli/help_text.hpp"
#include "cli/list_mode.hpp"
#include "cli/merge_mode.hpp"
#include "cli/messages.hpp"
#include "files/file_io.hpp"
#include "files/out_of_memory.hpp"

#include <cstdio>

namespace {

int convert_one(const run_description& run) {
    // A third name, when given, is accepted and ignored, and said to be:
    // `cas-to-tap game.cas *.tap` is a slip.
    if (run.name_count == 3)
        std::fprintf(stderr, "cas-to-tap: the third argument '%s' is ignored\n", shown_name(run.names[2]).text);
    conversion job;
    job.input_name = run.names[0];
    job.output_name = run.names[1];
    job.scan = run.scan;
    job.header = run.header;
    job.header_name = run.header_name;
    job.force = run.force;
    return convert_recording(job) == conversion_result::failed ? exit_failure : exit_success;
}

}  // namespace

int main(int argc, char* argv[]) {
    end_run_when_memory_runs_out();
    // No file opened takes the place of standard input, output or error.
    open_standard_descriptors();
    // A vanished reader or the file-size limit then shows as a failed write.
    ignore_write_signals();
    const run_description run = parse_command_line(argc, argv);
    switch (run.mode) {
    case run_mode::usage:
        return print_usage(run);
    case run_mode::help:
        return print_help(run.program);
    case run_mode::version:
        std::fputs("cas-to-tap " CAS_TO_TAP_VERSION "\n", stdout);
        return status_of_product(exit_success);
    case run_mode::convert:
        return convert_one(run);
    case run_mode::batch:
    case run_mode::batch_decode:
        return convert_batch(run);
    case run_mode::check:
        return check_recordings(run.names, run.name_count, run.scan, run.quiet, run.labels);
    case run_mode::list:
        return list_recordings(run.names, run.name_count);
    case run_mode::decode:
        if (run.name_count > 2)
            return merge_into_cas(run.names, run.name_count - 1, run.names[run.name_count - 1], run.force, run.labels);
        return decode_recording(run.names[0], run.names[1], run.force, false, run.labels);
    }
    return exit_failure;
}
