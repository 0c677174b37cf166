// The written output put in place when the system refuses a step, made to
// refuse it by strace: a rename refused (as a sticky folder refuses it)
// has an existing output copied into, and a new one fails; a close that
// fails after an output was written in place is told as such.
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

class CommitFailures : public ::testing::Test {
protected:
    void SetUp() override {
        if (!on_path("strace") || shell("strace -qq -o /dev/null true").status != 0)
            GTEST_SKIP() << "strace is not installed or may not trace here";
        write_file(dir / "in.cas", cas);
    }
    // Runs the program on in.cas and `output` under strace with `inject`.
    run_result traced(const std::string& inject, const std::string& output) {
        return shell("ASAN_OPTIONS=detect_leaks=0 exec strace -qq -o /dev/null " + inject + " \"$P\" in.cas " + output);
    }
    run_result shell(const std::string& line) {
        return run("/bin/sh", {"sh", "-c", "P=\"$0\"; " + line, program}, dir.string());
    }

    const scratch_folder scratch;
    const fs::path dir{scratch.path};
    const std::string program = CAS_TO_TAP;
    const bytes cas = recording::make_recording(recording::sample_program());
    const bytes tap = tap_block(payload_by_offset(cas));
    const bytes old_tap = tap_block({1, 2, 3});
};

TEST_F(CommitFailures, ARenameRefusedCopiesIntoAnExistingOutputOnly) {
    const std::string refused = "-e inject=rename,renameat,renameat2:error=EPERM";
    write_file(dir / "out.tap", old_tap);
    const run_result existing = traced(refused, "out.tap");
    EXPECT_EQ(existing.status, 0) << existing.out << existing.err;
    EXPECT_EQ(read_file(dir / "out.tap"), tap);
    // A new output has nothing to copy into: the rename's reason is told.
    const run_result fresh = traced(refused, "new.tap");
    EXPECT_EQ(fresh.status, 1);
    EXPECT_EQ(fresh.out, "Can't write output file\n");
    EXPECT_EQ(fresh.err, "cas-to-tap: new.tap: Operation not permitted\n");
    EXPECT_EQ(names_in(dir), (std::vector<std::string>{"in.cas", "out.tap"}));
}

TEST_F(CommitFailures, AFailedCloseAfterAnInPlaceWriteIsToldAsOne) {
    // A name too long for the temporary file's: the output is written in place.
    const std::string name = std::string(247, 'a') + ".tap";
    write_file(dir / name, old_tap);
    const run_result result = traced("-P " + name + " -e inject=close:error=EIO", name);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, "Can't write output file\n");
    EXPECT_NE(result.err.find("cas-to-tap: " + name +
                              ": closing it failed (Input/output error): it was written in place, and may be complete\n"),
              std::string::npos)
        << result.err;
    EXPECT_EQ(read_file(dir / name), tap);
}

}  // namespace
