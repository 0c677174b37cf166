// The recordings the tests build must have CSAVE's structure, or the
// conversions checked against them prove nothing.
#include "recording.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

namespace {

using recording::bytes;

TEST(Recording, HasLeaderBlocksHeadersAndChecksums) {
    const bytes program = recording::program_of_size(600);
    ASSERT_EQ(program.size(), 600u);
    const bytes cas = recording::make_recording(program, 'X');
    // 35 variables and 600 program bytes: two full blocks and one of 123.
    ASSERT_EQ(cas.size(), 260 + 2 * 277 + (5 + 5 + 123 + 11));
    EXPECT_EQ(bytes(cas.begin(), cas.begin() + 4), (bytes{0xD3, 0xD3, 0xD3, 'X'}));

    std::size_t at = 260;
    // The 635 recorded bytes make three blocks, numbered 2, 1, 0. The loop ends on the offset, so
    // a surplus block would meet number 255 and fail the header check.
    for (std::uint8_t number = 2; at < cas.size(); --number) {
        EXPECT_EQ(bytes(cas.begin() + at, cas.begin() + at + 5), (bytes{0x00, 0xFF, 0xFF, 0xFF, 0xFF}));
        const std::uint8_t* header = &cas[at + 5];
        // A length byte cannot hold 256, so 0 stands for a full block.
        const std::size_t count = header[2] == 0 ? 256 : header[2];
        // Low byte first: block 2 loads at 0x10D6, block 1 at 0x11D6, block 0 at 0x12D6.
        EXPECT_EQ(header[0] | header[1] << 8, 0x10D6 + 256 * (2 - number));
        EXPECT_EQ(header[3], number);
        // The header's checksum is the sum of its first four bytes, modulo 256.
        EXPECT_EQ(header[4], static_cast<std::uint8_t>(header[0] + header[1] + header[2] + header[3]));
        unsigned sum = 0;
        for (std::size_t i = 0; i < count; ++i)
            sum += cas[at + 10 + i];
        EXPECT_EQ(cas[at + 10 + count], static_cast<std::uint8_t>(sum));
        EXPECT_EQ(bytes(cas.begin() + at + 11 + count, cas.begin() + at + 21 + count), bytes(10));
        // 21 is 5 sync bytes, 5 header bytes, the checksum and 10 nulls; a full block thus takes
        // 277.
        at += 21 + count;
    }
    EXPECT_EQ(at, cas.size());
}

TEST(Recording, ProgramLinesChainToTheEnd) {
    const bytes program = recording::sample_program();
    std::size_t at = 1;  // past the leading zero
    for (;;) {
        // A link is an absolute address, low byte first.
        const std::size_t link = program[at] | program[at + 1] << 8;
        if (link == 0)
            break;
        // Each link must lead past the line it stands in, so the walk cannot circle for ever.
        ASSERT_GT(link, recording::program_address + at);
        at = link - recording::program_address;
        ASSERT_LT(at, program.size());
        EXPECT_EQ(program[at - 1], 0x00);  // each line ends in a zero byte
    }
    // The two bytes of the zero link are the image's last.
    EXPECT_EQ(at + 2, program.size());
}

TEST(Recording, BundledSampleIsWhatTheBuilderMakes) {
    std::ifstream in(SAMPLE_RECORDING, std::ios::binary);
    ASSERT_TRUE(in) << SAMPLE_RECORDING;
    const bytes stored{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    EXPECT_EQ(stored, recording::make_recording(recording::sample_program(), 'S'))
        << "rebuild it: make-recording > examples/sample.cas";
}

}  // namespace
