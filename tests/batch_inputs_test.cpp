// -d DIR: an output that is itself one of the run's recordings is never
// written, wherever that recording stands among the names.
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

TEST(BatchInputs, AnOutputThatIsARecordingOfTheRunIsKeptWhereverItIsNamed) {
    const std::vector<std::vector<std::string>> orders = {
        {"out/x.tap", "x.cas", "a.cas"},
        {"a.cas", "out/x.tap", "x.cas"},
        {"x.cas", "a.cas", "out/x.tap"},
    };
    for (const auto& names : orders) {
        SCOPED_TRACE(names[0] + " " + names[1] + " " + names[2]);
        const scratch_folder scratch;
        const fs::path dir{scratch.path};
        fs::create_directory(dir / "out");
        write_file(dir / "x.cas", recording::make_recording(recording::sample_program()));
        write_file(dir / "a.cas", recording::make_recording(recording::program_of_size(300)));
        // A TAP that is given as a recording too (it is converted as one
        // that draws warnings).
        write_file(dir / "out" / "x.tap", tap_block({1, 2, 3}));
        std::vector<std::string> argv{program, "-d", "out"};
        argv.insert(argv.end(), names.begin(), names.end());
        const run_result result = run(program, argv, dir.string());
        EXPECT_EQ(result.status, 1);
        EXPECT_NE(result.err.find("cas-to-tap: out/x.tap: it is another recording of this run\n"), std::string::npos)
            << result.err;
        EXPECT_EQ(read_file(dir / "out" / "x.tap"), tap_block({1, 2, 3}));
        EXPECT_FALSE(read_file(dir / "out" / "a.tap").empty());
    }
}

}  // namespace
