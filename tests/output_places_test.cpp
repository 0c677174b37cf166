// Outputs that are not a file in a folder by their name: written in place
// through the name given, and no file made after the text of a link.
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

// /proc/self/fd/3 of a file removed from its folder: its link reads
// "out.tap (deleted)", which names no file to make; the TAP goes into the
// file the descriptor holds.
TEST(OutputPlaces, AFileNoLongerInAnyFolderIsWrittenThroughItsDescriptor) {
    if (!fs::exists("/proc/self/fd"))
        GTEST_SKIP() << "no /proc/self/fd on this system";
    const scratch_folder scratch;
    const fs::path dir{scratch.path};
    write_file(dir / "in.cas", recording::make_recording(recording::sample_program()));
    ASSERT_EQ(run(program, {program, "in.cas", "expected.tap"}, dir.string()).status, 0);
    // The program's own descriptor, and the shell's, reached by its name.
    for (const std::string name : {"/proc/self/fd/3", "/proc/$$/fd/3"}) {
        const std::string script = "exec 3<>out.tap && rm out.tap && \"$0\" in.cas " + name +
                                   " && cmp /proc/self/fd/3 expected.tap && echo same";
        const run_result result = run("/bin/sh", {"sh", "-c", script, program}, dir.string());
        EXPECT_EQ(result.status, 0) << name << result.err;
        EXPECT_EQ(result.out, "same\n") << name;
        EXPECT_EQ(names_in(dir), (std::vector<std::string>{"expected.tap", "in.cas"})) << name;
    }
}

}  // namespace
