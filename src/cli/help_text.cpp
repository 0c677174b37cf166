/*
 * Prints the command line's forms on standard output, for two callers that differ in what goes
 * round them and in the status they return. print_usage puts the reason, if there is one, on
 * standard error and reports failure. print_help follows the forms with the full account of the
 * options and passes success through status_of_product. Both share print_forms, so a form added
 * there shows up in both.
 */
#include "cli/help_text.hpp"

#include "cli/messages.hpp"

#include <cstdio>

namespace {

// Takes the name the program was started by, so that the forms can be typed back as they are
// shown.
void print_forms(const char* invoked) {
    // The name as invoked may hold any byte: shown as every name is.
    const shown_text shown = shown_name(invoked);
    // Points to the text of shown, which is kept in a local so that it lasts through both calls
    // below.
    const char* const program = shown.text;
    std::fprintf(stdout, "Usage: %s [Nascom CAS file] [Spectrum TAP file]\n", program);
    // Seven forms, seven %s and seven arguments: a form added here needs one more program at the
    // end, or fprintf reads an argument that was never passed. The seven leading spaces line the
    // forms up under the first, after "Usage: ".
    std::fprintf(stdout,
                 "       %s [--scan] [--header [--name NAME]] [-f] RECORDING TAP\n"
                 "       %s -d DIR [--scan] [--header [--name NAME]] [-f] RECORDING|FOLDER...\n"
                 "       %s -d DIR --decode [-f] RECORDING|FOLDER...\n"
                 "       %s --check [--scan] [-q] [--labels FILE] RECORDING...\n"
                 "       %s --list RECORDING...\n"
                 "       %s --decode [-f] [--labels FILE] RECORDING... CAS\n"
                 "       %s --help | --version\n",
                 program, program, program, program, program, program, program);
}

}  // namespace

// Returns failure even where run.error is empty; then the forms alone are printed.
int print_usage(const run_description& run) {
    // The reason goes in as an argument and not as the format, so a percent sign in it is printed
    // as it stands.
    if (!run.error.empty())
        std::fprintf(stderr, "cas-to-tap: %s\n", run.error.c_str());
    print_forms(run.program);
    // Standard output may be buffered, as into a pipe: this pushes the forms out before the caller
    // goes on.
    std::fflush(stdout);
    return exit_failure;
}

int print_help(const char* program) {
    print_forms(program);
    // One literal, joined from its lines, so each needs its own \n. fputs reads no format: a
    // percent sign added here must not be doubled, unlike in print_forms. Limits are written out
    // by hand: the 10 characters of --name must be changed along with header_name_bytes.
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
               "  --name NAME    with --header: the headers' name (10 characters at most;\n"
               "                 by default the file's name, and with -d its end where\n"
               "                 the start is the same for every recording)\n"
               "  -f, --force    replace an output that is not a TAP file\n"
               "  -d, --directory DIR\n"
               "                 convert each RECORDING into DIR/NAME.tap (with --decode,\n"
               "                 DIR/NAME.cas); a FOLDER is walked in name order, its\n"
               "                 recordings told by their content, its sub-folders\n"
               "                 made again under DIR\n"
               "  --check        read each recording and write nothing: print RECORDING:\n"
               "                 intact, or one line for each problem; status 1 unless all\n"
               "                 are intact (with --scan, as the scan reads them); of\n"
               "                 several, a count of each kind on standard error\n"
               "  -q, --quiet    with --check: print only the problems and the count\n"
               "  --list         print the BASIC program as the Nascom's LIST shows it;\n"
               "                 of several recordings, each after a line ==> NAME <==\n"
               "  --decode       write the tape a recording holds as a CAS file, as the\n"
               "                 monitor writes one: from a sound, the blocks heard; from\n"
               "                 a dump, its memory; of several recordings of one tape,\n"
               "                 the blocks each trusts, merged, with a report\n"
               "  --labels FILE  with --decode or --check: a sound's blocks as an Audacity\n"
               "                 label track; of several recordings, beside each, named\n"
               "                 by it (take1.FILE)\n"
               "  --             end the options: what follows are file names\n"
               "  -h, --help     print this help\n"
               "  -V, --version  print the version\n"
               "\n"
               "Options may come anywhere before --, as with GNU tools: -dDIR,\n"
               "--directory=DIR and grouped short options (-fq) are read too.\n"
               "A RECORDING is a CAS file, the sound of a tape (WAV, FLAC, AIFF, OGG) or a\n"
               "monitor's .nas dump, told by its content; a sound or a dump is read by its\n"
               "blocks as --scan reads them. `-` is standard input: pipes, FIFOs and\n"
               "devices are read to their end.\n"
               "\n"
               "Each failure prints one line on standard output, and its file and reason on\n"
               "standard error. Examples:\n"
               "  cas-to-tap --check --scan archive/*.cas\n"
               "  cas-to-tap -d taps --scan --header archive\n"
               "  cas-to-tap --list invaders.cas | head -3\n"
               "The manual page (man cas-to-tap) tells the rest.\n",
               stdout);
    // Here the text is what the run was asked for, so its status is not simply returned as in
    // print_usage. Part of the text may still be in the stream's buffer at this point, as nothing
    // above flushes it.
    return status_of_product(exit_success);
}
