#include "cli/command_line.hpp"

#include "cli/messages.hpp"
#include "common/problems.hpp"
#include "files/file_io.hpp"

#include <getopt.h>

#include <cstring>
#include <utility>

namespace {

// The long options' codes: past every byte, so that none is a short one.
enum long_only : int { scan_code = 256, header_code, name_code, check_code, list_code, decode_code, labels_code };

const option long_options[] = {
    {"scan", no_argument, nullptr, scan_code},
    {"header", no_argument, nullptr, header_code},
    {"name", required_argument, nullptr, name_code},
    {"force", no_argument, nullptr, 'f'},
    {"directory", required_argument, nullptr, 'd'},
    {"check", no_argument, nullptr, check_code},
    {"quiet", no_argument, nullptr, 'q'},
    {"list", no_argument, nullptr, list_code},
    {"decode", no_argument, nullptr, decode_code},
    {"labels", required_argument, nullptr, labels_code},
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, 'V'},
    {nullptr, 0, nullptr, 0},
};

// `:` first: a missing value is told apart from an unknown option.
const char short_options[] = ":fd:qhV";

// The program's own options, which never stand for a file.
bool is_an_option(const char* argument) {
    if (argument[0] != '-' || argument[1] == '\0')
        return false;
    if (argument[1] != '-')
        return std::strchr("fdqhV", argument[1]) != nullptr;
    for (const option* o = long_options; o->name != nullptr; ++o)
        if (std::strncmp(argument + 2, o->name, std::strlen(o->name)) == 0)
            return true;
    return false;
}

run_description refused(run_description run, std::string why) {
    run.mode = run_mode::usage;
    run.error = std::move(why);
    return run;
}

// The reason that names what is wrong: `format` with the arguments in it,
// shown so that no byte of theirs acts on a terminal.
std::string naming(const char* format, const char* argument, const char* other = "") {
    char reason[8400];
    format_text(reason, sizeof reason, format, shown_name(argument).text, shown_name(other).text);
    return reason;
}

// The option that sets each mode, as a user wrote it.
const char* option_of(run_mode mode) {
    switch (mode) {
    case run_mode::help:
        return "--help";
    case run_mode::version:
        return "--version";
    case run_mode::check:
        return "--check";
    case run_mode::list:
        return "--list";
    case run_mode::decode:
        return "--decode";
    default:
        return "";
    }
}

// A folder attached to -d that is nothing but option letters (-df) reads
// as options grouped just as well: the old program read `-fd DIR` so, and
// a slip of the order must not become a folder named "f".
bool reads_as_options(const char* folder) {
    return folder[0] != '\0' && std::strspn(folder, "fdqhV") == std::strlen(folder);
}

bool printable_ascii(const char* text) {
    for (; *text != '\0'; ++text)
        if (*text < 0x20 || *text >= 0x7F)
            return false;
    return true;
}

}  // namespace

