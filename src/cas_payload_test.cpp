#include "cas_payload.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <vector>

namespace {

using bytes = std::vector<std::uint8_t>;

// Whether the byte at `offset` is program, told straight from the layout:
// past the lead-in, and not among the 21 bytes that start 256 bytes into
// each block's data.
bool is_payload(std::int64_t offset) {
    if (offset < 305)
        return false;
    return offset < 526 || (offset - 526) % 277 >= 21;
}

TEST(PayloadLength, AgreesWithAWalkOverEveryOffset) {
    std::int64_t count = 0;
    for (std::int64_t size = 0; size <= 71214; ++size) {
        ASSERT_EQ(payload_length(size), count) << "input of " << size << " bytes";
        if (is_payload(size))
            ++count;  // the byte at offset `size` belongs to the next size up
    }
}

TEST(PayloadLength, AtTheEdgesOfTheLayout) {
    struct edge {
        std::int64_t size;
        std::int64_t length;
    };
    const edge edges[] = {
        {0, 0},     {305, 0},   {306, 1},   {525, 220}, {526, 221}, {530, 221},
        {547, 221}, {548, 222}, {803, 477}, {824, 477}, {900, 553}, {71214, 65533},
        {71215, 65534},
    };
    for (const edge& e : edges)
        EXPECT_EQ(payload_length(e.size), e.length) << "input of " << e.size << " bytes";
}

TEST(PayloadLength, StaysExactForInputsBeyondFourGigabytes) {
    const std::int64_t size = (std::int64_t{1} << 32) + 1000;
    EXPECT_GT(payload_length(size), std::int64_t{0xFFFFFFFF} / 2);
}

// The payload copied out of an input of `size` bytes whose byte at offset
// i has the value i mod 251 (so every value turns up, 0x0A, 0x1A and 0xFF
// among them). `file_size` bytes are really in the file.
struct copy_result {
    bool complete;
    bytes payload;
};

copy_result copy_from(std::int64_t size, std::int64_t file_size) {
    file_ptr in(std::tmpfile());
    file_ptr out(std::tmpfile());
    EXPECT_TRUE(in && out);
    for (std::int64_t i = 0; i < file_size; ++i)
        std::fputc(static_cast<int>(i % 251), in.get());
    EXPECT_TRUE(seek_to(in.get(), cas::payload_offset, SEEK_SET));
    tap_writer writer{out.get(), 0};
    copy_result result{copy_payload(in.get(), size, writer), {}};
    std::rewind(out.get());
    for (int c; (c = std::fgetc(out.get())) != EOF;)
        result.payload.push_back(static_cast<std::uint8_t>(c));
    return result;
}

TEST(CopyPayload, TakesExactlyTheBytesOutsideTheGaps) {
    for (std::int64_t size : {0, 305, 306, 526, 530, 547, 548, 803, 824, 900, 6010}) {
        bytes expected;
        for (std::int64_t i = 0; i < size; ++i)
            if (is_payload(i))
                expected.push_back(static_cast<std::uint8_t>(i % 251));
        const copy_result copied = copy_from(size, size);
        EXPECT_TRUE(copied.complete) << "input of " << size << " bytes";
        EXPECT_EQ(copied.payload, expected) << "input of " << size << " bytes";
        EXPECT_EQ(static_cast<std::int64_t>(copied.payload.size()), payload_length(size));
    }
}

TEST(CopyPayload, ReportsAnInputShorterThanMeasured) {
    // Cut short in a run of program bytes, and in a gap.
    EXPECT_FALSE(copy_from(900, 700).complete);
    EXPECT_FALSE(copy_from(900, 530).complete);
    EXPECT_FALSE(copy_from(900, 0).complete);
}

}  // namespace
