// When two identities are one file: the same device and number, or a loop
// device and the file behind it (either way round), or two loop devices on
// one file; never two files that merely share a device or a number.
#include "files/file_io.hpp"

#include <gtest/gtest.h>

namespace {

TEST(FileIdentity, OneFileThroughAnyLoopDeviceAndNothingElse) {
    const file_identity file{8, 1200, 0, 0};
    const file_identity other_file{8, 1201, 0, 0};
    const file_identity other_disk{9, 1200, 0, 0};
    const file_identity loop{~std::uint64_t{0} - 1, 0x0700, 8, 1200};   // /dev/loop0 on `file`
    const file_identity loop_again{~std::uint64_t{0} - 1, 0x0701, 8, 1200};  // /dev/loop1 on it too
    const file_identity loop_other{~std::uint64_t{0} - 1, 0x0702, 8, 1199};  // on a file numbered below
    const file_identity loop_higher{~std::uint64_t{0} - 1, 0x0703, 8, 1201};
    const struct {
        const char* what;
        file_identity a, b;
        bool same;
    } cases[] = {
        {"a file and itself", file, file, true},
        {"two files on one device", file, other_file, false},
        {"one number on two devices", file, other_disk, false},
        {"a loop device and its file", loop, file, true},
        {"a file and its loop device", file, loop, true},
        {"a loop device and another file", loop, other_file, false},
        {"two loop devices on one file", loop, loop_again, true},
        {"loop devices on files numbered below", loop, loop_other, false},
        {"loop devices on files numbered above", loop, loop_higher, false},
        {"loop devices on files numbered above, the other way", loop_higher, loop, false},
        {"a loop device and itself", loop, loop, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.a == c.b, c.same) << c.what;
}

}  // namespace
