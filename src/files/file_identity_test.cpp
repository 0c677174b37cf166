// Which identities are one file: a file, the loop devices over ranges of
// it, stacked, and partitions of a disk, told by the ranges they reach.
#include "files/file_identity.hpp"

#include <gtest/gtest.h>

namespace {

constexpr std::uint64_t mib = 1 << 20;

file_identity node(std::uint64_t device, std::uint64_t number) {
    file_identity identity;
    identity.device = device;
    identity.number = number;
    return identity;
}

TEST(FileIdentity, NarrowingMovesTheWindowDownTheStack) {
    file_identity identity = node(1, 2);
    narrow_to(identity, 100, 50);  // a loop device over 50 bytes from 100
    EXPECT_EQ(identity.start, 100u);
    EXPECT_EQ(identity.end, 150u);
    narrow_to(identity, 1000, 0);  // over a device from 1000 on, to its end
    EXPECT_EQ(identity.start, 1100u);
    EXPECT_EQ(identity.end, 1150u);
    narrow_to(identity, 0, 1120);  // cut at 1120 of the file under it
    EXPECT_EQ(identity.end, 1120u);
    file_identity whole = node(1, 2);
    narrow_to(whole, 10, 0);
    EXPECT_EQ(whole.start, 10u);
    EXPECT_EQ(whole.end, ~std::uint64_t{0});
}

TEST(FileIdentity, OneFileIsWhereTheRangesOfOneBaseOverlap) {
    const file_identity file = node(8, 77), other = node(8, 78);
    file_identity first = node(~std::uint64_t{0} - 1, 0x700), second = node(~std::uint64_t{0} - 1, 0x701),
                  across = node(~std::uint64_t{0} - 1, 0x702);
    for (file_identity* loop : {&first, &second, &across}) {
        loop->base_device = 8;
        loop->base_number = 77;
    }
    narrow_to(first, 0, mib);
    narrow_to(second, mib, mib);
    narrow_to(across, mib / 2, mib);
    // A disk and its partitions, 1 MiB from 1 MiB and from 2 MiB.
    const file_identity disk = node(~std::uint64_t{0} - 1, 0x800);
    file_identity part1 = node(~std::uint64_t{0} - 1, 0x801), part2 = node(~std::uint64_t{0} - 1, 0x802);
    for (file_identity* part : {&part1, &part2}) {
        part->base_device = disk.device;
        part->base_number = disk.number;
    }
    narrow_to(part1, mib, mib);
    narrow_to(part2, 2 * mib, mib);
    // A loop device over the second half of the first partition.
    file_identity loop_on_part = node(~std::uint64_t{0} - 1, 0x703);
    narrow_to(loop_on_part, mib / 2, 0);
    loop_on_part.base_device = disk.device;
    loop_on_part.base_number = disk.number;
    narrow_to(loop_on_part, part1.start, part1.end - part1.start);

    struct pair_case {
        const char* name;
        file_identity a, b;
        bool same;
    };
    const pair_case cases[] = {
        {"a file and itself", file, file, true},
        {"two files", file, other, false},
        {"a loop device and its file", first, file, true},
        {"a loop device and another file", first, other, false},
        {"two loop devices on ranges apart", first, second, false},
        {"two loop devices on ranges that overlap", first, across, true},
        {"the other way round", across, second, true},
        {"a partition and its disk", part1, disk, true},
        {"two partitions", part1, part2, false},
        {"a loop device on a partition, and the partition", loop_on_part, part1, true},
        {"a loop device on a partition, and the disk", loop_on_part, disk, true},
        {"a loop device on a partition, and the next partition", loop_on_part, part2, false},
        {"a partition and a file", part1, file, false},
    };
    for (const pair_case& c : cases) {
        EXPECT_EQ(c.a == c.b, c.same) << c.name;
        EXPECT_EQ(c.b == c.a, c.same) << c.name;
    }
    EXPECT_EQ(loop_on_part.start, mib + mib / 2);
    EXPECT_EQ(loop_on_part.end, 2 * mib);
}

}  // namespace
