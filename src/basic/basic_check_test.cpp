// The walk of a program's lines over a whole piece, where whole lines are
// searched for 16 bytes at a time, against the same walk a byte at a time,
// where no line is whole in a piece: on lines whose texts and 00s fall on
// each side of every 16-byte step and of the 64 bytes a short line may
// have, with links right and wrong, and memory cut anywhere.
#include "basic/basic_check.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

using bytes = std::vector<std::uint8_t>;

// What the check found: lines, where the walk ended, and the problems.
std::string outcome(basic_check& check) {
    std::string out = std::to_string(check.walk.lines) + " " + std::to_string(check.walk.address) + " " +
                      std::to_string(static_cast<int>(check.walk.at));
    for (std::size_t i = 0; i < check.problems.size; ++i)
        out += std::string("\n") + std::to_string(check.problems.first[i].offset) + " " + check.problems.first[i].text;
    return out;
}

std::string walked(const bytes& memory, std::size_t piece) {
    static basic_check check;
    reset_basic_check(check);
    for (std::size_t at = 0; at < memory.size(); at += piece) {
        const std::size_t n = memory.size() - at < piece ? memory.size() - at : piece;
        check_program_bytes(check, 100 + static_cast<std::int64_t>(at), memory.data() + at, n);
    }
    finish_program(check);
    return outcome(check);
}

// The same, the short lines searched 32 bytes a step or 16.
std::string walked_by(bool wide, const bytes& memory, std::size_t piece) {
    static basic_check check;
    reset_basic_check(check);
    check.wide_vectors = wide;
    for (std::size_t at = 0; at < memory.size(); at += piece) {
        const std::size_t n = memory.size() - at < piece ? memory.size() - at : piece;
        check_program_bytes(check, 100 + static_cast<std::int64_t>(at), memory.data() + at, n);
    }
    finish_program(check);
    return outcome(check);
}

// BASIC's variables with the end pointer, the 00, then lines of the texts'
// lengths; `skew` moves every stored link (0x10000: to its low byte alone), `inner` puts a 00 in the texts
// at that index (where it is), and the 0000 link closes the program.
bytes memory_of(const std::vector<std::size_t>& lengths, int skew, std::size_t inner) {
    bytes memory(basic::variable_bytes, 0x2A);
    memory.push_back(0x00);
    for (std::size_t i = 0; i < lengths.size(); ++i) {
        const std::size_t start = memory.size();
        const std::uint32_t next = basic::load_address + static_cast<std::uint32_t>(start + 4 + lengths[i] + 1);
        // A skew past the memory's top gives links whose high byte is 00.
        const std::uint32_t link = skew == 0x10000 ? next & 0xFF : static_cast<std::uint32_t>(static_cast<int>(next) + skew);
        memory.push_back(static_cast<std::uint8_t>(link));
        memory.push_back(static_cast<std::uint8_t>(link >> 8));
        memory.push_back(static_cast<std::uint8_t>(i % 3 == 0 ? 0 : i));  // numbers with 00s in them
        memory.push_back(static_cast<std::uint8_t>(i % 5 == 0 ? 0 : 1));
        for (std::size_t j = 0; j < lengths[i]; ++j)
            memory.push_back(static_cast<std::uint8_t>(j == inner ? 0x00 : 'A' + (i + j) % 26));
        memory.push_back(0x00);
    }
    memory.push_back(0x00);
    memory.push_back(0x00);
    const std::uint32_t end = basic::load_address + static_cast<std::uint32_t>(memory.size());
    memory[0] = static_cast<std::uint8_t>(end);
    memory[1] = static_cast<std::uint8_t>(end >> 8);
    return memory;
}

TEST(BasicWalk, WholePiecesWalkAsAByteAtATimeOnEachSideOfEveryStep) {
    int compared = 0;
    int with_problems = 0;
    for (std::size_t length = 0; length <= 90; ++length) {
        for (const int skew : {0, -1, 1, 16, 0x10000}) {
            for (const std::size_t inner : {std::size_t{1000}, std::size_t{0}, length / 2, length - 1}) {
                // A run of lines of this length among shorter and longer ones.
                const std::vector<std::size_t> lengths = {3, length, length, 15, length, 64, 65, length, 1, length};
                bytes memory = memory_of(lengths, skew, inner);
                for (std::size_t cut = memory.size(); cut + 80 > memory.size() && cut > 40; cut -= 7) {
                    const bytes part(memory.begin(), memory.begin() + static_cast<std::ptrdiff_t>(cut));
                    const std::string one_by_one = walked(part, 1);
                    EXPECT_EQ(walked(part, part.size()), one_by_one) << length << " " << skew << " " << inner << " " << cut;
                    EXPECT_EQ(walked(part, 67), one_by_one) << length << " " << skew << " " << inner << " " << cut;
                    // Pieces that begin inside a line with room for a short one.
                    EXPECT_EQ(walked(part, 151), one_by_one) << length << " " << skew << " " << inner << " " << cut;
                    with_problems += one_by_one.find('\n') != std::string::npos ? 1 : 0;
                    ++compared;
                }
            }
        }
    }
    EXPECT_GT(compared, 10000);
    EXPECT_GT(with_problems, compared / 2);
}

