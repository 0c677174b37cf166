// A run that memory does not suffice for ends with its reason and status
// 1, and leaves nothing behind.
#include "run.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

const std::string program = CAS_TO_TAP;

TEST(Memory, RunningOutEndsTheRunWithItsReasonAndLeavesNothing) {
#if defined(CAS_TO_TAP_SANITIZED)
    GTEST_SKIP() << "a sanitizer's own memory does not fit a limit of 30 MB";
#else
    // A stream of 60 MB is read whole, far past the 30 MB the run may map.
    for (const std::string modes : {"--scan - out.tap", "--check -", "--decode - out.cas", "--list -"}) {
        scratch_folder dir;
        const run_result ran = run("/bin/sh",
                                   {"sh", "-c", "ulimit -v 30000 && head -c 60000000 /dev/zero | \"$0\" " + modes,
                                    program},
                                   dir.path);
        EXPECT_EQ(ran.status, 1) << modes;
        EXPECT_EQ(ran.err, "cas-to-tap: out of memory\n") << modes;
        EXPECT_TRUE(std::filesystem::is_empty(dir.path)) << modes;
    }
#endif
}

}  // namespace
