// How the command line reads: the arguments turned into one description of
// the run, or the reason they do not make one.
//
//   cas-to-tap [--scan] [--header [--name NAME]] [-f] RECORDING TAP [ignored]
//   cas-to-tap -d DIR [--scan] [--header [--name NAME]] [-f] RECORDING|FOLDER...
//   cas-to-tap -d DIR --decode [-f] RECORDING|FOLDER...
//   cas-to-tap --check [--scan] [-q] [--labels FILE] RECORDING...
//   cas-to-tap --list RECORDING...
//   cas-to-tap --decode [-f] [--labels FILE] RECORDING... CAS
//   cas-to-tap --help | --version
//
// Options are read as GNU tools read them (getopt_long): anywhere before
// `--`, short ones grouped (-fq), a short option's value attached or next
// (-dDIR, -d DIR), a long one's after `=` or next (--directory=DIR), and a
// long name by any prefix that names one option alone. `--` ends them, so
// that a file whose name begins with `-` can still be given.
#pragma once

#include <string>

enum class run_mode { usage, help, version, convert, batch, batch_decode, check, list, decode };

struct run_description {
    run_mode mode = run_mode::usage;
    const char* program = "cas-to-tap";  // as invoked
    bool scan = false;                   // --scan: find the blocks wherever they lie
    bool header = false;                 // --header: a Spectrum header before each data block
    const char* header_name = nullptr;   // --name: the headers' name, instead of one made from the file's
    bool force = false;                  // -f: replace an output that is not a TAP
    bool quiet = false;                  // -q: a check prints only problems and its summary
    const char* directory = nullptr;     // -d: the folder of the outputs
    const char* labels = nullptr;        // --labels: where a sound's label track goes
    char** names = nullptr;              // the file names, in order
    int name_count = 0;
    std::string error;                   // why the arguments make no run, for a usage; empty: none
};

run_description parse_command_line(int argc, char* argv[]);
