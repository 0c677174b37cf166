// The command line read as a user writes it, where the other tests of the
// program leave a case open: the reasons a run is refused with, and where
// options end when POSIXLY_CORRECT stops them at the first name.
#include "files.hpp"
#include "recording.hpp"
#include "run.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

const std::string program = CAS_TO_TAP;

class CommandLine : public ::testing::Test {
protected:
    void SetUp() override {
        write_file(dir / "in.cas", recording::make_recording(recording::sample_program()));
    }
    run_result cas_to_tap(const std::vector<std::string>& args) {
        std::vector<std::string> argv{program};
        argv.insert(argv.end(), args.begin(), args.end());
        return run(program, argv, dir.string());
    }
    const scratch_folder scratch;
    const fs::path dir{scratch.path};
};

const std::string after_a_name = "' comes after a file name, where options end (-- before a name that begins with - "
                                 "makes it a name)\n";

// Each refused with its usage and the one reason; nothing is written.
TEST_F(CommandLine, EachRefusalSaysWhatIsWrong) {
    const std::string name_rule = "--name takes 1 to 10 characters of printable ASCII, as a Spectrum header holds";
    const std::vector<std::pair<std::vector<std::string>, std::string>> wrong = {
        {{"--header", "--name", "unit\x1f", "in.cas", "out.tap"}, name_rule},
        // The letter getopt did not know, not the name before its group.
        {{"a-b", "-xq", "out.tap"}, "unknown option '-x'"},
        // A value given to an option there is none of: the option is unknown.
        {{"--bogus=1", "in.cas", "out.tap"}, "unknown option '--bogus=1'"},
        {{"-d", "taps", "--directory=more", "in.cas"}, "-d names one folder"},
        {{"--list", "--labels", "l.txt", "in.cas"}, "--labels goes with --decode or --check"},
        // --help and --version with anything else.
        {{"--help", "-f"}, "--help and --version take nothing else"},
        {{"--help", "-q"}, "--help and --version take nothing else"},
        {{"--version", "--scan"}, "--help and --version take nothing else"},
        {{"--version", "--header"}, "--help and --version take nothing else"},
        {{"--help", "--name", "X"}, "--help and --version take nothing else"},
        {{"--help", "-d", "taps"}, "--help and --version take nothing else"},
        {{"--version", "in.cas"}, "--help and --version take nothing else"},
    };
    for (const auto& [args, reason] : wrong) {
        const run_result result = cas_to_tap(args);
        EXPECT_EQ(result.status, 1) << reason;
        EXPECT_EQ(result.out, usage_of(program)) << reason;
        EXPECT_EQ(result.err, "cas-to-tap: " + reason + "\n");
        EXPECT_FALSE(fs::exists(dir / "out.tap")) << reason;
    }
}

// With POSIXLY_CORRECT, options stop at the first name: one of this
// program's options after it is refused rather than opened as a file, and
// any other name that begins with - is a file.
TEST_F(CommandLine, WhereOptionsStopAtTheFirstNameOneAfterItIsRefused) {
    setenv("POSIXLY_CORRECT", "1", 1);
    struct option_case {
        std::string after;
        bool refused;
    };
    const option_case cases[] = {
        {"--check", true}, {"--quiet", true}, {"-q", true}, {"-fq", true}, {"--zz", false}, {"-x", false},
    };
    for (const option_case& c : cases) {
        const run_result result = cas_to_tap({"--check", "in.cas", c.after});
        EXPECT_EQ(result.status, 1) << c.after;
        if (c.refused) {
            EXPECT_EQ(result.err, "cas-to-tap: the option '" + c.after + after_a_name) << c.after;
            EXPECT_EQ(result.out, usage_of(program)) << c.after;
        } else {
            EXPECT_NE(result.out.find(c.after + ": Can't open input file"), std::string::npos) << c.after << result.out;
        }
    }
    unsetenv("POSIXLY_CORRECT");
}

// Only `-` is standard input: a name that sorts before it is a file.
TEST_F(CommandLine, OnlyADashIsStandardInput) {
    fs::create_directory(dir / "taps");
    for (const std::string name : {"#1.cas", "(1).cas", "+1.cas"}) {
        fs::copy_file(dir / "in.cas", dir / name);
        const run_result result = cas_to_tap({"-d", "taps", name});
        EXPECT_EQ(result.status, 0) << name << result.err;
        EXPECT_TRUE(fs::exists(dir / "taps" / (name.substr(0, name.size() - 4) + ".tap"))) << name;
        // And so one of the recordings a --decode merges, told as such.
        const run_result merged = cas_to_tap({"--decode", "in.cas", name, name});
        EXPECT_EQ(merged.status, 1) << name;
        EXPECT_EQ(merged.out, "Input and output are the same file\n") << name;
        EXPECT_EQ(merged.err, "cas-to-tap: " + name + ": it is one of the recordings\n") << name;
        EXPECT_EQ(read_file(dir / name), read_file(dir / "in.cas")) << name;
    }
}

// A header's name may be of one character up to ten.
TEST_F(CommandLine, ANameOfOneToTenCharactersIsTaken) {
    for (const std::string name : {"X", "TENLETTERS"}) {
        const run_result result = cas_to_tap({"--header", "--name", name, "in.cas", "out.tap"});
        EXPECT_EQ(result.status, 0) << name << result.err;
        const file_bytes tap = read_file(dir / "out.tap");
        // The header block: its length, flag 00, type, then the name padded.
        ASSERT_GT(tap.size(), 14u) << name;
        EXPECT_EQ(std::string(tap.begin() + 4, tap.begin() + 14), (name + "          ").substr(0, 10)) << name;
    }
}

// Standard input is read once, but --decode may write to standard output
// too: `-` last is the output, not a second reading.
TEST_F(CommandLine, DecodeReadsStandardInputOnceAndMayWriteToIt) {
    const run_result both = cas_to_tap({"--decode", "in.cas", "-", "-"});
    EXPECT_EQ(both.err.find("can be read once"), std::string::npos) << both.err;
    EXPECT_NE(both.out, usage_of(program));
    const run_result twice = cas_to_tap({"--decode", "-", "-", "out.cas"});
    EXPECT_EQ(twice.status, 1);
    EXPECT_EQ(twice.err, "cas-to-tap: standard input (-) can be read once\n");
}

}  // namespace
