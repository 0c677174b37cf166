// A folder converted with -d is named below it the same way however it was
// given: by a name from here or in full, with a separator at its end.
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

TEST(TreeNames, AFolderIsNamedBelowItHoweverItIsGiven) {
    const scratch_folder scratch;
    const fs::path dir{scratch.path};
    fs::create_directories(dir / "archive" / "games");
    write_file(dir / "archive" / "games" / "lunar.cas", recording::make_recording(recording::sample_program()));
    for (const std::string& root : {std::string("archive"), std::string("archive/"), (dir / "archive").string(),
                                   (dir / "archive").string() + "/"}) {
        fs::remove_all(dir / "taps");
        fs::create_directory(dir / "taps");
        const run_result result = run(program, {program, "-d", "taps", root}, dir.string());
        EXPECT_EQ(result.status, 0) << root << result.err;
        EXPECT_EQ(names_in(dir / "taps"), std::vector<std::string>{"games"}) << root;
        EXPECT_TRUE(fs::exists(dir / "taps" / "games" / "lunar.tap")) << root;
    }
}

// A folder in the tree that cannot be read is told, and fails the run;
// the rest is converted all the same.
TEST(TreeNames, AFolderInTheTreeThatCannotBeReadIsTold) {
    const scratch_folder scratch;
    const fs::path dir{scratch.path};
    fs::create_directories(dir / "archive" / "closed");
    fs::create_directory(dir / "taps");
    write_file(dir / "archive" / "good.cas", recording::make_recording(recording::sample_program()));
    write_file(dir / "archive" / "closed" / "hidden.cas", recording::make_recording(recording::sample_program()));
    // Root reads any folder: the run is another user's where the tests are root's.
    run_options options;
    options.user = unprivileged_user();
    for (const fs::path& open : {dir, dir / "archive", dir / "taps"})
        fs::permissions(open, fs::perms(0777));
    fs::permissions(dir / "archive" / "closed", fs::perms::none);
    const std::string runs = options.user >= 0 ? runnable_by_anyone(program) : program;
    const run_result result = run(runs, {runs, "-d", "taps", "archive"}, dir.string(), options);
    fs::permissions(dir / "archive" / "closed", fs::perms(0755));
    if (result.err.find("hidden") != std::string::npos || fs::exists(dir / "taps" / "closed" / "hidden.tap"))
        GTEST_SKIP() << "this user reads a folder of mode 000";
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, "archive: Can't open input file\n");
    EXPECT_NE(result.err.find("cas-to-tap: archive: 1 folder in it could not be read\n"), std::string::npos)
        << result.err;
    EXPECT_TRUE(fs::exists(dir / "taps" / "good.tap"));
}

}  // namespace
