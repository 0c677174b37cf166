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

}  // namespace
