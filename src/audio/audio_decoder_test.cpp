// The decoder's stages together, on sound made from known recordings with
// the faults of real captures: each fault, up to the limits the decoder is
// made for, gives every block; heavier damage may lose blocks, but never
// gives a wrong one.
#include "audio/audio_decoder.hpp"

#include "audio/bit_framer.hpp"
#include "audio/front_end.hpp"
#include "audio/tape_speed.hpp"
#include "audio/tone_detector.hpp"

#include "recording.hpp"
#include "tape_sound.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

namespace {

using recording::bytes;

// Eight blocks of machine code from 1000, the last of 108 bytes.
const bytes code = [] {
    bytes out(1900);
    for (std::size_t i = 0; i < out.size(); ++i)
        out[i] = static_cast<std::uint8_t>(i * 13 + (i >> 8) + (i * i >> 5));
    return out;
}();
const bytes tape = recording::joined({recording::leader_nulls(), recording::monitor_blocks(code, 0x1000)});
constexpr std::size_t blocks_on_tape = 8;

struct outcome {
    std::size_t good = 0;   // blocks heard good and right
    std::size_t wrong = 0;  // blocks heard good that are not on the tape
};

// Decodes `code` at 1000, played with `faults`: the right blocks and the
// wrong ones.
outcome decode_code(const bytes& code, const tape_sound::faults& faults) {
    const bytes tape = recording::joined({recording::leader_nulls(), recording::monitor_blocks(code, 0x1000)});
    const std::vector<float> samples = tape_sound::play(tape, faults);
    decoded_tape decoded;
    decode_samples(samples.data(), samples.size(), faults.rate, decoded);
    outcome result;
    for (const heard_block& block : decoded.blocks) {
        if (!block.good)
            continue;
        const std::size_t from = static_cast<std::size_t>(block.address - 0x1000);
        const std::size_t length = block.length;
        const bool right = block.address >= 0x1000 && from % 256 == 0 && from + length <= code.size() &&
                           (from + length == code.size() || length == 256) &&
                           block.number == (code.size() - from - 1) / 256 &&
                           std::memcmp(block.data, code.data() + from, length) == 0;
        ++(right ? result.good : result.wrong);
    }
    return result;
}

outcome decode(const tape_sound::faults& faults) {
    return decode_code(code, faults);
}

struct fault_case {
    const char* name;
    tape_sound::faults faults;
};

tape_sound::faults with(void (*set)(tape_sound::faults&)) {
    tape_sound::faults faults;
    set(faults);
    return faults;
}

// Each fault alone, up to the limit the decoder must take: every block.
const fault_case within_limits[] = {
    {"clean", with([](tape_sound::faults&) {})},
    {"noise at 12 dB", with([](tape_sound::faults& f) { f.snr_db = 12; })},
    {"noise at 6 dB", with([](tape_sound::faults& f) { f.snr_db = 6; })},
    {"slow 0.85", with([](tape_sound::faults& f) { f.speed = 0.85; })},
    {"fast 1.15", with([](tape_sound::faults& f) { f.speed = 1.15; })},
    {"fast 1.028", with([](tape_sound::faults& f) { f.speed = 1.028; })},
    {"wow 3 % at 0.5 Hz", with([](tape_sound::faults& f) { f.wow = 0.03; })},
    {"flutter 2 % at 8 Hz", with([](tape_sound::faults& f) { f.flutter = 0.02; })},
    {"hum at the peak", with([](tape_sound::faults& f) { f.hum = 1.0; })},
    {"clipped to 30 %", with([](tape_sound::faults& f) { f.clip = 0.3; })},
    {"2nd harmonic 0.5", with([](tape_sound::faults& f) { f.harmonic = 0.5; })},
    {"2nd harmonic 1.0", with([](tape_sound::faults& f) { f.harmonic = 1.0; })},
    {"300 baud, 2nd harmonic 2.0", with([](tape_sound::faults& f) {
         f.baud = 300;
         f.harmonic = 2.0;
     })},
    {"hum at twice the peak", with([](tape_sound::faults& f) {
         f.hum = 2.0;
         f.level = 0.3;  // not clipped
     })},
    {"inverted", with([](tape_sound::faults& f) { f.inverted = true; })},
    {"DC offset 0.2", with([](tape_sound::faults& f) { f.dc = 0.2; })},
    {"quiet, 2 % of full scale", with([](tape_sound::faults& f) { f.level = 0.02; })},
    {"dropouts of 2 ms", with([](tape_sound::faults& f) {
         f.dropout_every = 0.25;
         f.dropout_seconds = 0.002;
     })},
    {"300 baud", with([](tape_sound::faults& f) { f.baud = 300; })},
    {"300 baud, noise at 6 dB", with([](tape_sound::faults& f) {
         f.baud = 300;
         f.snr_db = 6;
     })},
    {"2 stop bits", with([](tape_sound::faults& f) { f.stop_bits = 2; })},
    {"11025 Hz", with([](tape_sound::faults& f) { f.rate = 11025; })},
    {"8000 Hz", with([](tape_sound::faults& f) { f.rate = 8000; })},
    {"96000 Hz", with([](tape_sound::faults& f) { f.rate = 96000; })},
    {"192000 Hz", with([](tape_sound::faults& f) { f.rate = 192000; })},
    {"harmonic, late, fast: a distorted capture", with([](tape_sound::faults& f) {
         f.harmonic = 0.8;
         f.speed = 1.024;
         f.clip = 0.6;
         f.snr_db = 20;
     })},
};

TEST(AudioDecoder, EachFaultWithinItsLimitGivesEveryBlock) {
    for (const fault_case& c : within_limits) {
        const outcome result = decode(c.faults);
        EXPECT_EQ(result.good, blocks_on_tape) << c.name;
        EXPECT_EQ(result.wrong, 0u) << c.name;
    }
}

// Far beyond the limits: blocks are lost, but none heard good is wrong.
TEST(AudioDecoder, HeavyDamageGivesNoWrongBlock) {
    const fault_case beyond[] = {
        {"noise at 0 dB", with([](tape_sound::faults& f) { f.snr_db = 0; })},
        {"noise at 2 dB", with([](tape_sound::faults& f) { f.snr_db = 2; })},
        {"wow 8 %", with([](tape_sound::faults& f) { f.wow = 0.08; })},
        {"wow 8 % and noise at 6 dB", with([](tape_sound::faults& f) {
             f.wow = 0.08;
             f.snr_db = 6;
         })},
        {"flutter 6 %", with([](tape_sound::faults& f) { f.flutter = 0.06; })},
    };
    for (const fault_case& c : beyond)
        for (unsigned seed = 1; seed <= 8; ++seed) {
            tape_sound::faults faults = c.faults;
            faults.seed = seed;
            EXPECT_EQ(decode(faults).wrong, 0u) << c.name << ", seed " << seed;
        }
}

// Wow that swings the speed by 6-8 % each way, as the peaks of a
// recorder's 3 % RMS do: a byte read at the average bit length drifts by
// most of a bit before its last, which hears the tone of the bits before
// it. Bytes whose bit 7 is a lone 1 after 0s (81, 97) lose it, and two
// such losses in a block keep its 8-bit sum: the block was taken as good.
// Each byte is timed at the speed the tape runs as it comes.
TEST(AudioDecoder, WowIsFollowedFromByteToByte) {
    bytes lone_ones(1300);
    unsigned state = 7;
    for (std::uint8_t& b : lone_ones) {
        state = state * 1103515245u + 12345u;
        const std::uint8_t kinds[] = {0x81, 0x97, 0x82, 0x01, 0x17, 0x00, 0xA0, 0x84};
        b = kinds[state >> 16 & 7];
    }
    const std::size_t blocks = (lone_ones.size() + 255) / 256;
    struct wow_case {
        int baud;
        int stop_bits;
        double wow;
        unsigned seeds;
    };
    const wow_case cases[] = {{1200, 1, 0.08, 3}, {1200, 2, 0.06, 3}, {300, 1, 0.06, 2}};
    for (const wow_case& c : cases)
        for (unsigned seed = 1; seed <= c.seeds; ++seed) {
            tape_sound::faults faults;
            faults.baud = c.baud;
            faults.stop_bits = c.stop_bits;
            faults.wow = c.wow;
            faults.wow_hz = 0.7 + 0.4 * seed;
            faults.seed = seed;
            const outcome result = decode_code(lone_ones, faults);
            const std::string name = std::to_string(c.baud) + " baud, " + std::to_string(c.stop_bits) +
                                     " stop bits, wow " + std::to_string(std::lround(c.wow * 100)) +
                                     " %, seed " + std::to_string(seed);
            EXPECT_EQ(result.wrong, 0u) << name;
            EXPECT_EQ(result.good, blocks) << name;
        }
}

// A sound whose first seconds are another rate's tones, with no block in
// them: the rate they give hears nothing, and the other is tried.
TEST(AudioDecoder, WhereTheRateFoundHearsNoBlockTheOtherIsTried) {
    const bytes code_300(300, 0x5A);
    const bytes tape_300 = recording::joined({recording::leader_nulls(), recording::monitor_blocks(code_300, 0x2000)});
    tape_sound::faults fast, slow;
    fast.baud = 1200;
    slow.baud = 300;
    std::vector<float> samples = tape_sound::play(bytes(2000, 0x55), fast);
    const std::vector<float> rest = tape_sound::play(tape_300, slow);
    samples.insert(samples.end(), rest.begin(), rest.end());
    decoded_tape decoded;
    decode_samples(samples.data(), samples.size(), fast.rate, decoded);
    EXPECT_EQ(decoded.baud, 300);
    ASSERT_EQ(decoded.good, 2u);
    EXPECT_EQ(decoded.blocks[0].address, 0x2000);
    EXPECT_EQ(std::memcmp(decoded.blocks[0].data, code_300.data(), 256), 0);
}

TEST(AudioDecoder, SilenceAndNoiseGiveNoBlock) {
    for (const double level : {0.0, 0.5}) {
        std::vector<float> samples(44100 * 3);
        unsigned state = 1;
        for (float& s : samples) {
            state = state * 1103515245u + 12345u;
            s = static_cast<float>(level * (static_cast<int>(state >> 16 & 0x7FFF) - 16384) / 16384.0);
        }
        decoded_tape decoded;
        decode_samples(samples.data(), samples.size(), 44100, decoded);
        EXPECT_EQ(decoded.good, 0u) << level;
    }
}

}  // namespace

