// A recording whose reading fails part way (strace makes each read after
// the second fail): every mode tells it, with the system's reason where
// it has one, and writes nothing. A listing keeps standard output for the
// program's text, and tells it on standard error.
#include "files.hpp"
#include "recording.hpp"
#include "run.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

using recording::bytes;

TEST(ReadFailures, AReadThatFailsPartWayIsToldInEveryMode) {
    const std::string program = CAS_TO_TAP;
    const scratch_folder scratch;
    const fs::path dir{scratch.path};
    if (!on_path("strace") || run("/bin/sh", {"sh", "-c", "strace -qq -o /dev/null true"}, dir.string()).status != 0)
        GTEST_SKIP() << "strace is not installed or may not trace here";
    // Long enough to be read in several pieces.
    write_file(dir / "long.cas", recording::joined({recording::make_recording(recording::sample_program()),
                                                     bytes(300000, 0x00)}));
    struct mode_case {
        std::string args;
        std::string out;
        std::string err;  // what standard error holds
    };
    const std::vector<mode_case> cases = {
        {"--check --scan long.cas", "long.cas: Can't read input file: it reads shorter than its 300768 bytes or fails\n", ""},
        {"--scan long.cas out.tap", "Can't read input file\n", "cas-to-tap: long.cas: Input/output error\n"},
        {"--list long.cas", "", "Can't read input file\ncas-to-tap: long.cas: Input/output error\n"},
        {"--decode long.cas out.cas", "Can't read input file\n", "cas-to-tap: long.cas: Input/output error\n"},
    };
    for (const mode_case& c : cases) {
        SCOPED_TRACE(c.args);
        const run_result result = run(
            "/bin/sh",
            {"sh", "-c",
             "ASAN_OPTIONS=detect_leaks=0 exec strace -qq -o /dev/null -P long.cas -e inject=read:error=EIO:when=3+ \"$0\" " +
                 c.args,
             program},
            dir.string());
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.out, c.out);
        EXPECT_NE(result.err.find(c.err), std::string::npos) << result.err;
        EXPECT_EQ(names_in(dir), std::vector<std::string>{"long.cas"});
    }
}

// Standard input closed when the program starts, and /dev/null, which
// takes its place, cannot be opened: the run ends at once as a failure.
TEST(ReadFailures, AClosedDescriptorThatCannotBeFilledEndsTheRunAsAFailure) {
    const std::string program = CAS_TO_TAP;
    const scratch_folder scratch;
    const fs::path dir{scratch.path};
    if (!on_path("strace") || run("/bin/sh", {"sh", "-c", "strace -qq -o /dev/null true"}, dir.string()).status != 0)
        GTEST_SKIP() << "strace is not installed or may not trace here";
    write_file(dir / "in.cas", recording::make_recording(recording::sample_program()));
    const run_result result = run(
        "/bin/sh",
        {"sh", "-c",
         "ASAN_OPTIONS=detect_leaks=0 exec strace -qq -o /dev/null -P /dev/null -e inject=openat:error=EMFILE \"$0\" "
         "in.cas out.tap 0<&-",
         program},
        dir.string());
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(names_in(dir), std::vector<std::string>{"in.cas"});
}

// Standard output whose closing fails (strace fails the close of the file
// it was sent to) is told with the system's reason, and fails the run.
TEST(ReadFailures, StandardOutputThatFailsToCloseIsToldWithItsReason) {
    const std::string program = CAS_TO_TAP;
    const scratch_folder scratch;
    const fs::path dir{scratch.path};
    if (!on_path("strace") || run("/bin/sh", {"sh", "-c", "strace -qq -o /dev/null true"}, dir.string()).status != 0)
        GTEST_SKIP() << "strace is not installed or may not trace here";
    write_file(dir / "in.cas", recording::make_recording(recording::sample_program()));
    const run_result result = run(
        "/bin/sh",
        {"sh", "-c",
         "ASAN_OPTIONS=detect_leaks=0 exec strace -qq -o /dev/null -P out.txt -e inject=close:error=EIO \"$0\" "
         "--check in.cas >out.txt",
         program},
        dir.string());
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.err.find("cas-to-tap: standard output: Input/output error\n"), std::string::npos) << result.err;
}

}  // namespace
