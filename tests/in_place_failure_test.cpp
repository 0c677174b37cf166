// An output rewritten in place (its folder takes no temporary file) whose
// rewrite fails part way, here at the file size limit: no part of the new
// TAP stays behind, a run of blocks cut short that a loader would take
// for the program.
#include "files.hpp"
#include "recording.hpp"
#include "run.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

TEST(InPlaceFailure, ARewriteCutShortLeavesNoPartOfTheNewTap) {
    run_options options;
    options.user = unprivileged_user();  // root writes any folder
    options.file_size_limit = 1000;
    const std::string program = options.user >= 0 ? runnable_by_anyone(CAS_TO_TAP) : CAS_TO_TAP;
    const scratch_folder scratch;
    const fs::path dir{scratch.path};
    write_file(dir / "big.cas", recording::make_recording(recording::program_of_size(40000)));
    fs::create_directory(dir / "kept");
    const file_bytes old_tap = tap_block(file_bytes(100, 0x77));
    write_file(dir / "kept" / "out.tap", old_tap);
    fs::permissions(dir, fs::perms::all);
    fs::permissions(dir / "kept" / "out.tap", fs::perms(0666));
    fs::permissions(dir / "kept", fs::perms(0555));
    const run_result result = run(program, {program, "big.cas", "kept/out.tap"}, dir.string(), options);
    fs::permissions(dir / "kept", fs::perms::owner_all);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, "Can't write output file\n") << result.err;
    const file_bytes left = read_file(dir / "kept" / "out.tap");
    EXPECT_TRUE(left.empty() || left == old_tap) << left.size() << " bytes left";
    EXPECT_EQ(names_in(dir / "kept"), std::vector<std::string>{"out.tap"});
}

}  // namespace
