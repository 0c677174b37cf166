// cas-to-tap: copies the program recorded in a Nascom cassette image (CAS)
// into a Spectrum tape image (TAP) as one data block.
//
// Converting, top to bottom: check the arguments; open and measure the
// input; refuse an output that is the input and an input too large for one
// block; open the output; read the recording once, forward, checking it and
// writing the block; warn of what the check found; close both and put the
// output in place. Every failure prints one line on standard output and
// ends with status 1; only a complete output put in place ends with 0.
//
// Checking (--check), for each recording: open, measure and read it as a
// conversion does, and print that it is intact or each problem found. The
// status is 0 only when every recording is intact.

#include "cas_payload.hpp"
#include "file_io.hpp"
#include "output_file.hpp"
#include "recording_check.hpp"
#include "tap_writer.hpp"

#include <cstdint>
#include <cstdio>
#include <cstring>

namespace {

constexpr int exit_success = 0;
constexpr int exit_failure = 1;

// The block writer, with its buffer, outside the stack.
tap_writer writer;

int fail(const char* message) {
    std::fputs(message, stdout);
    return exit_failure;
}

bool is_option(const char* argument, const char* short_name, const char* long_name) {
    return std::strcmp(argument, short_name) == 0 || std::strcmp(argument, long_name) == 0;
}

// Standard output carried everything printed: the exit status of the
// modes whose product is what they print.
int status_of_printing(int status) {
    return std::fflush(stdout) == 0 && std::ferror(stdout) == 0 ? status : exit_failure;
}

int print_help(const char* program) {
    std::fprintf(stdout, "Usage: %s [Nascom CAS file] [Spectrum TAP file]\n", program);
    std::fprintf(stdout, "       %s --check RECORDING...\n", program);
    std::fputs("\n"
               "Copies the program recorded in a Nascom BASIC cassette image (CAS) into a\n"
               "Spectrum tape image (TAP) as one headerless data block (flag FF). Where the\n"
               "recording is not laid out as CSAVE writes it, each problem is named on\n"
               "standard error, and the TAP is written all the same.\n"
               "\n"
               "--check reads each recording and writes nothing: it prints RECORDING: intact\n"
               "or one line per problem, and exits with status 1 unless all are intact.\n"
               "\n"
               "  -h, --help     print this help\n"
               "  -V, --version  print the version\n",
               stdout);
    return status_of_printing(exit_success);
}

// Reads the `size` bytes of the recording once, forward, a buffer at a
// time, and hands each piece to the check and, when converting, its program
// bytes to the writer. Stops early where the writer has failed, or where a
// check alone has learnt all it can. False if the input fails or ends short.
bool read_recording(const os_file& in, std::int64_t size, recording_check& check, tap_writer* writer) {
    static std::uint8_t buffer[16384];
    for (std::int64_t offset = 0; offset < size;) {
        if (writer != nullptr ? writer->failed : check_is_over(check))
            return true;
        const std::int64_t left = size - offset;
        const std::size_t want = left < std::int64_t{sizeof buffer} ? static_cast<std::size_t>(left) : sizeof buffer;
        const std::int64_t got = read_some(in, buffer, want);
        if (got <= 0)
            return false;
        check_recording_bytes(check, buffer, static_cast<std::size_t>(got));
        if (writer != nullptr)
            put_payload(*writer, offset, buffer, static_cast<std::size_t>(got));
        offset += got;
    }
    return true;
}

// Prints the problems found in recording `name`, each on a line of its own
// after `prefix` and the name.
void print_problems(std::FILE* to, const char* prefix, const char* name, const problem_list& problems) {
    for (std::size_t i = 0; i < problems.size; ++i)
        std::fprintf(to, "%s%s: offset %lld: %s\n", prefix, name, static_cast<long long>(problems.first[i].offset),
                     problems.first[i].text);
    const std::int64_t more = problems.count - static_cast<std::int64_t>(problems.size);
    if (more > 0)
        std::fprintf(to, "%s%s: %lld more problem%s\n", prefix, name, static_cast<long long>(more),
                     more == 1 ? "" : "s");
}

// Checks one recording and prints what it found. True if it is intact.
bool check_one(const char* name) {
    file_identity identity;
    const os_file in = open_for_reading(name, identity);
    if (!in) {
        std::fprintf(stdout, "%s: Can't open input file: %s\n", name, last_error_text());
        return false;
    }
    const std::int64_t size = measure_size(in);
    if (size < 0) {
        std::fprintf(stdout, "%s: Couldn't determine size of file\n", name);
        return false;
    }
    recording_check check;
    if (!rewind_file(in) || !read_recording(in, size, check, nullptr)) {
        std::fprintf(stdout, "%s: Can't read input file: it reads shorter than its %lld bytes or fails\n", name,
                     static_cast<long long>(size));
        return false;
    }
    finish_recording(check);
    if (check.problems.count > 0) {
        print_problems(stdout, "", name, check.problems);
        return false;
    }
    // The name byte, and the letter it is where it is one.
    const unsigned char n = check.name;
    char shown[] = " 'N'";
    shown[2] = static_cast<char>(n);
    if (n < 0x20 || n >= 0x7F)
        shown[0] = '\0';
    std::fprintf(stdout, "%s: intact, name %02X%s, %u block%s, %04X-%04X, %u line%s\n", name, n, shown, check.blocks,
                 check.blocks == 1 ? "" : "s", basic::load_address, check.program.address - 1, check.program.lines,
                 check.program.lines == 1 ? "" : "s");
    return true;
}

int check_recordings(int count, char* names[]) {
    bool all_intact = true;
    for (int i = 0; i < count; ++i)
        all_intact = check_one(names[i]) && all_intact;
    return status_of_printing(all_intact ? exit_success : exit_failure);
}

}  // namespace

