// The built program, run as a user runs it: real files in a scratch folder,
// checked for their bytes, the message printed and the exit status.
#include "files.hpp"
#include "recording.hpp"
#include "run.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

using recording::bytes;

const std::string program = CAS_TO_TAP;
const std::string usage_tail = " [Nascom CAS file] [Spectrum TAP file]\n";

// tzxlist lists exactly one block and passes its checksum.
void expect_one_passing_block(const fs::path& tap) {
    const std::string listing = tzxlist(tap);
    if (listing == "tzxlist is not installed")
        GTEST_SKIP() << listing;
    EXPECT_NE(listing.find("Block #0"), std::string::npos) << listing;
    EXPECT_EQ(listing.find("Block #1"), std::string::npos) << listing;
    EXPECT_NE(listing.find("(PASS)"), std::string::npos) << listing;
    EXPECT_EQ(listing.find("FAIL"), std::string::npos) << listing;
}

class Program : public ::testing::Test {
protected:

    // Runs the program in the scratch folder.
    run_result convert(const std::vector<std::string>& args, const run_options& options = {}) {
        std::vector<std::string> argv{program};
        argv.insert(argv.end(), args.begin(), args.end());
        return run(program, argv, dir.string(), options);
    }

    const scratch_folder scratch;
    const fs::path dir{scratch.path};
};

// The usage, after one line on standard error that says what is wrong.
void expect_usage(const run_result& result, const std::string& usage, const std::string& reason) {
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, usage);
    EXPECT_EQ(result.err, "cas-to-tap: " + reason + "\n");
}

// A failure's fixed message, and one line on standard error that names the
// file and says why.
void expect_failure(const run_result& result, const std::string& message, const std::string& reason = "") {
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, message);
    EXPECT_EQ(result.err.rfind("cas-to-tap: ", 0), 0u) << result.err;
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
    EXPECT_NE(result.err.find(reason), std::string::npos) << result.err;
}

void expect_success(const run_result& result) {
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "");
}

// Converted, with the warnings that an input which is no recording draws.
void expect_converted_with_warnings(const run_result& result) {
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, "");
    EXPECT_NE(result.err.find("cas-to-tap: in.cas: offset "), std::string::npos) << result.err;
}


TEST_F(Program, WrongArgumentCountPrintsUsageAndTouchesNoFile) {
    write_file(dir / "in.cas", recording::make_recording(recording::sample_program()));
    const std::string too_many = "too many names: a recording and a TAP (-d DIR converts many)";
    const std::vector<std::pair<std::vector<std::string>, std::string>> wrong = {
        {{}, "no recording is named"},
        {{"in.cas"}, "no TAP file is named: give the recording, then the TAP to write"},
        {{"in.cas", "out.tap", "extra", "more"}, too_many},
        {{"in.cas", "out.tap", "a", "b", "c"}, too_many},
        {{"--bogus", "in.cas", "out.tap"}, "unknown option '--bogus'"},
        {{"-fx", "in.cas", "out.tap"}, "unknown option '-x'"},
        {{"in.cas", "out.tap", "--bogus"}, "unknown option '--bogus'"},
        {{"--bogus\x1b[2J", "in.cas", "out.tap"}, "unknown option '--bogus?[2J'"},  // shown, never acted on
        {{"--scan=yes", "in.cas", "out.tap"}, "'--scan=yes' takes no value"},
        {{"--d", "x", "in.cas"}, "unknown option '--d'"},
        {{"in.cas", "out.tap", "-d"}, "-d needs a folder"},
        {{"--header", "--name"}, "--name needs a name"},
        // Read as getopt reads it, -df is the folder "f"; the old program
        // read -fd so, and a folder of that name must be asked for plainly.
        {{"-df", "taps", "in.cas"},
         "'-df': is 'f' the folder or more options? Give a folder as -d DIR, -dDIR or --directory=DIR, and "
         "options apart"},
        {{"--version", "x"}, "--help and --version take nothing else"},
        {{"x", "--help"}, "--help and --version take nothing else"},
        {{"--check", "--list", "in.cas"}, "'--list' does not go with '--check'"},
        {{"--name", "lunar", "in.cas", "out.tap"}, "--name names the Spectrum header: it goes with --header"},
        {{"--header", "--name", "elevenchars", "in.cas", "out.tap"},
         "--name takes 1 to 10 characters of printable ASCII, as a Spectrum header holds"},
        {{"--header", "--name", "tab\there", "in.cas", "out.tap"},
         "--name takes 1 to 10 characters of printable ASCII, as a Spectrum header holds"},
        {{"-d", "taps", "--check", "in.cas"}, "-d goes with a conversion or --decode, not with '--check'"},
    };
    for (const auto& [args, reason] : wrong) {
        expect_usage(convert(args), usage_of(program), reason);
        EXPECT_FALSE(fs::exists(dir / "out.tap"));
    }
    // The invocation name is printed as the program was called.
    const run_result named = run(program, {"cas-to-tap"}, dir.string());
    expect_usage(named, usage_of("cas-to-tap"), "no recording is named");
}

