// -d DIR over a folder one of whose folders cannot be read: the rest is
// converted, and the run fails, naming the folder given and how many of
// its folders were not read.
#include "files.hpp"
#include "recording.hpp"
#include "run.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

TEST(BatchUnreadable, AFolderThatCannotBeReadFailsTheRunAndNothingElse) {
    // Root reads any folder: the run is then another user's.
    run_options options;
    options.user = unprivileged_user();
    const std::string program = options.user >= 0 ? runnable_by_anyone(CAS_TO_TAP) : CAS_TO_TAP;
    const scratch_folder scratch;
    const fs::path dir{scratch.path};
    fs::create_directories(dir / "in" / "sub");
    fs::create_directories(dir / "in" / "locked");
    fs::create_directories(dir / "in" / "also");
    fs::create_directory(dir / "out");
    write_file(dir / "in" / "a.cas", recording::make_recording(recording::sample_program()));
    write_file(dir / "in" / "sub" / "b.cas", recording::make_recording(recording::program_of_size(300)));
    write_file(dir / "in" / "locked" / "c.cas", recording::make_recording(recording::sample_program()));
    fs::permissions(dir, fs::perms::all);
    fs::permissions(dir / "out", fs::perms::all);
    for (const char* locked : {"locked", "also"})
        fs::permissions(dir / "in" / locked, fs::perms::none);
    const run_result result = run(program, {program, "-d", "out", "in"}, dir.string(), options);
    for (const char* locked : {"locked", "also"})
        fs::permissions(dir / "in" / locked, fs::perms::owner_all);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, "in: Can't open input file\n");
    EXPECT_NE(result.err.find("cas-to-tap: in: 2 folders in it could not be read\n"), std::string::npos) << result.err;
    EXPECT_FALSE(read_file(dir / "out" / "a.tap").empty());
    EXPECT_FALSE(read_file(dir / "out" / "sub" / "b.tap").empty());
    EXPECT_FALSE(fs::exists(dir / "out" / "locked" / "c.tap"));
}

}  // namespace
