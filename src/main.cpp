// cas-to-tap: copies the program recorded in a Nascom cassette image (CAS)
// into a Spectrum tape image (TAP) as one data block.
//
// The run, top to bottom: check the arguments; open and measure the input;
// refuse an output that is the input and an input too large for one block;
// open the output; write the block; close both. Every failure prints one
// line on standard output and ends with status 1; only a complete, closed
// output ends with status 0.

#include "cas_payload.hpp"
#include "file_stream.hpp"
#include "tap_writer.hpp"

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace {

constexpr int exit_success = 0;
constexpr int exit_failure = 1;

int fail(const char* message) {
    std::fputs(message, stdout);
    return exit_failure;
}

// Removes what a failed run left of the output, so that no block with a
// wrong length stays behind. Only a regular file is removed (following a
// symbolic link to it); a device or a pipe is left alone.
void remove_incomplete_output(const char* name) {
    std::error_code error;
    const fs::path target = fs::canonical(name, error);
    if (!error && fs::is_regular_file(target, error))
        fs::remove(target, error);
}

}  // namespace

int main(int argc, char* argv[]) {
    if (argc != 3 && argc != 4) {
        std::printf("Usage: %s [Nascom CAS file] [Spectrum TAP file]\n",
                    argc > 0 && argv[0] != nullptr ? argv[0] : "cas-to-tap");
        return exit_failure;
    }
    const char* const input_name = argv[1];
    const char* const output_name = argv[2];
    // argv[3], when given, is accepted and ignored.

    file_ptr in = open_file(input_name, "rb");
    std::error_code error;
    if (!in || fs::is_directory(input_name, error))
        return fail("Can't open input file\n");

    if (!seek_to(in.get(), 0, SEEK_END))
        return fail("Couldn't determine size of file\n");
    const std::int64_t input_size = position_of(in.get());
    if (input_size < 0)
        return fail("Couldn't determine size of file\n");

    // Opening the output empties it, so it must not be the input under
    // another name (a path spelled otherwise, a hard or symbolic link).
    if (fs::equivalent(input_name, output_name, error))
        return fail("Input and output are the same file\n");

    const std::int64_t data_length = payload_length(input_size);
    if (data_length + block_overhead > largest_block_length)
        return fail("Input file too large for a TAP block\n");

    if (input_size > cas::payload_offset && !seek_to(in.get(), cas::payload_offset, SEEK_SET))
        return fail("Can't read input file\n");

    file_ptr out = open_file(output_name, "wb");
    if (!out)
        return fail("Can't open output file\n");

    tap_writer writer{out.get(), 0};
    begin_block(writer, static_cast<std::uint16_t>(data_length + block_overhead));
    const bool copied = copy_payload(in.get(), input_size, writer);
    if (copied)
        end_block(writer);

    in.reset();
    const bool written = close_file(out);
    if (!copied || !written) {
        remove_incomplete_output(output_name);
        return fail(copied ? "Can't write output file\n" : "Can't read input file\n");
    }
    return exit_success;
}
