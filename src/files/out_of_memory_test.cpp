// Where memory runs out: the message, the temporary output removed, and
// status 1, from the handler that operator new calls.
#include "files/out_of_memory.hpp"

#include "files/file_io.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>
#include <unistd.h>

namespace {

TEST(OutOfMemory, EndsTheRunWithItsMessageAndRemovesTheTemporaryOutput) {
    char name[] = "/tmp/cas-to-tap-temporary-XXXXXX";
    const int fd = mkstemp(name);
    ASSERT_GE(fd, 0);
    close(fd);
    EXPECT_EXIT(
        {
            remove_on_ending_signal(name);
            end_run_when_memory_runs_out();
            std::new_handler handler = std::get_new_handler();
            if (handler != nullptr)
                handler();
            std::exit(3);  // the handler returned
        },
        ::testing::ExitedWithCode(1), "^cas-to-tap: out of memory\n$");
    EXPECT_NE(access(name, F_OK), 0) << name << " is left behind";
    std::remove(name);
}

}  // namespace
