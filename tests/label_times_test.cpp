// The label track against where the blocks truly lie: tapes recorded
// through the cassette channel model (tests/channel_sound.hpp), whose
// sidecar says where each block begins and ends, sent with one stop bit as
// NAS-SYS sends them and with two as other writers do, at both rates.
#include "cli/block_labels.hpp"

#include "channel_sound.hpp"
#include "decoded_file.hpp"
#include "recording.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

TEST(LabelTimes, EachLabelSpansItsBlockWhateverTheStopBits) {
    recording::bytes code(600);
    for (std::size_t i = 0; i < code.size(); ++i)
        code[i] = static_cast<std::uint8_t>(i * 7 + (i >> 4));
    const recording::bytes cas =
        recording::joined({recording::leader_nulls(), recording::monitor_blocks(code, 0x1000)});
    struct label_case {
        const char* baud;
        const char* stop_bits;
    };
    const label_case cases[] = {{"1200", "1"}, {"1200", "2"}, {"300", "1"}, {"300", "2"}};
    std::vector<channel_sound::recording> tapes;
    for (const label_case& c : cases)
        tapes.push_back({cas, {"--preset", "good", "--seed", "2", "--baud", c.baud, "--stop-bits", c.stop_bits}});
    std::vector<channel_sound::sound> sounds(tapes.size());
    RECORD_ALL_THROUGH_CHANNEL(tapes, sounds);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const std::string name = std::string(cases[i].baud) + " baud, " + cases[i].stop_bits + " stop bits";
        const heard result = decode_file(sounds[i].path);
        ASSERT_TRUE(result.read) << name << ": " << result.why;
        std::vector<char> text;
        labels_of(result.tape, text);
        text.push_back('\0');
        // Each line: start, a tab, end, a tab, its text.
        std::vector<std::pair<double, double>> spans;
        for (const char* line = text.data(); *line != '\0';) {
            char* rest = nullptr;
            const double start = std::strtod(line, &rest);
            const double end = std::strtod(rest, &rest);
            spans.emplace_back(start, end);
            while (*rest != '\0' && *rest++ != '\n') {
            }
            line = rest;
        }
        ASSERT_EQ(spans.size(), sounds[i].blocks.size()) << name;
        // Within 3 ms: a third of a bit at 300 baud, four at 1200.
        int far = 0;
        for (std::size_t b = 0; b < spans.size(); ++b) {
            const bool off = std::fabs(spans[b].first - sounds[i].blocks[b].start) > 0.003 ||
                             std::fabs(spans[b].second - sounds[i].blocks[b].end) > 0.003;
            far += off ? 1 : 0;
            EXPECT_FALSE(off) << name << ", block " << b << ": " << spans[b].first << "-" << spans[b].second
                              << " against " << sounds[i].blocks[b].start << "-" << sounds[i].blocks[b].end;
        }
        EXPECT_EQ(far, 0) << name;
    }
}

}  // namespace
