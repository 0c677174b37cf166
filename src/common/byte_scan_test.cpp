// The vector steps of the byte search and the sums against plain loops
// over the same bytes, 16 bytes a step and, where the processor has AVX2,
// 32: spans of every length up to past 256 from every start within a
// vector, with 00s and other bytes on each side of every step.
#include "common/byte_scan.hpp"

#include "guarded_bytes.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

std::uint8_t plain_sum(const std::uint8_t* data, std::size_t count) {
    unsigned sum = 0;
    for (std::size_t i = 0; i < count; ++i)
        sum += data[i];
    return static_cast<std::uint8_t>(sum);
}

std::uint8_t plain_xor(const std::uint8_t* data, std::size_t count) {
    std::uint8_t folded = 0;
    for (std::size_t i = 0; i < count; ++i)
        folded ^= data[i];
    return folded;
}

// Each way this processor has.
std::vector<bool> ways() {
    std::vector<bool> have{false};
    if (have_wide_vectors())
        have.push_back(true);
    return have;
}

TEST(ByteScan, SumsAndSearchesAsPlainLoopsDo) {
    std::vector<std::uint8_t> bytes(600);
    std::uint32_t seed = 12345;
    int compared = 0;
    for (const int fill : {0, 1, 2}) {
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            seed = seed * 1103515245u + 12345u;
            const std::uint8_t any = static_cast<std::uint8_t>(seed >> 24);
            bytes[i] = fill == 0 ? any : fill == 1 ? static_cast<std::uint8_t>(0xFF - i % 7) : static_cast<std::uint8_t>(any | 1);
        }
        for (std::size_t start = 0; start < 17; ++start) {
            for (std::size_t count = 0; count + start <= 300; ++count) {
                const std::uint8_t* const from = bytes.data() + start;
                ASSERT_EQ(sum_of(from, count), plain_sum(from, count)) << start << " " << count;
                ASSERT_EQ(xor_of(from, count), plain_xor(from, count)) << start << " " << count;
                for (const bool wide : ways()) {
                    ASSERT_EQ(sum_of_by(wide, from, count), plain_sum(from, count)) << wide << " " << start << " " << count;
                    ASSERT_EQ(xor_of_by(wide, from, count), plain_xor(from, count)) << wide << " " << start << " " << count;
                }
                std::size_t nulls = 0;
                std::size_t first = count;
                for (std::size_t i = 0; i < count; ++i) {
                    if (from[i] == 0) {
                        ++nulls;
                        first = first < i ? first : i;
                    }
                }
                ASSERT_EQ(nulls_in(from, count), nulls) << start << " " << count;
                for (const bool wide : ways())
                    ASSERT_EQ(nulls_in_by(wide, from, count), nulls) << wide << " " << start << " " << count;
                ASSERT_EQ(first_null(from, from + count), from + first) << start << " " << count;
                ++compared;
            }
        }
        // One 00 at each place of a span of 256 from each start.
        if (fill == 2) {
            for (std::size_t start = 0; start < 17; ++start) {
                for (std::size_t at = 0; at < 256; ++at) {
                    std::vector<std::uint8_t> one(bytes.begin(), bytes.begin() + 300);
                    one[start + at] = 0x00;
                    const std::uint8_t* const from = one.data() + start;
                    ASSERT_EQ(first_null(from, from + 256), from + at);
                    for (const bool wide : ways()) {
                        ASSERT_EQ(nulls_in_by(wide, from, 256), 1u);
                        ASSERT_EQ(sum_of_by(wide, from, 256), plain_sum(from, 256));
                        ASSERT_EQ(xor_of_by(wide, from, 256), plain_xor(from, 256));
                    }
                }
            }
        }
    }
    EXPECT_GT(compared, 10000);
}