TEST_F(Program, RecordingBecomesOneBlockOfItsProgram) {
    // Last blocks that are short, cut by where the next gap would start,
    // and full; one, two and many blocks.
    // 20000 bytes reach past the first 16 KiB the program reads at a time.
    for (std::size_t size : {8u, 100u, 210u, 216u, 221u, 477u, 600u, 733u, 5900u, 20000u}) {
        SCOPED_TRACE("program of " + std::to_string(size) + " bytes");
        const bytes program_image = recording::program_of_size(size);
        write_file(dir / "in.cas", recording::make_recording(program_image));
        expect_success(convert({"in.cas", "out.tap"}));
        EXPECT_EQ(read_file(dir / "out.tap"), tap_block(recording::expected_payload(program_image)));
        expect_one_passing_block(dir / "out.tap");
    }
}

TEST_F(Program, ThirdArgumentIsIgnored) {
    const bytes program_image = recording::sample_program();
    write_file(dir / "in.cas", recording::make_recording(program_image));
    const run_result result = convert({"in.cas", "out.tap", "anything"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "cas-to-tap: the third argument 'anything' is ignored\n");
    EXPECT_EQ(read_file(dir / "out.tap"), tap_block(recording::expected_payload(program_image)));
}

// Grouped short options read as each one alone.
TEST_F(Program, ShortOptionsGroup) {
    write_file(dir / "in.cas", recording::make_recording(recording::sample_program()));
    fs::create_directory(dir / "taps");
    // Not a TAP: replaced only because of -f.
    write_file(dir / "taps" / "in.tap", {'x'});
    EXPECT_EQ(convert({"-fd", "taps", "in.cas"}).status, 0);
    EXPECT_GT(read_file(dir / "taps" / "in.tap").size(), 1u);
}

// Options anywhere before --, as GNU tools take them: each spelling of a
// run writes what its plain form writes.
TEST_F(Program, OptionsGoAnywhereBeforeTheEnd) {
    const bytes code = recording::joined({recording::leader_nulls(), recording::monitor_blocks(bytes(300, 1), 0x0C80)});
    write_file(dir / "in.cas", code);
    ASSERT_EQ(convert({"--scan", "--header", "in.cas", "plain.tap"}).status, 0);
    const bytes plain = read_file(dir / "plain.tap");
    ASSERT_FALSE(plain.empty());
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"in.cas", "--scan", "out.tap", "--header"},
             {"--header", "in.cas", "out.tap", "--sc"},
         }) {
        fs::remove(dir / "out.tap");
        EXPECT_EQ(convert(args).status, 0) << args[0];
        EXPECT_EQ(read_file(dir / "out.tap"), plain) << args[0];
    }
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"-dtaps", "--scan", "--header", "in.cas"},
             {"--directory=taps", "in.cas", "--scan", "--header"},
             {"in.cas", "--header", "--directory", "taps", "--scan"},
             {"--scan", "in.cas", "--header", "-d", "taps"},
             {"--scan", "--header", "-fdtaps", "in.cas"},
         }) {
        fs::remove_all(dir / "taps");
        fs::create_directory(dir / "taps");
        const run_result result = convert(args);
        EXPECT_EQ(result.status, 0) << args[0] << " " << result.err;
        EXPECT_EQ(read_file(dir / "taps" / "in.tap"), plain) << args[0];
    }
    // After --, a name that looks like an option is a name.
    EXPECT_EQ(convert({"--scan", "in.cas", "--", "--header"}).status, 0);
    EXPECT_FALSE(read_file(dir / "--header").empty());
}

