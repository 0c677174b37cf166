#include "tap/tap_writer.hpp"

#include "scratch_file.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fcntl.h>
#include <string>
#include <vector>

namespace {

using bytes = std::vector<std::uint8_t>;

// The block that the writer makes of `data`, read back from its file.
// The data goes in as single bytes and as spans of several sizes, so that
// spans also cross the writer's buffer.
bytes block_of(const bytes& data) {
    const os_file file = scratch_file();
    EXPECT_TRUE(file);
    static tap_writer writer;
    writer = tap_writer{};
    writer.out = &file;
    writer.checksum = 0xA5;  // a stale checksum must not leak into the block
    begin_block(writer, static_cast<std::uint16_t>(data.size() + 2));
    for (std::size_t at = 0, span = 1; at < data.size(); at += span, span = span * 3 + 1) {
        if (span > data.size() - at)
            span = data.size() - at;
        if (span == 1)
            put_byte(writer, data[at]);
        else
            put_bytes(writer, data.data() + at, span);
    }
    EXPECT_TRUE(end_block(writer));
    return contents_of(file);
}

TEST(TapWriter, SmallBlocksAreLaidOutExactly) {
    struct example {
        bytes data;
        bytes block;
    };
    const example examples[] = {
        {{}, {0x02, 0x00, 0xFF, 0xFF}},
        {{0xFF}, {0x03, 0x00, 0xFF, 0xFF, 0x00}},
        {{0x01, 0x02, 0x03}, {0x05, 0x00, 0xFF, 0x01, 0x02, 0x03, 0xFF}},
        {{0x00, 0x0A, 0x0D, 0x1A}, {0x06, 0x00, 0xFF, 0x00, 0x0A, 0x0D, 0x1A, 0xE2}},
    };
    for (const example& e : examples)
        EXPECT_EQ(block_of(e.data), e.block);
}

// The checksum that closes a block of `data`: the flag XOR every byte.
std::uint8_t checksum_of(const bytes& data) {
    std::uint8_t sum = data_block_flag;
    for (std::uint8_t value : data)
        sum ^= value;
    return sum;
}

TEST(TapWriter, LengthIsLittleEndianAndChecksumCoversFlagAndData) {
    struct example {
        std::size_t size;
        bytes length_field;
    };
    // 256 bytes of data, and the most a block can hold.
    for (const example& e : {example{256, {0x02, 0x01}}, example{0xFFFF - 2, {0xFF, 0xFF}}}) {
        bytes data(e.size);
        for (std::size_t i = 0; i < e.size; ++i)
            data[i] = static_cast<std::uint8_t>(i * 31 + 7);
        const bytes block = block_of(data);
        ASSERT_EQ(block.size(), e.size + 4);
        EXPECT_EQ(bytes(block.begin(), block.begin() + 2), e.length_field);
        EXPECT_EQ(block[2], 0xFF);
        EXPECT_EQ(bytes(block.begin() + 3, block.end() - 1), data);
        EXPECT_EQ(block.back(), checksum_of(data));
    }
}

// Blocks closed one after the other, as the saves of a scan are, and sent
// at the end: they pass the buffer's end, and a span that does not fit
// what is left of it is split there, what follows it whole.
TEST(TapWriter, BlocksPastTheBufferAreWhole) {
    const os_file file = scratch_file();
    ASSERT_TRUE(file);
    static tap_writer writer;
    writer = tap_writer{};
    writer.out = &file;
    bytes expected;
    for (int b = 0; b < 4; ++b) {
        bytes data(30011);
        for (std::size_t i = 0; i < data.size(); ++i)
            data[i] = static_cast<std::uint8_t>(i * 13 + static_cast<std::size_t>(b) * 7 + (i >> 8));
        begin_block(writer, static_cast<std::uint16_t>(data.size() + 2));
        for (std::size_t at = 0; at < data.size(); at += 997)
            put_bytes(writer, data.data() + at, std::min<std::size_t>(997, data.size() - at));
        close_block(writer);
        const bytes block = block_of(data);
        expected.insert(expected.end(), block.begin(), block.end());
    }
    ASSERT_TRUE(flush_writer(writer));
    EXPECT_EQ(contents_of(file), expected);
}

TEST(TapWriter, PutWordWritesLowByteFirst) {
    const os_file file = scratch_file();
    ASSERT_TRUE(file);
    static tap_writer writer;
    writer = tap_writer{};
    writer.out = &file;
    put_word(writer, 0x1234);
    EXPECT_EQ(checksum_of(writer), 0x12 ^ 0x34);
    EXPECT_TRUE(end_block(writer));
    EXPECT_EQ(contents_of(file), (bytes{0x34, 0x12, 0x12 ^ 0x34}));
}

TEST(TapWriter, FailedWriteIsReportedAndStopsWriting) {
    // A descriptor open for reading only refuses every write.
    const os_file file = scratch_file();
    const os_file reading(::open(("/proc/self/fd/" + std::to_string(file.get())).c_str(), O_RDONLY));
    ASSERT_TRUE(reading);
    static tap_writer writer;
    writer = tap_writer{};
    writer.out = &reading;
    begin_block(writer, 2);
    EXPECT_FALSE(end_block(writer));
    EXPECT_TRUE(writer.failed);
}

}  // namespace
