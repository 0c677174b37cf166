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

// Each file of a tree is named as the folder was given, less a separator
// at its end; one whose output cannot be made has its line on standard
// output and the reason on standard error, in that order where the two
// go to one place; the rest is converted.
TEST(TreeNames, EachFileIsToldByItsNameBelowTheFolder) {
    const scratch_folder scratch;
    const fs::path dir{scratch.path};
    fs::create_directories(dir / "archive" / "games");
    fs::create_directory(dir / "taps");
    const recording::bytes good = recording::make_recording(recording::sample_program());
    recording::bytes damaged = good;
    damaged[600] ^= 0x01;
    write_file(dir / "archive" / "games" / "lunar.cas", good);
    write_file(dir / "archive" / "bad.cas", damaged);
    write_file(dir / "archive" / "empty.cas", {});  // no recording: passed over
    write_file(dir / "taps" / "games", {});         // where the folder of lunar.tap would go
    const std::string summary = "cas-to-tap: 2 recordings: 1 converted, 1 with warnings, 1 failed; 0 read right "
                                "only by --scan; 1 other file passed over\n";
    for (const std::string root : {"archive", "archive/", "archive//"}) {
        const run_result result = run(program, {program, "-d", "taps", root}, dir.string());
        EXPECT_EQ(result.status, 1) << root;
        EXPECT_EQ(result.out, "archive/games/lunar.cas: Can't open output file\n") << root;
        EXPECT_EQ(result.err, "cas-to-tap: archive/bad.cas: offset 757: block 2: data checksum is E6, the data sums "
                              "to E7\ncas-to-tap: taps/games/lunar.tap: File exists\n" + summary)
            << root;
        EXPECT_TRUE(fs::exists(dir / "taps" / "bad.tap")) << root;
    }
    const run_result joined =
        run("/bin/sh", {"sh", "-c", "exec \"$0\" -d taps archive 2>&1", program}, dir.string());
    EXPECT_EQ(joined.out, "cas-to-tap: archive/bad.cas: offset 757: block 2: data checksum is E6, the data sums to "
                          "E7\narchive/games/lunar.cas: Can't open output file\ncas-to-tap: taps/games/lunar.tap: "
                          "File exists\n" + summary);
    // Two recordings that give one output: the second is told, in order.
    write_file(dir / "a.cas", good);
    fs::create_directory(dir / "sub");
    write_file(dir / "sub" / "a.cas", good);
    const run_result same =
        run("/bin/sh", {"sh", "-c", "exec \"$0\" -d taps a.cas sub/a.cas 2>&1", program}, dir.string());
    EXPECT_EQ(same.out, "sub/a.cas: Another recording of this run gives the same output taps/a.tap\n"
                        "cas-to-tap: taps/a.tap: a.cas gives it first, and is not replaced\n"
                        "cas-to-tap: 2 recordings: 1 converted, 0 with warnings, 1 failed; 0 read right only by "
                        "--scan\n");
    const run_result one = run(program, {program, "-d", "taps", "a.cas"}, dir.string());
    EXPECT_EQ(one.err, "cas-to-tap: 1 recording: 1 converted, 0 with warnings, 0 failed; 0 read right only by --scan\n");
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
    // The folder given itself: no tree, and the reason.
    const run_result given = run(runs, {runs, "-d", "taps", "archive/closed"}, dir.string(), options);
    fs::permissions(dir / "archive" / "closed", fs::perms(0755));
    if (result.err.find("hidden") != std::string::npos || fs::exists(dir / "taps" / "closed" / "hidden.tap"))
        GTEST_SKIP() << "this user reads a folder of mode 000";
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, "archive: Can't open input file\n");
    EXPECT_NE(result.err.find("cas-to-tap: archive: 1 folder in it could not be read\n"), std::string::npos)
        << result.err;
    EXPECT_TRUE(fs::exists(dir / "taps" / "good.tap"));
    EXPECT_EQ(given.status, 1);
    EXPECT_EQ(given.out, "archive/closed: Can't open input file\n");
    EXPECT_EQ(given.err.substr(0, given.err.find('\n') + 1), "cas-to-tap: archive/closed: Permission denied\n");
}

}  // namespace
