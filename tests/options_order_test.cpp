// Where options end at the first name (POSIXLY_CORRECT, as getopt reads
// it), an option after a name is never taken for a file: the run is
// refused and says how to name such a file; after `--` it is a name.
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

run_result posixly(const std::string& dir, const std::vector<std::string>& args) {
    std::vector<std::string> argv{"sh", "-c", "POSIXLY_CORRECT=1 exec \"$0\" \"$@\"", program};
    argv.insert(argv.end(), args.begin(), args.end());
    return run("/bin/sh", argv, dir);
}

TEST(OptionsOrder, AnOptionAfterANameIsRefusedWhereOptionsEndThere) {
    const scratch_folder scratch;
    const fs::path dir{scratch.path};
    write_file(dir / "in.cas", recording::make_recording(recording::sample_program()));
    const struct {
        std::vector<std::string> args;
        const char* option;
    } cases[] = {
        {{"in.cas", "out.tap", "--scan"}, "--scan"},
        {{"in.cas", "--header", "out.tap"}, "--header"},
        {{"in.cas", "out.tap", "--force"}, "--force"},
        {{"in.cas", "out.tap", "--name=ABC"}, "--name=ABC"},
        {{"in.cas", "out.tap", "-f"}, "-f"},
        {{"--check", "in.cas", "--quiet"}, "--quiet"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.option);
        const run_result result = posixly(scratch.path, c.args);
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.err.substr(0, result.err.find('\n') + 1),
                  std::string("cas-to-tap: the option '") + c.option +
                      "' comes after a file name, where options end (-- before a name that begins with - makes it "
                      "a name)\n");
        EXPECT_FALSE(fs::exists(dir / "out.tap"));
    }
    // After --, the same words are names.
    const run_result named = posixly(scratch.path, {"--", "in.cas", "--scan"});
    EXPECT_EQ(named.status, 0) << named.err;
    ASSERT_EQ(run(program, {program, "in.cas", "plain.tap"}, scratch.path).status, 0);
    EXPECT_EQ(read_file(dir / "--scan"), read_file(dir / "plain.tap"));
}

}  // namespace