// Where standard output carries the data (a TAP written to it, a
// listing), no message lands in it: every one goes to standard error.
TEST_F(Program, MessagesNeverLandInTheData) {
    struct routing_case {
        std::vector<std::string> args;
        const char* message;  // on standard error, where standard output is the data
        bool on_error;
    };
    write_file(dir / "code.cas", recording::joined({recording::leader_nulls(), recording::monitor_blocks(bytes(300, 1), 0x0C80)}));
    const routing_case cases[] = {
        {{"missing.cas", "-"}, "Can't open input file\n", true},
        {{"missing.cas", "/dev/stdout"}, "Can't open input file\n", true},
        {{"--scan", "missing.cas", "-"}, "Can't open input file\n", true},
        {{"--list", "missing.cas"}, "Can't open input file\n", true},
        {{"--list", "code.cas"}, "cas-to-tap: code.cas: save 1: machine code", true},
        {{"--decode", "missing.cas", "-"}, "Can't open input file\n", true},
        {{"missing.cas", "out.tap"}, "Can't open input file\n", false},
    };
    for (const routing_case& c : cases) {
        const run_result result = convert(c.args);
        EXPECT_EQ(result.status, 1) << c.args[0];
        if (c.on_error) {
            EXPECT_EQ(result.out, "") << c.args[0] << " " << c.args[1];
            EXPECT_EQ(result.err.rfind(c.message, 0), 0u) << c.args[0] << " " << c.args[1] << "\n" << result.err;
        } else {
            EXPECT_EQ(result.out, c.message);
        }
    }
}

TEST_F(Program, ReplacesAnExistingOutputWhole) {
    write_file(dir / "out.tap", tap_block(bytes(9996, 0x55)));
    write_file(dir / "in.cas", bytes(306, 0x42));
    expect_converted_with_warnings(convert({"in.cas", "out.tap"}));
    EXPECT_EQ(read_file(dir / "out.tap"), (bytes{0x03, 0x00, 0xFF, 0x42, 0xBD}));
}

TEST_F(Program, InputsWithoutProgramGiveAnEmptyBlock) {
    for (std::size_t size : {0u, 1u, 305u}) {
        write_file(dir / "in.cas", bytes(size, 0xD3));
        expect_converted_with_warnings(convert({"in.cas", "out.tap"}));
        EXPECT_EQ(read_file(dir / "out.tap"), (bytes{0x02, 0x00, 0xFF, 0xFF}));
        expect_one_passing_block(dir / "out.tap");
    }
}

TEST_F(Program, LargestInputFillsTheBlockExactly) {
    bytes cas(71214);
    for (std::size_t i = 0; i < cas.size(); ++i)
        cas[i] = static_cast<std::uint8_t>(i * 13);
    write_file(dir / "in.cas", cas);
    expect_converted_with_warnings(convert({"in.cas", "out.tap"}));
    const bytes tap = read_file(dir / "out.tap");
    ASSERT_EQ(tap.size(), 65537u);
    EXPECT_EQ(tap[0], 0xFF);
    EXPECT_EQ(tap[1], 0xFF);
    expect_one_passing_block(dir / "out.tap");
}

// Every failure found before the output is opened leaves an existing
// output exactly as it was.
TEST_F(Program, InputFailuresLeaveTheOutputAlone) {
    const bytes precious{'k', 'e', 'e', 'p'};
    fs::create_directory(dir / "folder.cas");
    write_file(dir / "big.cas", bytes(71215, 0x00));
    {
        std::ofstream sparse(dir / "sparse.cas", std::ios::binary);
    }
    fs::resize_file(dir / "sparse.cas", (std::uintmax_t{1} << 32) + 1000);

    struct failure {
        std::string input;
        std::string message;
        std::string reason;
    };
    const failure failures[] = {
        {"missing.cas", "Can't open input file\n", "cas-to-tap: missing.cas: No such file or directory\n"},
        {"folder.cas", "Can't open input file\n", "cas-to-tap: folder.cas: Is a directory\n"},
        {"big.cas", "Input file too large for a TAP block\n", "cas-to-tap: big.cas: it holds more program bytes"},
        {"sparse.cas", "Input file too large for a TAP block\n", "than the 65,533 a TAP block takes"},
    };
    for (const failure& f : failures) {
        SCOPED_TRACE(f.input);
        write_file(dir / "out.tap", precious);
        expect_failure(convert({f.input, "out.tap"}), f.message, f.reason);
        EXPECT_EQ(read_file(dir / "out.tap"), precious);
    }
}