int main(int argc, char* argv[]) {
    // A vanished reader or the file-size limit then shows as a failed write.
    ignore_write_signals();
    const char* const program = argc > 0 && argv[0] != nullptr ? argv[0] : "cas-to-tap";

    if (argc == 2 && is_option(argv[1], "-h", "--help"))
        return print_help(program);
    if (argc == 2 && is_option(argv[1], "-V", "--version")) {
        std::fputs("cas-to-tap " CAS_TO_TAP_VERSION "\n", stdout);
        return status_of_printing(exit_success);
    }
    if (argc >= 3 && std::strcmp(argv[1], "--check") == 0)
        return check_recordings(argc - 2, argv + 2);

    if (argc != 3 && argc != 4) {
        std::fprintf(stdout, "Usage: %s [Nascom CAS file] [Spectrum TAP file]\n", program);
        return exit_failure;
    }
    const char* const input_name = argv[1];
    const char* const output_name = argv[2];
    // argv[3], when given, is accepted and ignored.

    file_identity input;
    os_file in = open_for_reading(input_name, input);
    if (!in)
        return fail("Can't open input file\n");

    const std::int64_t input_size = measure_size(in);
    if (input_size < 0)
        return fail("Couldn't determine size of file\n");

    // Writing the output must never touch the input, under any other name
    // (a path spelled otherwise, a hard or symbolic link). Where the
    // output's identity cannot be told, it is refused.
    const output_result output_is = compare_with_input(output_name, input);
    if (output_is == output_result::same_file)
        return fail("Input and output are the same file\n");

    const std::int64_t data_length = payload_length(input_size);
    if (data_length + block_overhead > largest_block_length)
        return fail("Input file too large for a TAP block\n");
    if (output_is != output_result::done)
        return fail("Can't open output file\n");
    if (!rewind_file(in))
        return fail("Can't read input file\n");

    output_file output;
    const output_result opened = open_output(output, output_name, input);
    if (opened == output_result::same_file)
        return fail("Input and output are the same file\n");
    if (opened != output_result::done)
        return fail("Can't open output file\n");

    writer.out = &output.file;
    begin_block(writer, static_cast<std::uint16_t>(data_length + block_overhead));
    recording_check check;
    if (!read_recording(in, input_size, check, &writer)) {
        discard_output(output);
        return fail("Can't read input file\n");
    }
    if (!end_block(writer)) {
        discard_output(output);
        return fail("Can't write output file\n");
    }
    in = os_file();

    // The block is as the offsets make it, whatever the check found.
    finish_recording(check);
    print_problems(stderr, "cas-to-tap: ", input_name, check.problems);

    switch (commit_output(output, input)) {
    case output_result::done:
        return exit_success;
    case output_result::same_file:
        return fail("Input and output are the same file\n");
    case output_result::cannot_open:
        return fail("Can't open output file\n");
    case output_result::cannot_write:
        break;
    }
    return fail("Can't write output file\n");
}
