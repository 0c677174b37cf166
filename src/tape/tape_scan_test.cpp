#include "tape_scan.hpp"

#include "recording.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

using recording::bytes;

// What a scan of `tape` in pieces of `piece` bytes finds, told as text.
std::string scanned(const bytes& tape, std::size_t piece) {
    static tape_scan scan;
    scan = tape_scan{};
    std::string found;
    const auto saw = [&] {
        const tape_save& s = scan.save;
        found += std::to_string(s.index) + " " + std::to_string(s.address) + "+" + std::to_string(s.size) +
                 (s.whole ? " whole" : " not whole") + " lines " + std::to_string(s.lines) + " sum ";
        unsigned sum = 0;
        for (std::uint32_t i = 0; i < s.size; ++i)
            sum = sum * 31 + s.memory[i];
        found += std::to_string(sum) + "\n";
    };
    for (std::size_t at = 0; at < tape.size(); at += piece) {
        const std::uint8_t* data = tape.data() + at;
        std::size_t count = std::min(piece, tape.size() - at);
        while (count > 0) {
            const std::size_t used = scan_tape_bytes(scan, data, count);
            data += used;
            count -= used;
            if (scan.ready) {
                saw();
                save_handled(scan);
            }
        }
    }
    while (scan_tape_end(scan)) {
        saw();
        save_handled(scan);
    }
    for (std::size_t i = 0; i < scan.problems.size; ++i)
        found += std::to_string(scan.problems.first[i].offset) + ": " + scan.problems.first[i].text + "\n";
    return found;
}

// A tape with a BASIC save, a code save with a bad block, junk and a false
// start between them, and a save cut off: wherever the pieces end, the
// scan finds the same.
TEST(TapeScan, FindsTheSameWhereverThePiecesEnd) {
    bytes code(700);
    for (std::size_t i = 0; i < code.size(); ++i)
        code[i] = static_cast<std::uint8_t>(i * 7);
    bytes spoilt = recording::monitor_blocks(code, 0x0C80);
    spoilt[300] ^= 0x01;
    const bytes basic = recording::make_recording(recording::program_of_size(600), 'X');
    const bytes tape = recording::joined({basic, {0x12, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 1, 2, 3, 4, 5, 0xD3},
                                          spoilt, bytes(basic.begin(), basic.begin() + 700)});
    const std::string expected = scanned(tape, tape.size());
    EXPECT_NE(expected.find("1 4310+635 whole"), std::string::npos) << expected;
    EXPECT_NE(expected.find("2 3200+700 not whole"), std::string::npos) << expected;
    EXPECT_NE(expected.find("3 4310+"), std::string::npos) << expected;
    for (std::size_t piece = 1; piece <= 300; ++piece)
        ASSERT_EQ(scanned(tape, piece), expected) << "pieces of " << piece;
}

}  // namespace