// Standard input (`-` or /dev/stdin), a pipe and a character device are
// streams, read to their end, never measured by seeking: they convert as
// the same bytes in a file do.
TEST_F(Program, AStreamConvertsAsAFileWithTheSameBytes) {
    const bytes cas = recording::make_recording(recording::program_of_size(900));
    write_file(dir / "in.cas", cas);
    run_options piped;
    piped.stdin_is_pipe = true;
    piped.stdin_data.assign(cas.begin(), cas.end());
    for (const char* scan : {"", "--scan"}) {
        std::vector<std::string> args;
        if (scan[0] != '\0')
            args.push_back(scan);
        args.insert(args.end(), {"in.cas", "file.tap"});
        ASSERT_EQ(convert(args).status, 0) << scan;
        for (const char* input : {"-", "/dev/stdin"}) {
            args[args.size() - 2] = input;
            args.back() = "stream.tap";
            const run_result result = convert(args, piped);
            EXPECT_EQ(result.status, 0) << scan << " " << input << result.out << result.err;
            EXPECT_EQ(read_file(dir / "stream.tap"), read_file(dir / "file.tap")) << scan << " " << input;
        }
    }
    // A file named `-` is still a file, as ./-.
    write_file(dir / "-", cas);
    EXPECT_EQ(convert({"./-", "dash.tap"}).status, 0);
    EXPECT_EQ(convert({"in.cas", "file.tap"}).status, 0);
    EXPECT_EQ(read_file(dir / "dash.tap"), read_file(dir / "file.tap"));

    // A device that reads as empty is an empty recording; one that never
    // ends is more than a block holds.
    EXPECT_EQ(convert({"/dev/null", "null.tap"}).status, 0);
    EXPECT_EQ(read_file(dir / "null.tap"), (bytes{0x02, 0x00, 0xFF, 0xFF}));
    write_file(dir / "out.tap", {'k', 'e', 'e', 'p'});
    for (const char* endless : {"/dev/zero", "/dev/urandom"})
        expect_failure(convert({endless, "out.tap"}), "Input file too large for a TAP block\n",
                       std::string("cas-to-tap: ") + endless + ": it holds more program bytes");
    EXPECT_EQ(read_file(dir / "out.tap"), (bytes{'k', 'e', 'e', 'p'}));
}

// The conversion by offsets takes a stream of at most 71,214 bytes, the
// largest recording whose program fits a block.
TEST_F(Program, AStreamTooLargeForABlockIsRefused) {
    run_options piped;
    piped.stdin_is_pipe = true;
    piped.stdin_data = std::string(71214, 'x');
    const run_result largest = convert({"-", "out.tap"}, piped);
    EXPECT_EQ(largest.status, 0) << largest.out << largest.err;
    EXPECT_EQ(fs::file_size(dir / "out.tap"), 65537u);
    piped.stdin_data += 'x';
    write_file(dir / "out.tap", {'k', 'e', 'e', 'p'});
    expect_failure(convert({"-", "out.tap"}, piped), "Input file too large for a TAP block\n",
                   "cas-to-tap: -: it holds more program bytes");
    EXPECT_EQ(read_file(dir / "out.tap"), (bytes{'k', 'e', 'e', 'p'}));
}

// `-` is one recording: -d, which names outputs after inputs, refuses it,
// and --check reads it once.
TEST_F(Program, StandardInputIsOneRecording) {
    const run_result batch = convert({"-d", ".", "-"});
    EXPECT_EQ(batch.status, 1);
    EXPECT_NE(batch.err.find("standard input (-) has no name"), std::string::npos) << batch.err;
    const run_result twice = convert({"--check", "-", "-"});
    EXPECT_EQ(twice.status, 1);
    EXPECT_NE(twice.err.find("standard input (-) can be read once"), std::string::npos) << twice.err;
}

