// The byte searches against the plain loop they stand for, over every
// length and place that the wide steps (64, 16, the last 16) part
// differently, with the bytes just past the end set to what would be
// counted if they were read.
#include "common/byte_scan.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

TEST(ByteScan, FirstNullIsTheFirstOrTheEndAtEveryLengthAndPlace) {
    for (std::size_t length = 0; length <= 200; ++length) {
        // No 00 inside, and 00s just past the end.
        std::vector<std::uint8_t> bytes(length + 32, 0x00);
        std::fill(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(length), 0x41);
        const std::uint8_t* const end = bytes.data() + length;
        ASSERT_EQ(first_null(bytes.data(), end), end) << length;
        for (std::size_t at = 0; at < length; ++at) {
            bytes[at] = 0x00;
            ASSERT_EQ(first_null(bytes.data(), end), bytes.data() + at) << length << " " << at;
            // A later 00 is not the first.
            if (at + 1 < length) {
                bytes[length - 1] = 0x00;
                ASSERT_EQ(first_null(bytes.data(), end), bytes.data() + at) << length << " " << at;
                bytes[length - 1] = 0x41;
            }
            bytes[at] = 0x41;
        }
    }
}

TEST(ByteScan, NullsAreCountedOnlyWithinTheCount) {
    // Up to past 63 steps of 16, where the wide counts are added up.
    for (std::size_t count : {0u, 1u, 15u, 16u, 17u, 63u, 64u, 65u, 1007u, 1008u, 1009u, 1024u, 4096u, 5000u}) {
        std::vector<std::uint8_t> bytes(count + 16, 0x00);
        std::size_t expected = 0;
        for (std::size_t i = 0; i < count; ++i) {
            bytes[i] = i % 3 == 0 ? 0x00 : static_cast<std::uint8_t>(i | 1);
            expected += bytes[i] == 0x00 ? 1 : 0;
        }
        EXPECT_EQ(nulls_in(bytes.data(), count), expected) << count;
        std::fill(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(count), 0x00);
        EXPECT_EQ(nulls_in(bytes.data(), count), count) << count;
    }
}

TEST(ByteScan, SumIsModulo256) {
    for (std::size_t count : {0u, 1u, 16u, 255u, 256u, 257u, 70000u}) {
        std::vector<std::uint8_t> bytes(count + 16, 0xFF);
        std::uint8_t expected = 0;
        for (std::size_t i = 0; i < count; ++i) {
            bytes[i] = static_cast<std::uint8_t>(i * 7 + 3);
            expected = static_cast<std::uint8_t>(expected + bytes[i]);
        }
        EXPECT_EQ(sum_of(bytes.data(), count), expected) << count;
    }
}

}  // namespace
