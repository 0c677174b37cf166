#include "cli/command_line.hpp"

#include "files/file_io.hpp"
#include "common/problems.hpp"

#include <cstring>

namespace {

bool is(const char* argument, const char* short_name, const char* long_name) {
    return (short_name != nullptr && std::strcmp(argument, short_name) == 0) ||
           std::strcmp(argument, long_name) == 0;
}

// An argument that reads as an option: `-` alone is a file name (standard
// output, as an output).
bool looks_like_option(const char* argument) {
    return argument[0] == '-' && argument[1] != '\0';
}

// The program's own options, which never stand for a file.
bool is_an_option(const char* argument) {
    if (argument[0] != '-')
        return false;
    static const char* const options[] = {"-h", "--help", "-V", "--version", "--check", "--list", "--decode", "-d",
                                          "--directory", "--scan", "--header", "-f", "--force", "-q", "--quiet", "--labels", "--"};
    for (const char* option : options)
        if (std::strcmp(argument, option) == 0)
            return true;
    return false;
}

run_description refused(run_description run, const char* why) {
    run.mode = run_mode::usage;
    run.error = why;
    return run;
}

// The reason that names what is wrong: `format` with the argument in it.
const char* naming(const char* format, const char* argument) {
    static char reason[4200];
    format_text(reason, sizeof reason, format, argument);
    return reason;
}

bool set_mode(run_description& run, run_mode mode) {
    if (run.mode != run_mode::usage)
        return false;
    run.mode = mode;
    return true;
}

}  // namespace

run_description parse_command_line(int argc, char* argv[]) {
    run_description run;
    if (argc > 0 && argv[0] != nullptr)
        run.program = program_name(argv[0]);
    int at = 1;
    bool options_ended = false;  // by `--`: every argument after it is a name
    bool alone = false;          // --help or --version, which take nothing else
    for (; at < argc; ++at) {
        const char* const argument = argv[at];
        if (std::strcmp(argument, "--") == 0) {
            options_ended = true;
            ++at;
            break;
        }
        if (!looks_like_option(argument))
            break;
        // Short options grouped (-fd DIR): each letter in turn; -d, which
        // takes a folder, only last.
        if (argument[1] != '-' && argument[2] != '\0') {
            bool grouped = true;
            for (const char* c = argument + 1; *c != '\0' && grouped; ++c)
                grouped = (*c == 'f' || *c == 'h' || *c == 'V' || *c == 'q' || *c == 'd') && (*c != 'd' || c[1] == '\0');
            if (!grouped)
                return refused(run, naming("unknown option '%s'", argument));
            for (const char* c = argument + 1; *c != '\0'; ++c) {
                bool fits = true;
                if (*c == 'f') {
                    fits = !run.force;
                    run.force = true;
                } else if (*c == 'q') {
                    fits = !run.quiet;
                    run.quiet = true;
                } else if (*c == 'h') {
                    fits = set_mode(run, run_mode::help);
                    alone = true;
                } else if (*c == 'V') {
                    fits = set_mode(run, run_mode::version);
                    alone = true;
                } else {
                    fits = set_mode(run, run_mode::batch);
                    if (at + 1 == argc)
                        return refused(run, "-d needs a folder");
                    run.directory = argv[++at];
                }
                if (!fits)
                    return refused(run, naming("'%s': options that do not go together", argument));
            }
            continue;
        }
        bool fits = true;
        if (is(argument, "-h", "--help")) {
            fits = set_mode(run, run_mode::help);
            alone = true;
        } else if (is(argument, "-V", "--version")) {
            fits = set_mode(run, run_mode::version);
            alone = true;
        } else if (is(argument, nullptr, "--check")) {
            fits = set_mode(run, run_mode::check);
        } else if (is(argument, nullptr, "--list")) {
            fits = set_mode(run, run_mode::list);
        } else if (is(argument, nullptr, "--decode")) {
            fits = set_mode(run, run_mode::decode);
        } else if (is(argument, "-d", "--directory")) {
            fits = set_mode(run, run_mode::batch);
            if (at + 1 == argc)
                return refused(run, "-d needs a folder");
            run.directory = argv[++at];
        } else if (is(argument, nullptr, "--labels")) {
            fits = run.labels == nullptr;
            if (at + 1 == argc)
                return refused(run, "--labels needs a file to write the labels to");
            run.labels = argv[++at];
        } else if (is(argument, nullptr, "--scan")) {
            fits = !run.scan;
            run.scan = true;
        } else if (is(argument, nullptr, "--header")) {
            fits = !run.header;
            run.header = true;
        } else if (is(argument, "-f", "--force")) {
            fits = !run.force;
            run.force = true;
        } else if (is(argument, "-q", "--quiet")) {
            fits = !run.quiet;
            run.quiet = true;
        } else {
            return refused(run, naming("unknown option '%s'", argument));
        }
        if (!fits)
            return refused(run, naming("'%s' does not go with the options before it", argument));
    }
    run.names = argv + at;
    run.name_count = argc - at;
    for (int i = 0; i < run.name_count && !options_ended; ++i)
        if (is_an_option(run.names[i]))
            return refused(run, naming("the option '%s' comes after a file name: options come first (-- before a "
                                       "name that begins with - makes it a name)",
                                       run.names[i]));

    // Standard input is one recording, read once; -d names each output
    // after its input, and standard input has no name.
    int standard_inputs = 0;
    for (int i = 0; i < run.name_count; ++i)
        standard_inputs += std::strcmp(run.names[i], "-") == 0 ? 1 : 0;
    if (run.mode == run_mode::batch && standard_inputs > 0)
        return refused(run, "-d names each TAP after its recording, and standard input (-) has no name");
    if (run.mode == run_mode::check && standard_inputs > 1)
        return refused(run, "standard input (-) can be read once");

    if (run.quiet && run.mode != run_mode::check)
        return refused(run, "-q goes with --check");
    if (run.labels != nullptr && run.mode != run_mode::check && run.mode != run_mode::decode)
        return refused(run, "--labels goes with --decode or --check");
    if (alone) {
        if (run.scan || run.header || run.force || run.name_count > 0)
            return refused(run, "--help and --version take nothing else");
        return run;
    }
    if (run.mode == run_mode::usage)
        run.mode = run_mode::convert;
    const bool converts = run.mode == run_mode::convert || run.mode == run_mode::batch;
    if (run.mode == run_mode::decode && (run.header || run.scan))
        return refused(run, "--decode takes no --scan or --header");
    if (!converts && run.mode != run_mode::decode && (run.header || run.force))
        return refused(run, "--header and -f go with a conversion");
    switch (run.mode) {
    case run_mode::convert:
        if (run.name_count == 0)
            return refused(run, "no recording is named");
        if (run.name_count == 1)
            return refused(run, "no TAP file is named: give the recording, then the TAP to write");
        if (run.name_count > 3)
            return refused(run, "too many names: a recording and a TAP (-d DIR converts many)");
        break;
    case run_mode::batch:
    case run_mode::check:
        if (run.name_count < 1)
            return refused(run, "no recording is named");
        break;
    case run_mode::list:
        if (run.name_count != 1)
            return refused(run, "--list takes one recording");
        break;
    case run_mode::decode:
        if (run.name_count < 2)
            return refused(run, "--decode takes the recordings and the CAS file to write");
        if (standard_inputs - (std::strcmp(run.names[run.name_count - 1], "-") == 0 ? 1 : 0) > 1)
            return refused(run, "standard input (-) can be read once");
        break;
    default:
        break;
    }
    return run;
}