TEST_F(Program, OutputThatIsTheInputIsRefused) {
    const bytes cas = recording::make_recording(recording::sample_program());
    write_file(dir / "in.cas", cas);
    fs::create_hard_link(dir / "in.cas", dir / "hard.cas");
    fs::create_symlink("in.cas", dir / "soft.tap");
    for (const char* output : {"in.cas", "./in.cas", "hard.cas", "soft.tap"}) {
        SCOPED_TRACE(output);
        expect_failure(convert({"in.cas", output}), "Input and output are the same file\n",
                       std::string("cas-to-tap: ") + output + ": it is the recording itself\n");
        EXPECT_EQ(read_file(dir / "in.cas"), cas);
    }
}

// A name longer than any the system takes is refused with that reason.
TEST_F(Program, AnOutputNameTooLongIsRefusedWithItsReason) {
    write_file(dir / "in.cas", recording::make_recording(recording::sample_program()));
    expect_failure(convert({"in.cas", std::string(5000, 'a') + ".tap"}), "Can't open output file\n",
                   ": File name too long\n");
}

TEST_F(Program, OutputThatCannotBeOpenedIsReported) {
    write_file(dir / "in.cas", recording::make_recording(recording::sample_program()));
    fs::create_directory(dir / "folder.tap");
    const std::pair<const char*, const char*> outputs[] = {
        {"no/such/folder/out.tap", "cas-to-tap: no/such/folder/out.tap: No such file or directory\n"},
        {"folder.tap", "cas-to-tap: folder.tap: Is a directory\n"},
        {"", "cas-to-tap: \"\": no name is given\n"},
    };
    for (const auto& output : outputs) {
        SCOPED_TRACE(output.first);
        expect_failure(convert({"in.cas", output.first}), "Can't open output file\n", output.second);
    }
    EXPECT_EQ(names_in(dir), (std::vector<std::string>{"folder.tap", "in.cas"}));
    EXPECT_FALSE(fs::exists(dir / "no"));
}

TEST_F(Program, FailedWriteLeavesAnExistingOutputAsItWas) {
    write_file(dir / "in.cas", recording::make_recording(recording::program_of_size(5000)));
    const bytes old_tap = tap_block({'o', 'l', 'd'});
    write_file(dir / "target.tap", old_tap);
    fs::permissions(dir / "target.tap", fs::perms(0640));
    fs::create_symlink("target.tap", dir / "link.tap");
    const std::vector<std::string> before = names_in(dir);
    run_options small_files;
    small_files.file_size_limit = 1024;  // writes past 1 KiB fail
    small_files.default_file_size_signal = true;
    for (const char* output : {"new.tap", "target.tap", "link.tap"}) {
        SCOPED_TRACE(output);
        expect_failure(convert({"in.cas", output}, small_files), "Can't write output file\n", ": File too large\n");
        EXPECT_EQ(names_in(dir), before);  // no temporary file, no new output
        EXPECT_EQ(read_file(dir / "target.tap"), old_tap);
        EXPECT_EQ(fs::status(dir / "target.tap").permissions(), fs::perms(0640));
        EXPECT_TRUE(fs::is_symlink(dir / "link.tap"));
    }
}

TEST_F(Program, FullDeviceIsReportedAndLeftInPlace) {
    // Linux: /dev/full takes every write and fails it.
    if (!fs::is_character_file("/dev/full"))
        GTEST_SKIP() << "no /dev/full on this system";
    write_file(dir / "in.cas", recording::make_recording(recording::sample_program()));
    expect_failure(convert({"in.cas", "/dev/full"}), "Can't write output file\n",
                   "cas-to-tap: /dev/full: No space left on device\n");
    EXPECT_TRUE(fs::is_character_file("/dev/full"));
}

TEST_F(Program, InputShorterThanMeasuredIsReportedAndOutputRemoved) {
    const std::string short_file = file_shorter_than_measured();
    if (short_file.empty())
        GTEST_SKIP() << "no file that reads shorter than its size";
    expect_failure(convert({short_file, "out.tap"}), "Can't read input file\n",
                   ": it ends before the size it was measured at\n");
    EXPECT_FALSE(fs::exists(dir / "out.tap"));
}

TEST_F(Program, BundledSampleConverts) {
    expect_success(convert({SAMPLE_RECORDING, "sample.tap"}));
    EXPECT_EQ(read_file(dir / "sample.tap"), tap_block(recording::expected_payload(recording::sample_program())));
    expect_one_passing_block(dir / "sample.tap");
}

}  // namespace
