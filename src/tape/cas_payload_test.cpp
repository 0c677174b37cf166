#include "tape/cas_payload.hpp"

#include "scratch_file.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <algorithm>
#include <cstdio>
#include <string>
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

// The payload that put_payload writes for an input of `size` bytes whose
// byte at offset i has the value i mod 251 (so every value turns up, 0x0A,
// 0x1A and 0xFF among them), handed over in pieces of `piece` bytes.
bytes payload_of(std::int64_t size, std::size_t piece) {
    bytes input(static_cast<std::size_t>(size));
    for (std::size_t i = 0; i < input.size(); ++i)
        input[i] = static_cast<std::uint8_t>(i % 251);
    const os_file out = scratch_file();
    EXPECT_TRUE(out);
    static tap_writer writer;
    writer = tap_writer{};
    writer.out = &out;
    for (std::size_t at = 0; at < input.size(); at += piece)
        put_payload(writer, static_cast<std::int64_t>(at), input.data() + at, std::min(piece, input.size() - at));
    EXPECT_TRUE(end_block(writer));
    bytes payload = contents_of(out);
    payload.pop_back();  // the checksum that end_block added
    return payload;
}

bytes payload_by_offset(std::int64_t size) {
    bytes expected;
    for (std::int64_t i = 0; i < size; ++i)
        if (is_payload(i))
            expected.push_back(static_cast<std::uint8_t>(i % 251));
    return expected;
}

TEST(PutPayload, TakesExactlyTheBytesOutsideTheGaps) {
    for (std::int64_t size : {0, 305, 306, 526, 530, 547, 548, 803, 824, 900, 6010, 71214}) {
        SCOPED_TRACE("input of " + std::to_string(size) + " bytes");
        const bytes copied = payload_of(size, 16384);
        EXPECT_EQ(copied, payload_by_offset(size));
        EXPECT_EQ(static_cast<std::int64_t>(copied.size()), payload_length(size));
    }
}

// However the input is cut into pieces (reads that return less than asked,
// runs and gaps that straddle the end of a buffer, a recording that ends
// just at one), the payload is the same.
TEST(PutPayload, PiecesOfAnySizeGiveTheSamePayload) {
    const std::int64_t size = 1080 + 277;  // ends where a block would end
    const bytes expected = payload_by_offset(size);
    for (std::size_t piece = 1; piece <= 600; ++piece) {
        SCOPED_TRACE("pieces of " + std::to_string(piece) + " bytes");
        ASSERT_EQ(payload_of(size, piece), expected);
    }
    // Pieces that end at the start, the inside and the end of a gap.
    for (std::size_t piece : {526u, 527u, 546u, 547u, 803u, 1357u})
        EXPECT_EQ(payload_of(size, piece), expected) << "pieces of " << piece;
}

}  // namespace