// Runs copied and folded, each way, against a copy and an XOR a byte at a
// time: runs of lengths about every step (the full block's 256 among
// them), side by side and with gaps between, from every start within a
// vector; nothing past the runs written.
TEST(ByteScan, CopiesRunsAndFoldsThemAsPlainLoopsDo) {
    std::vector<std::uint8_t> from(4 * (290 + 21) + 40);
    for (std::size_t i = 0; i < from.size(); ++i)
        from[i] = static_cast<std::uint8_t>(i * 37 + (i >> 8) + 1);
    int compared = 0;
    for (const std::size_t length : {0, 1, 31, 32, 33, 63, 100, 127, 128, 129, 160, 221, 255, 256, 257, 290}) {
        for (const std::size_t gap : {0, 21}) {
            for (std::size_t runs = 0; runs <= 4; ++runs) {
                for (std::size_t start = 0; start < 33; start += 3) {
                    std::vector<std::uint8_t> expected(runs * length + 8, 0xEE);
                    std::uint8_t folded = 0;
                    for (std::size_t r = 0; r < runs; ++r) {
                        for (std::size_t i = 0; i < length; ++i) {
                            const std::uint8_t b = from[start + r * (length + gap) + i];
                            expected[r * length + i] = b;
                            folded ^= b;
                        }
                    }
                    for (const bool wide : ways()) {
                        std::vector<std::uint8_t> to(expected.size(), 0xEE);
                        const std::uint8_t got =
                            copy_runs_folding_by(wide, to.data(), from.data() + start, length, length + gap, runs);
                        ASSERT_EQ(got, folded) << wide << " " << length << " " << gap << " " << runs << " " << start;
                        ASSERT_EQ(to, expected) << wide << " " << length << " " << gap << " " << runs << " " << start;
                        ++compared;
                    }
                }
            }
        }
    }
    EXPECT_GT(compared, 1000);
}

// Spans that end where readable memory ends: no step reads past them.
TEST(ByteScan, NothingPastASpanIsRead) {
    for (std::size_t count = 0; count <= 140; ++count) {
        std::vector<std::uint8_t> content(count);
        for (std::size_t i = 0; i < count; ++i)
            content[i] = static_cast<std::uint8_t>(i % 5 == 0 ? 0 : i * 29 + 1);
        const guarded_bytes span(content);
        ASSERT_NE(span.data(), nullptr);
        const std::uint8_t* const from = span.data();
        std::size_t nulls = 0;
        for (const std::uint8_t b : content)
            nulls += b == 0 ? 1 : 0;
        EXPECT_EQ(sum_of(from, count), plain_sum(from, count)) << count;
        EXPECT_EQ(xor_of(from, count), plain_xor(from, count)) << count;
        EXPECT_EQ(nulls_in(from, count), nulls) << count;
        for (const bool wide : ways()) {
            EXPECT_EQ(sum_of_by(wide, from, count), plain_sum(from, count)) << wide << " " << count;
            EXPECT_EQ(xor_of_by(wide, from, count), plain_xor(from, count)) << wide << " " << count;
            EXPECT_EQ(nulls_in_by(wide, from, count), nulls) << wide << " " << count;
        }
        // The first 00 of a span that holds none past its start.
        std::vector<std::uint8_t> none(count, 0x41);
        const guarded_bytes plain(none);
        EXPECT_EQ(first_null(plain.data(), plain.data() + count), plain.data() + count) << count;
    }
}

// Past 63 steps of 128 bytes the 8-bit lanes that count 00s are summed
// and begun again: a long span of them all, and one of none.
TEST(ByteScan, CountsThe00sOfLongSpans) {
    for (const bool wide : ways()) {
        for (const std::size_t count : {std::size_t{8063}, std::size_t{8064}, std::size_t{8065}, std::size_t{65536}}) {
            const std::vector<std::uint8_t> nulls(count, 0x00);
            EXPECT_EQ(nulls_in_by(wide, nulls.data(), count), count) << wide;
            const std::vector<std::uint8_t> ones(count, 0x01);
            EXPECT_EQ(nulls_in_by(wide, ones.data(), count), 0u) << wide;
            EXPECT_EQ(sum_of_by(wide, ones.data(), count), static_cast<std::uint8_t>(count)) << wide;
        }
    }
}

}  // namespace
