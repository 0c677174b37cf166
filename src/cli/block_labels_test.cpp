// The label track: where each block's label lies, what it says, and which
// files read as label tracks.
#include "cli/block_labels.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

heard_block block_at(std::int64_t sample, std::uint8_t number, std::uint16_t address) {
    heard_block block;
    block.at = sample;
    block.number = number;
    block.address = address;
    block.length = 256;
    block.have = 256;
    block.checksum_read = true;
    return block;
}

TEST(BlockLabels, OneLabelABlockFromItsSyncToItsChecksum) {
    decoded_tape tape;
    tape.rate = 44100;
    tape.baud = 1200;
    tape.speed = 1.0;
    tape.blocks.push_back(block_at(44100, 3, 0x1300));
    tape.blocks[0].good = true;
    tape.blocks.push_back(block_at(44100 * 4, 2, 0x1400));
    tape.blocks.push_back(block_at(44100 * 7, 1, 0x1500));
    tape.blocks[2].untrusted = true;
    tape.blocks.push_back(block_at(44100 * 10, 0, 0x1600));
    tape.blocks[3].have = 100;
    tape.blocks[3].checksum_read = false;
    std::vector<char> labels;
    labels_of(tape, labels);
    const std::string text(labels.begin(), labels.end());
    // The sync's five bytes before the header, at 10 bits a byte; the
    // header, 256 bytes and the checksum after it.
    EXPECT_EQ(text,
              "0.958333\t3.183333\tblock 3 1300 good\n"
              "3.958333\t6.183333\tblock 2 1400 bad: data sum\n"
              "6.958333\t9.183333\tblock 1 1500 refused: its checksums hold, but the decoder's passes do not bear "
              "its bytes out\n"
              "9.958333\t12.183333\tblock 0 1600 bad: cut short, 100 of 256 bytes heard\n");
    EXPECT_TRUE(looks_like_labels(text.data(), text.size()));
}

TEST(BlockLabels, OnlyALabelTrackReadsAsOne) {
    struct text_case {
        std::string text;
        bool labels;
    };
    const text_case cases[] = {
        {"", true},
        {"1.5\t2.5\tblock 3 1300 good\n", true},
        {"1.5\t2.5\t\r\n\\\t100.0\t2000.0\n1\t2\n", true},
        // Blank lines, and a label of no text ended as on Windows.
        {"1\t2\tone\n\n3\t4\ttwo\n", true},
        {"1\t2\r\n", true},
        {"1\r2\tone\n", false},
        {"1.5\n", false},
        {"RIFF\x24\x00\x00\x00WAVEfmt ", false},
        {"10 PRINT \"HELLO\"\n", false},
        {"1.5\t2.5\tgood\nnot a label\n", false},
        {std::string("\x00\xff\xff\xff\xff", 5), false},
        // Tab-separated text with a column left empty: no times, no labels.
        {"\t\tnotes\n", false},
        {"1.5\t\tnotes\n", false},
        {"\t2.5\tnotes\n", false},
    };
    for (const text_case& c : cases)
        EXPECT_EQ(looks_like_labels(c.text.data(), c.text.size()), c.labels) << c.text;
}

// A block heard in the sound's first moments starts its label at the
// sound's start, not before it; a tape that says nothing of its rate or
// speed gives no labels rather than endless ones.
TEST(BlockLabels, LabelsStayWithinTheSound) {
    decoded_tape tape;
    tape.rate = 44100;
    tape.baud = 300;
    tape.speed = 1.0;
    tape.blocks.push_back(block_at(100, 0, 0x1000));
    tape.blocks[0].good = true;
    std::vector<char> labels;
    labels_of(tape, labels);
    EXPECT_EQ(std::string(labels.begin(), labels.end()).substr(0, 9), "0.000000\t");
    for (const auto& broken : {std::make_pair(0, 300), std::make_pair(44100, 0)}) {
        tape.rate = broken.first;
        tape.baud = broken.second;
        labels_of(tape, labels);
        EXPECT_EQ(std::string(labels.begin(), labels.end()), "") << broken.first << " " << broken.second;
    }
}

}  // namespace
