// cas-to-tap: copies the program recorded in a Nascom cassette image (CAS)
// into a Spectrum tape image (TAP).
//
// The command line is read into one description of the run
// (command_line.hpp), and each mode is one function: a conversion
// (convert.hpp), a batch of them (batch.hpp), a check (check_mode.hpp), a
// listing (list_mode.hpp), the usage, the help and the version. Every
// failure prints one line on standard output and ends with status 1.

#include "cli/batch.hpp"
#include "cli/check_mode.hpp"
#include "cli/command_line.hpp"
#include "cli/convert.hpp"
#include "cli/decode_mode.hpp"
#include "files/file_io.hpp"
#include "cli/list_mode.hpp"
#include "cli/merge_mode.hpp"
#include "cli/messages.hpp"

#include <cstdio>

namespace {

void print_forms(const char* program) {
    std::fprintf(stdout, "Usage: %s [Nascom CAS file] [Spectrum TAP file]\n", program);
    std::fprintf(stdout,
                 "       %s [--scan] [--header] [-f] RECORDING TAP\n"
                 "       %s -d DIR [--scan] [--header] [-f] RECORDING...\n"
                 "       %s --check [--scan] [-q] [--labels FILE] RECORDING...\n"
                 "       %s --list RECORDING\n"
                 "       %s --decode [-f] [--labels FILE] RECORDING... CAS\n"
                 "       %s --help | --version\n",
                 program, program, program, program, program, program);
}

int print_usage(const run_description& run) {
    if (run.error != nullptr)
        std::fprintf(stderr, "cas-to-tap: %s\n", run.error);
    print_forms(run.program);
    std::fflush(stdout);
    return exit_failure;
}

int print_help(const char* program) {
    print_forms(program);
    std::fputs("\n"
               "Copies the program recorded in a Nascom cassette image (CAS) into a\n"
               "Spectrum tape image (TAP) as a headerless data block (flag FF). By default\n"
               "the program is picked out by the offsets at which CSAVE lays a recording\n"
               "out; where the recording is laid out otherwise, each problem is named on\n"
               "standard error, and the TAP is written all the same.\n"
               "\n"
               "  --scan         find the monitor's blocks wherever they lie, as its R\n"
               "                 command does: one data block for each save (BASIC from\n"
               "                 10F9, machine code whole); nothing is written where no\n"
               "                 block is good\n"
               "  --header       put a Spectrum header (name, length, address) before\n"
               "                 each data block\n"
               "  -f, --force    replace an output that is not a TAP file\n"
               "  -d DIR         convert each RECORDING into DIR/NAME.tap\n"
               "  --check        read each recording and write nothing: print RECORDING:\n"
               "                 intact, or one line for each problem; status 1 unless all\n"
               "                 are intact (with --scan, as the scan reads them); of\n"
               "                 several, a count of each kind on standard error\n"
               "  -q, --quiet    with --check: print only the problems and the count\n"
               "  --list         print the BASIC program as the Nascom's LIST shows it\n"
               "  --decode       write the tape a recording holds as a CAS file, as the\n"
               "                 monitor writes one: from a sound, the blocks heard; from\n"
               "                 a dump, its memory; of several recordings of one tape,\n"
               "                 the blocks each trusts, merged, with a report\n"
               "  --labels FILE  with --decode or --check: a sound's blocks as an Audacity\n"
               "                 label track; of several, beside each (take1.FILE)\n"
               "  --             end the options: what follows are file names\n"
               "  -h, --help     print this help\n"
               "  -V, --version  print the version\n"
               "\n"
               "A RECORDING is a CAS file, the sound of a tape (WAV, FLAC, AIFF, OGG) or a\n"
               "monitor's .nas dump, told by its content; a sound or a dump is read by its\n"
               "blocks as --scan reads them. `-` is standard input: pipes, FIFOs and\n"
               "devices are read to their end.\n"
               "\n"
               "Each failure prints one line on standard output, and its file and reason on\n"
               "standard error. Examples:\n"
               "  cas-to-tap --check --scan archive/*.cas\n"
               "  cas-to-tap -d taps --scan --header archive/*.cas\n"
               "  cas-to-tap --list invaders.cas | head -3\n",
               stdout);
    return status_of_printing(exit_success);
}

int convert_one(const run_description& run) {
    // A third name, when given, is accepted and ignored, and said to be:
    // `cas-to-tap game.cas *.tap` is a slip.
    if (run.name_count == 3)
        std::fprintf(stderr, "cas-to-tap: the third argument '%s' is ignored\n", shown_name(run.names[2]));
    conversion job;
    job.input_name = run.names[0];
    job.output_name = run.names[1];
    job.scan = run.scan;
    job.header = run.header;
    job.force = run.force;
    return convert_recording(job) == conversion_result::failed ? exit_failure : exit_success;
}

}  // namespace

int main(int argc, char* argv[]) {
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
        return status_of_printing(exit_success);
    case run_mode::convert:
        return convert_one(run);
    case run_mode::batch:
        return convert_batch(run);
    case run_mode::check:
        return check_recordings(run.names, run.name_count, run.scan, run.quiet, run.labels);
    case run_mode::list:
        return list_recording(run.names[0]);
    case run_mode::decode:
        if (run.name_count > 2)
            return merge_into_cas(run.names, run.name_count - 1, run.names[run.name_count - 1], run.force, run.labels);
        return decode_recording(run.names[0], run.names[1], run.force, run.labels);
    }
    return exit_failure;
}