// Short lines searched 32 bytes a step (where the processor has AVX2) and
// 16, each against the walk a byte at a time: texts and 00s on each side
// of every step of either, and of the 64 bytes a short line may have.
TEST(BasicWalk, WideAndNarrowStepsWalkAsAByteAtATime) {
    int compared = 0;
    int with_problems = 0;
    for (std::size_t length = 0; length <= 90; ++length) {
        for (const int skew : {0, -1, 1, 32, 0x10000}) {
            for (const std::size_t inner : {std::size_t{1000}, std::size_t{0}, length / 2, length - 1}) {
                const std::vector<std::size_t> lengths = {3, length, length, 31, length, 64, 65, length, 1, length,
                                                          length, 33};
                const bytes memory = memory_of(lengths, skew, inner);
                for (std::size_t cut = memory.size(); cut + 80 > memory.size() && cut > 40; cut -= 5) {
                    const bytes part(memory.begin(), memory.begin() + static_cast<std::ptrdiff_t>(cut));
                    const std::string one_by_one = walked_by(false, part, 1);
                    for (const bool wide : {false, true}) {
                        EXPECT_EQ(walked_by(wide, part, part.size()), one_by_one)
                            << wide << " " << length << " " << skew << " " << inner << " " << cut;
                        EXPECT_EQ(walked_by(wide, part, 71), one_by_one)
                            << wide << " " << length << " " << skew << " " << inner << " " << cut;
                    }
                    with_problems += one_by_one.find('\n') != std::string::npos ? 1 : 0;
                    ++compared;
                }
            }
        }
    }
    EXPECT_GT(compared, 10000);
    EXPECT_GT(with_problems, compared / 2);
}

// Runs of 0 to 26 short lines, taken several at a step, ended by a long
// line or by the 0000 link at each place in a step and across steps, with
// bytes enough after them for whole steps: walked the same each way as a
// byte at a time.
TEST(BasicWalk, RunsOfShortLinesEndedAnywhereWalkAsAByteAtATime) {
    int compared = 0;
    for (std::size_t run = 0; run <= 26; ++run) {
        for (const std::size_t length : {0, 5, 27, 28, 60, 64}) {
            for (const bool by_long_line : {false, true}) {
                std::vector<std::size_t> lengths(run, length);
                if (by_long_line)
                    lengths.insert(lengths.end(), {65, 80, 80, 80, 80, 80, 80, 80, 80});
                bytes memory = memory_of(lengths, 0, 1000);
                if (!by_long_line)
                    memory.insert(memory.end(), 600, 0x41);  // kept after the 0000 link
                const std::string one_by_one = walked_by(false, memory, 1);
                for (const bool wide : {false, true})
                    EXPECT_EQ(walked_by(wide, memory, memory.size()), one_by_one)
                        << wide << " " << run << " " << length << " " << by_long_line;
                // Every line walked, up to the 0000 link.
                EXPECT_EQ(one_by_one.rfind(std::to_string(run + (by_long_line ? 9 : 0)) + ' ', 0), 0u) << one_by_one;
                ++compared;
            }
        }
    }
    EXPECT_EQ(compared, 27 * 6 * 2);
}

// Recorded data that ends before the program: told with where it ends,
// however short, down to one byte of the end pointer.
TEST(BasicWalk, DataThatEndsBeforeTheProgramIsTold) {
    const bytes memory = memory_of({3, 4}, 0, 1000);
    const std::size_t cuts[] = {1, 2, 20, basic::variable_bytes};
    for (const std::size_t cut : cuts) {
        const bytes part(memory.begin(), memory.begin() + static_cast<std::ptrdiff_t>(cut));
        const std::string told = walked(part, part.size());
        char expected[96];
        std::snprintf(expected, sizeof expected, "the recorded data ends at %04X, before the program at %04X",
                      static_cast<unsigned>(basic::load_address + cut),
                      static_cast<unsigned>(basic::program_address + 1));
        EXPECT_NE(told.find(expected), std::string::npos) << cut << " " << told;
    }
}

TEST(BasicWalk, AProgramOfShortLinesIsWalkedToItsEnd) {
    std::vector<std::size_t> lengths;
    for (std::size_t i = 0; i < 300; ++i)
        lengths.push_back(i * 7 % 70);
    const bytes memory = memory_of(lengths, 0, 1000);
    const std::string whole = walked(memory, memory.size());
    EXPECT_EQ(whole, walked(memory, 1));
    EXPECT_EQ(whole.substr(0, whole.find(' ')), "300");
    EXPECT_EQ(whole.find('\n'), std::string::npos) << whole;
}

}  // namespace
