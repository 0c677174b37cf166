// --list at its edges: a listing many times the 64 KiB it is gathered in,
// a line longer than that alone, and a recording cut short, listed to its
// last whole line.
#include "files.hpp"
#include "recording.hpp"
#include "run.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

using recording::bytes;

const std::string program = CAS_TO_TAP;

class ListEdges : public ::testing::Test {
protected:
    run_result list(const bytes& tape) {
        write_file(dir / "in.cas", tape);
        return run(program, {program, "--list", "in.cas"}, dir.string());
    }
    const scratch_folder scratch;
    const fs::path dir{scratch.path};
};

std::string repeated(const std::string& text, std::size_t times) {
    std::string out;
    for (std::size_t i = 0; i < times; ++i)
        out += text;
    return out;
}

TEST_F(ListEdges, AListingLongerThanItsBufferIsWhole) {
    const struct {
        const char* what;
        std::size_t lines;
        std::size_t tokens;  // PRINT tokens (9E) a line, each shown as 5 letters; 0 for one letter A
        std::uint16_t step;  // between line numbers
    } cases[] = {
        {"150 lines of 1,000 letters", 150, 200, 10},
        {"lines whose ends straddle the buffer's", 131, 100, 10},
        {"one line of 300,000 letters", 1, 60000, 10},
        {"a long line between short ones", 3, 13200, 10},
        // Every few bytes a line ends: one ends just short of the buffer's end.
        {"10,000 lines of one letter", 10000, 0, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::pair<std::uint16_t, bytes>> lines;
        std::string expected;
        for (std::size_t i = 0; i < c.lines; ++i) {
            const auto number = static_cast<std::uint16_t>(c.step * (i + 1));
            const std::size_t tokens = c.lines == 3 && i != 1 ? 2 : c.tokens;
            lines.push_back({number, tokens > 0 ? bytes(tokens, 0x9E) : bytes{'A'}});
            expected += std::to_string(number) + " " + (tokens > 0 ? repeated("PRINT", tokens) : "A") + "\n";
        }
        ASSERT_GT(expected.size(), 65536u);
        const run_result result = list(recording::make_recording(recording::raw_program(lines)));
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(result.err, "");
        EXPECT_TRUE(result.out == expected) << result.out.size() << " bytes, expected " << expected.size();
    }
}

// A recording cut inside a block after the first: the lines wholly held,
// in full, and the cut told.
TEST_F(ListEdges, ACutRecordingIsListedToItsLastWholeLine) {
    const bytes whole = recording::make_recording(recording::sample_program());
    const std::string listing = list(whole).out;
    for (std::size_t size : {std::size_t{560}, std::size_t{600}, std::size_t{700}}) {  // inside block 2
        SCOPED_TRACE(size);
        bytes cut = whole;
        cut.resize(size);
        const run_result result = list(cut);
        EXPECT_EQ(result.status, 0);
        ASSERT_FALSE(result.out.empty());
        EXPECT_EQ(result.out.back(), '\n');
        EXPECT_EQ(listing.compare(0, result.out.size(), result.out), 0) << result.out;
        EXPECT_LT(result.out.size(), listing.size());
        EXPECT_NE(result.err.find("listed to the last whole line"), std::string::npos) << result.err;
        // No line is left out that the held bytes hold whole: the next
        // line of the whole listing ends beyond the cut.
        const std::size_t lines = static_cast<std::size_t>(std::count(result.out.begin(), result.out.end(), '\n'));
        EXPECT_NE(result.err.find(std::to_string(lines) + " line"), std::string::npos) << result.err;
    }
}

}  // namespace
