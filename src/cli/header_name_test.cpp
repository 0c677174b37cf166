// The start a batch's names share, dropped from each header's name.
#include "cli/header_name.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

TEST(HeaderName, TheSharedStartEndsAtASeparator) {
    const std::vector<std::pair<std::vector<std::string>, std::size_t>> cases = {
        {{"nhp-mbasic-lunar2", "nhp-mbasic-life"}, 11},
        {{"nhp-mbasic-lunar2", "nhp-mbasic-lunar3"}, 11},
        {{"game1", "game2"}, 0},                  // no separator: nothing dropped
        {{"nhp-mbasic-lunar2"}, 0},               // one recording shares with none
        {{"nhp-", "nhp-x"}, 0},                   // a stem would be left empty
        {{"a_b_c", "a_b_d", "a_x"}, 2},
        {{"x-a", "y-a"}, 0},
        {{"a.b c", "a.b d"}, 4},
        {{"game#1", "game#2"}, 0},                // other marks are no separators
        {{"tape(1)", "tape(2)"}, 0},
        {{"best!1", "best!2"}, 0},
        // Only - _ . and space part a name: not + , ( or any other mark.
        {{"tape+one", "tape+two"}, 0},
        {{"side(a)", "side(b)"}, 0},
        {{"part,1", "part,2"}, 0},
        {{"game #1", "game #2"}, 5},
        {{"tape.one", "tape.two"}, 5},
    };
    for (const auto& [stems, dropped] : cases) {
        shared_start start;
        for (const std::string& stem : stems)
            add_stem(start, stem.data(), stem.size());
        EXPECT_EQ(dropped_bytes(start), dropped) << stems[0];
    }
}

TEST(HeaderName, IsCutPaddedAndPrintable) {
    char name[header_name_bytes];
    header_name_for(nullptr, "dir/a.b/nhp-mbasic-lunar2.cas", "out.tap", name);
    EXPECT_EQ(std::string(name, sizeof name), "nhp-mbasic");
    header_name_for(nullptr, "-", "taps/game.tap", name);
    EXPECT_EQ(std::string(name, sizeof name), "game      ");
    header_name_for(nullptr, "-", "-", name);
    EXPECT_EQ(std::string(name, sizeof name), "          ");
    header_name_for("TREK", "a.cas", "b.tap", name);
    EXPECT_EQ(std::string(name, sizeof name), "TREK      ");
    header_name_for(nullptr, "caf\xc3\xa9.cas", "b.tap", name);
    EXPECT_EQ(std::string(name, sizeof name), "caf??     ");
    // A name that is all extension keeps it: it is all there is.
    header_name_for(nullptr, "saves/.cas", "b.tap", name);
    EXPECT_EQ(std::string(name, sizeof name), ".cas      ");
}

}  // namespace