run_description parse_command_line(int argc, char* argv[]) {
    run_description run;
    if (argc > 0 && argv[0] != nullptr)
        run.program = program_name(argv[0]);
    if (argc < 1)
        return refused(run, "no recording is named");
    // getopt_long reports nothing itself: each reason below names the
    // argument in this program's words.
    opterr = 0;
    optind = 1;
    for (;;) {
        const int code = getopt_long(argc, argv, short_options, long_options, nullptr);
        if (code == -1)
            break;
        // The argument just read: the option, with its value where attached.
        const char* const element = argv[optind - 1];
        run_mode mode = run_mode::usage;
        switch (code) {
        case scan_code:
            run.scan = true;
            break;
        case header_code:
            run.header = true;
            break;
        case name_code:
            run.header_name = optarg;
            break;
        case 'f':
            run.force = true;
            break;
        case 'q':
            run.quiet = true;
            break;
        case 'd':
            if (optarg != element && element[1] != '-' && reads_as_options(optarg))
                return refused(run, naming("'%s': is '%s' the folder or more options? Give a folder as -d DIR, "
                                           "-dDIR or --directory=DIR, and options apart",
                                           element, optarg));
            if (run.directory != nullptr)
                return refused(run, "-d names one folder");
            run.directory = optarg;
            break;
        case check_code:
            mode = run_mode::check;
            break;
        case list_code:
            mode = run_mode::list;
            break;
        case decode_code:
            mode = run_mode::decode;
            break;
        case labels_code:
            run.labels = optarg;
            break;
        case 'h':
            mode = run_mode::help;
            break;
        case 'V':
            mode = run_mode::version;
            break;
        case ':':
            return refused(run, optopt == 'd' ? "-d needs a folder"
                                : optopt == name_code ? "--name needs a name"
                                : optopt == labels_code ? "--labels needs the file to write the labels to"
                                                      : "an option needs a value");
        default:
            // An unknown option, an ambiguous prefix, or a value given to
            // an option that takes none.
            if (element[0] == '-' && element[1] == '-') {
                const char* const equals = std::strchr(element, '=');
                if (equals != nullptr && optopt != 0)
                    return refused(run, naming("'%s' takes no value", element));
                return refused(run, naming("unknown option '%s'", element));
            }
            {
                const char letter[] = {'-', static_cast<char>(optopt), '\0'};
                // The letter, shown as any name is; the whole argument only
                // where getopt gives none.
                return refused(run, naming("unknown option '%s'", optopt != 0 ? letter : element));
            }
        }
        if (mode != run_mode::usage && run.mode != run_mode::usage && mode != run.mode)
            return refused(run, naming("'%s' does not go with '%s'", option_of(mode), option_of(run.mode)));
        if (mode != run_mode::usage)
            run.mode = mode;
    }
    run.names = argv + optind;
    run.name_count = argc - optind;
    // Where options stop at the first name (POSIXLY_CORRECT is set), one
    // after a name is still no file: `--` makes it one.
    const bool options_ended = optind > 1 && std::strcmp(argv[optind - 1], "--") == 0;
    for (int i = 0; i < run.name_count && !options_ended; ++i)
        if (is_an_option(run.names[i]))
            return refused(run, naming("the option '%s' comes after a file name, where options end (-- before a "
                                       "name that begins with - makes it a name)",
                                       run.names[i]));

    if (run.mode == run_mode::help || run.mode == run_mode::version) {
        if (run.scan || run.header || run.header_name != nullptr || run.force || run.quiet ||
            run.directory != nullptr || run.name_count > 0)
            return refused(run, "--help and --version take nothing else");
        return run;
    }
    if (run.directory != nullptr) {
        if (run.mode == run_mode::usage)
            run.mode = run_mode::batch;
        else if (run.mode == run_mode::decode)
            run.mode = run_mode::batch_decode;
        else
            return refused(run, naming("-d goes with a conversion or --decode, not with '%s'", option_of(run.mode)));
    }
    if (run.mode == run_mode::usage)
        run.mode = run_mode::convert;

    // Standard input is one recording, read once; -d names each output
    // after its input, and standard input has no name.
    int standard_inputs = 0;
    for (int i = 0; i < run.name_count; ++i)
        standard_inputs += std::strcmp(run.names[i], "-") == 0 ? 1 : 0;
    const bool batch = run.mode == run_mode::batch || run.mode == run_mode::batch_decode;
    if (batch && standard_inputs > 0)
        return refused(run, "-d names each output after its recording, and standard input (-) has no name");
    if ((run.mode == run_mode::check || run.mode == run_mode::list) && standard_inputs > 1)
        return refused(run, "standard input (-) can be read once");

    if (run.quiet && run.mode != run_mode::check)
        return refused(run, "-q goes with --check");
    if (run.labels != nullptr && run.mode != run_mode::check && run.mode != run_mode::decode)
        return refused(run, run.mode == run_mode::batch_decode ? "--labels does not go with -d: name the recordings"
                                                               : "--labels goes with --decode or --check");
    const bool converts = run.mode == run_mode::convert || run.mode == run_mode::batch;
    const bool decodes = run.mode == run_mode::decode || run.mode == run_mode::batch_decode;
    if (decodes && (run.header || run.scan || run.header_name != nullptr))
        return refused(run, "--decode takes no --scan, --header or --name");
    if (!converts && !decodes && (run.header || run.force || run.header_name != nullptr))
        return refused(run, "--header, --name and -f go with a conversion");
    if (run.header_name != nullptr && !run.header)
        return refused(run, "--name names the Spectrum header: it goes with --header");
    if (run.header_name != nullptr &&
        (run.header_name[0] == '\0' || std::strlen(run.header_name) > 10 || !printable_ascii(run.header_name)))
        return refused(run, "--name takes 1 to 10 characters of printable ASCII, as a Spectrum header holds");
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
    case run_mode::batch_decode:
    case run_mode::check:
    case run_mode::list:
        if (run.name_count < 1)
            return refused(run, "no recording is named");
        break;
    case run_mode::decode:
        // Several recordings of one tape are merged into the last name.
        if (run.name_count < 2)
            return refused(run, "--decode takes the recordings of a tape and the CAS file to write (-d DIR "
                                "decodes many tapes)");
        if (standard_inputs - (std::strcmp(run.names[run.name_count - 1], "-") == 0 ? 1 : 0) > 1)
            return refused(run, "standard input (-) can be read once");
        break;
    default:
        break;
    }
    return run;
}
