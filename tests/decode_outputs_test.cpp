// --decode into an output that cannot be one: refused before anything is
// written, with the message and the system's reason, and the recording and
// the folder as they were.
#include "files.hpp"
#include "recording.hpp"
#include "run.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

const std::string program = CAS_TO_TAP;

TEST(DecodeOutputs, AnOutputThatCannotBeOneIsRefusedWithItsReason) {
    const scratch_folder scratch;
    const fs::path dir{scratch.path};
    const recording::bytes cas = recording::make_recording(recording::sample_program());
    write_file(dir / "in.cas", cas);
    fs::create_directory(dir / "folder");
    const struct {
        const char* output;
        const char* message;  // on standard output
        const char* reason;   // on standard error, after the output's name
    } cases[] = {
        {"none/out.cas", "Can't open output file\n", "No such file or directory"},
        {"folder", "Can't open output file\n", "Is a directory"},
        {"folder/", "Can't open output file\n", "Is a directory"},
        {"in.cas", "Input and output are the same file\n", "it is the recording itself"},
        {"./folder/../in.cas", "Input and output are the same file\n", "it is the recording itself"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.output);
        const run_result result = run(program, {program, "--decode", "in.cas", c.output}, scratch.path);
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.out, c.message);
        EXPECT_NE(result.err.find(std::string("cas-to-tap: ") + c.output + ": " + c.reason + "\n"), std::string::npos)
            << result.err;
        EXPECT_EQ(read_file(dir / "in.cas"), cas);
        EXPECT_EQ(names_in(dir), (std::vector<std::string>{"folder", "in.cas"}));
        EXPECT_TRUE(names_in(dir / "folder").empty());
    }
}

}  // namespace
