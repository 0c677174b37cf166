// A recording through a pipe is read whole, up to what the run can use:
// a tape image converted by its offsets no more than a TAP block's worth
// of recording, a scanned one 64 MiB. One byte more is refused, and
// nothing is written.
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

// A recording padded with nulls to `size` bytes, as a string for a pipe.
std::string recording_of_size(std::size_t size) {
    recording::bytes cas = recording::make_recording(recording::sample_program());
    cas.resize(size, 0x00);
    return std::string(cas.begin(), cas.end());
}

TEST(StreamLimits, AStreamOneByteOverWhatTheRunReadsIsRefused) {
    constexpr std::size_t largest = 71214;  // 260 + 257 blocks of 277: 65,533 program bytes and more
    const struct {
        std::vector<std::string> options;
        std::size_t size;
        bool taken;
    } cases[] = {
        {{}, largest, true},
        {{}, largest + 1, false},
        {{"--scan"}, std::size_t{64} << 20, true},
        {{"--scan"}, (std::size_t{64} << 20) + 1, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.size) + (c.options.empty() ? "" : " --scan"));
        const scratch_folder scratch;
        std::vector<std::string> argv{program};
        argv.insert(argv.end(), c.options.begin(), c.options.end());
        argv.push_back("-");
        argv.push_back("out.tap");
        run_options options;
        options.stdin_is_pipe = true;
        options.stdin_data = recording_of_size(c.size);
        const run_result result = run(program, argv, scratch.path, options);
        if (c.taken) {
            EXPECT_EQ(result.status, 0) << result.out << result.err;
            EXPECT_TRUE(fs::exists(fs::path(scratch.path) / "out.tap"));
        } else {
            EXPECT_EQ(result.status, 1);
            EXPECT_EQ(result.out, "Input file too large for a TAP block\n");
            EXPECT_NE(result.err.find("cas-to-tap: -: "), std::string::npos) << result.err;
            EXPECT_FALSE(fs::exists(fs::path(scratch.path) / "out.tap"));
        }
    }
}

}  // namespace