namespace {

// The tones measured do not depend on how the samples are handed over.
TEST(ToneDetector, PiecesOfAnySizeGiveTheSameTones) {
    tape_sound::faults faults;
    const std::vector<float> samples = tape_sound::play(tape, faults);
    const std::size_t count = std::min<std::size_t>(samples.size(), 200000);
    static tone_detector whole, pieces;
    reset_tone_detector(whole, faults.rate, 1200, 1.0);
    reset_tone_detector(pieces, faults.rate, 1200, 1.0);
    detect_tones(whole, samples.data(), count, 1);
    for (std::size_t at = 0, piece = 1; at < count; at += piece, piece = piece * 3 % 5000 + 1)
        detect_tones(pieces, samples.data() + at, std::min(piece, count - at), 1);
    ASSERT_EQ(tones_known(whole), tones_known(pieces));
    for (std::int64_t t = tones_known(whole) - 16000; t < tones_known(whole); ++t) {
        EXPECT_FLOAT_EQ(tones_at(whole, t).space, tones_at(pieces, t).space) << t;
        EXPECT_FLOAT_EQ(tones_at(whole, t).mark, tones_at(pieces, t).mark) << t;
    }
}

}  // namespace

namespace {

// The stretches of tone a sound holds, each with its rate and speed.
std::vector<tape_stretch> stretches_in(const std::vector<float>& samples, int rate) {
    static front_end front;
    static tape_speed_finder finder;
    reset_front_end(front, rate);
    reset_speed_finder(finder, rate);
    std::vector<float> clean(4096);
    for (std::size_t at = 0; at < samples.size(); at += clean.size()) {
        const std::size_t count = std::min(clean.size(), samples.size() - at);
        clean_samples(front, samples.data() + at, count, 1, clean.data());
        find_speed_in(finder, clean.data(), count);
    }
    end_speed_search(finder);
    return finder.stretches;
}

// Each speed from 0.85 to 1.15 at both rates, under what moves zero
// crossings (noise, the 2nd harmonic, hum louder than the tape, inversion,
// DC): one stretch, at its rate, its speed within 0.5 %.
TEST(TapeSpeed, TheSpeedOfEveryTapeIsFoundWithinAHalfPercent) {
    struct speed_case {
        int baud;
        double speed;
        void (*set)(tape_sound::faults&);
    };
    const speed_case cases[] = {
        {1200, 0.85, [](tape_sound::faults&) {}},
        {1200, 1.15, [](tape_sound::faults& f) { f.snr_db = 10; }},
        {1200, 1.028, [](tape_sound::faults& f) { f.harmonic = 1.0; }},
        {1200, 0.95, [](tape_sound::faults& f) { f.hum = 2.0; f.dc = 0.1; }},
        {1200, 1.07, [](tape_sound::faults& f) { f.inverted = true; f.rate = 8000; }},
        {300, 0.85, [](tape_sound::faults& f) { f.snr_db = 6; }},
        {300, 1.15, [](tape_sound::faults& f) { f.hum = 2.0; }},
        {300, 0.97, [](tape_sound::faults& f) { f.harmonic = 1.0; f.inverted = true; }},
    };
    for (const speed_case& c : cases) {
        tape_sound::faults faults;
        c.set(faults);
        faults.baud = c.baud;
        faults.speed = c.speed;
        const std::vector<tape_stretch> found = stretches_in(tape_sound::play(tape, faults), faults.rate);
        std::string told;
        for (const tape_stretch& s : found)
            told += " [" + std::to_string(s.start / faults.rate) + "-" + std::to_string(s.end / faults.rate) + " s, " +
                    std::to_string(s.baud) + " baud, speed " + std::to_string(s.speed) + "]";
        ASSERT_EQ(found.size(), 1u) << c.baud << " baud, speed " << c.speed << told;
        EXPECT_EQ(found[0].baud, c.baud) << c.speed;
        EXPECT_NEAR(found[0].speed, c.speed, 0.005 * c.speed) << c.baud << " baud";
    }
}

// Silence, then a save at 1200 baud, then one at 300 baud 10 % faster:
// each its own stretch, as it sounds, the silence in none.
TEST(TapeSpeed, EachSaveIsAStretchOfItsOwn) {
    tape_sound::faults first, second;
    first.baud = 1200;
    second.baud = 300;
    second.speed = 1.1;
    second.seed = 2;
    std::vector<float> samples(static_cast<std::size_t>(first.rate) * 5, 0.0f);
    const std::vector<float> one = tape_sound::play(tape, first), two = tape_sound::play(tape, second);
    samples.insert(samples.end(), one.begin(), one.end());
    const std::size_t second_at = samples.size();
    samples.insert(samples.end(), two.begin(), two.end());
    const std::vector<tape_stretch> found = stretches_in(samples, first.rate);
    ASSERT_EQ(found.size(), 2u);
    EXPECT_GE(found[0].start, 5 * first.rate - first.rate / 2);
    EXPECT_EQ(found[0].baud, 1200);
    EXPECT_NEAR(found[0].speed, 1.0, 0.005);
    EXPECT_NEAR(static_cast<double>(found[1].start), static_cast<double>(second_at), 2.5 * first.rate);
    EXPECT_EQ(found[1].baud, 300);
    EXPECT_NEAR(found[1].speed, 1.1, 0.0055);
}

// A start bit's edge, then tones that are no number (as a sample that is
// none leaves them): no way of framing the byte holds, and the framer
// moves on a byte, never back to the same edge.
TEST(BitFramer, AByteNoWayFramesMovesTheSearchOn) {
    static tone_detector tones;
    reset_tone_detector(tones, 44100, 1200, 1.0);
    for (std::int64_t t = 0; t < 2000; ++t)
        tones.ring[static_cast<std::size_t>(t)] = t < 20 ? tone_values{0, 1} : t < 26 ? tone_values{1, 0}
                                                                                : tone_values{std::nanf(""), 0};
    tones.ticks = 2000;
    static bit_framer framer;
    reset_bit_framer(framer, frame_setting{}, 44100 / 1200.0, tones);
    framed_byte byte;
    ASSERT_TRUE(frame_next_byte(framer, tones, byte));
    EXPECT_EQ(byte.at, 20 * tones.hop);
    EXPECT_FALSE(byte.framed);
    EXPECT_GT(framer.next, 20 + 8 * 12);
}

}  // namespace
