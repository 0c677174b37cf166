// A file that ends before the size it was measured at (it shrank while it
// was read): every mode that reads it whole fails with that reason and
// writes nothing, and none waits for bytes that will not come. The read
// that ends early is strace's.
#include "files.hpp"
#include "recording.hpp"
#include "run.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

const std::string program = CAS_TO_TAP;

// `memory` from `address` as NAS-SYS's T tabulates it.
file_bytes dump_of(const recording::bytes& memory, unsigned address) {
    const recording::bytes dump = recording::nas_dump(memory, address, "T10D6 2000");
    return file_bytes(dump.begin(), dump.end());
}

TEST(ShortRead, AFileThatEndsBeforeItsSizeFailsEveryMode) {
    if (!on_path("strace"))
        GTEST_SKIP() << "strace is not installed";
    const scratch_folder scratch;
    const fs::path dir{scratch.path};
    // More than the first piece read (16 KiB), so that a later read ends it.
    write_file(dir / "big.cas", recording::make_recording(recording::program_of_size(40000)));
    write_file(dir / "big.nas", dump_of(recording::memory_of(recording::program_of_size(6000)), 0x10D6));
    ASSERT_GT(fs::file_size(dir / "big.nas"), 16384u);
    const struct {
        const char* input;
        const char* mode;
        const char* output;  // "" where the mode writes none
        const char* message;
    } cases[] = {
        {"big.cas", "", "out.tap", "Can't read input file\n"},
        {"big.cas", "--scan", "out.tap", "Can't read input file\n"},
        {"big.cas", "--header", "out.tap", "Can't read input file\n"},
        {"big.cas", "--list", "", ""},
        {"big.cas", "--decode", "out.cas", "Can't read input file\n"},
        {"big.nas", "", "out.tap", "Can't read input file\n"},
        {"big.nas", "--list", "", ""},
        {"big.nas", "--decode", "out.cas", "Can't read input file\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.input) + " " + c.mode);
        const std::string script = "ASAN_OPTIONS=detect_leaks=0 exec strace -qq -o /dev/null -P \"$PWD/" +
                                   std::string(c.input) + "\" -e inject=read:retval=0:when=2 \"$0\" " + c.mode + " " +
                                   c.input + " " + c.output;
        const run_result result = run("/bin/sh", {"sh", "-c", script, program}, dir.string());
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.out, c.message);
        EXPECT_NE(result.err.find(std::string("cas-to-tap: ") + c.input + ": it ends before the size it was measured at\n"),
                  std::string::npos)
            << result.err;
        EXPECT_EQ(names_in(dir), (std::vector<std::string>{"big.cas", "big.nas"}));
    }
}

}  // namespace
