// The decoder's stages together, on sound made from known recordings with
// the faults of real captures: each fault, up to the limits the decoder is
// made for, gives every block; heavier damage may lose blocks, but never
// gives a wrong one.
#include "audio/audio_decoder.hpp"

#include "audio/bit_framer.hpp"
#include "audio/front_end.hpp"
#include "audio/tape_speed.hpp"
#include "audio/tone_detector.hpp"

#include "decoded_file.hpp"
#include "recording.hpp"
#include "tape_sound.hpp"

#include <gtest/gtest.h>
#include <sndfile.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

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
        EXPECT_FLOAT_EQ(tones_at(whole, t).space_locked, tones_at(pieces, t).space_locked) << t;
        EXPECT_FLOAT_EQ(tones_at(whole, t).mark_locked, tones_at(pieces, t).mark_locked) << t;
    }
}

// Measured in its own phase, a tone counts as much as its amplitude says;
// where its phase turns half a cycle, against it, until the phase followed
// has turned too, within a dozen bits. So does a tone met on, at the same
// sample in a stretch of 4,096, as met at its start: the phase followed
// is told against the stretch.
TEST(ToneDetector, ATonesPhaseIsFollowed) {
    constexpr int rate = 44100;
    constexpr double pi = 3.14159265358979323846;
    std::vector<float> samples(static_cast<std::size_t>(rate / 5));
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const double turned = i < samples.size() / 2 ? 0.0 : pi;
        samples[i] = static_cast<float>(0.5 * std::sin(2 * pi * 1200.0 * static_cast<double>(i) / rate + turned));
    }
    static tone_detector tones;
    reset_tone_detector(tones, rate, 1200, 1.0);
    detect_tones(tones, samples.data(), samples.size(), 1);
    const double bit = rate / 1200.0;
    auto at_bit = [&](double bits) { return tones_at(tones, static_cast<std::int64_t>(bits * bit / tones.hop)); };
    const double jump = static_cast<double>(samples.size() / 2) / bit;
    const double next_stretch = tone_detector::turn_period / bit;
    for (const double bits : {20.0, 40.0, next_stretch + 1, jump - 2, jump + 14, jump + 30}) {
        EXPECT_GT(at_bit(bits).space, 0.9f) << bits;
        EXPECT_GT(at_bit(bits).space_locked, 0.9f * at_bit(bits).space) << bits;
        EXPECT_LT(std::fabs(at_bit(bits).mark_locked), 0.1f) << bits;
    }
    EXPECT_LT(at_bit(jump + 1).space_locked, -0.5f);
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

// What is no tape's tone makes no stretch: noise, hum, and steady tones
// between and below the tape's two (a tape's tones at 0.85 to 1.15 of their
// speed lie within 1,020 to 1,380 Hz and 2,040 to 2,760 Hz).
TEST(TapeSpeed, WhatIsNoTapesToneMakesNoStretch) {
    constexpr int rate = 44100;
    auto tone = [](double hz, double level) {
        std::vector<float> out(static_cast<std::size_t>(rate) * 6);
        for (std::size_t i = 0; i < out.size(); ++i)
            out[i] = static_cast<float>(level * std::sin(2 * M_PI * hz * static_cast<double>(i) / rate));
        return out;
    };
    auto noise = [](unsigned seed) {
        std::vector<float> out(static_cast<std::size_t>(rate) * 6);
        for (float& s : out) {
            seed = seed * 1103515245u + 12345u;
            s = static_cast<float>(0.5 * (static_cast<int>(seed >> 16 & 0x7FFF) - 16384) / 16384.0);
        }
        return out;
    };
    struct not_tape {
        const char* name;
        std::vector<float> samples;
    };
    const not_tape cases[] = {
        {"white noise", noise(1)},
        {"other white noise", noise(7)},
        {"50 Hz hum", tone(50, 0.7)},
        {"700 Hz", tone(700, 0.7)},
        {"1,700 Hz", tone(1700, 0.7)},
        {"3,300 Hz", tone(3300, 0.7)},
    };
    for (const not_tape& c : cases)
        EXPECT_TRUE(stretches_in(c.samples, rate).empty()) << c.name;
}

// A tape whose 0s stand alone between 1s (bytes of AA at 1200 baud: but
// for the start bit's, each 0 a single cycle of the 0's tone between two
// of the 1's; of 55 at 300 baud) is one stretch, at its rate and speed, as
// any other.
TEST(TapeSpeed, ATapeOfLoneZerosIsOneStretchAtItsRateAndSpeed) {
    struct lone_case {
        int baud;
        std::uint8_t fill;
    };
    for (const lone_case c : {lone_case{1200, 0xAA}, lone_case{300, 0x55}}) {
        tape_sound::faults faults;
        faults.baud = c.baud;
        faults.speed = 1.05;
        const std::vector<tape_stretch> found = stretches_in(tape_sound::play(bytes(1200, c.fill), faults), faults.rate);
        ASSERT_EQ(found.size(), 1u) << c.baud;
        EXPECT_EQ(found[0].baud, c.baud);
        EXPECT_NEAR(found[0].speed, 1.05, 0.005) << c.baud;
    }
}

// Bytes of 55 at 1200 baud: every 0 alone between 1s, so that no cycle has
// a neighbour of its own tone, and none tells the speed: they go on at the
// speed of the leader before them.
TEST(TapeSpeed, ATapeOfFiftyFivesAt1200BaudIsOneStretch) {
    tape_sound::faults faults;
    const std::vector<tape_stretch> found = stretches_in(tape_sound::play(bytes(1200, 0x55), faults), faults.rate);
    ASSERT_EQ(found.size(), 1u);
    // Their runs are no tone's own, and tell no rate: never the other one.
    EXPECT_NE(found[0].baud, 300);
    const bytes fifty_fives(1024, 0x55);
    const std::vector<float> samples = tape_sound::play(
        recording::joined({recording::leader_nulls(), recording::monitor_blocks(fifty_fives, 0x1000)}), faults);
    decoded_tape decoded;
    decode_samples(samples.data(), samples.size(), faults.rate, decoded);
    EXPECT_EQ(decoded.good, 4u);
    EXPECT_EQ(decoded.baud, 1200);
}

// A stretch lasts to the end of its tone, where the sound ends in the
// tone too, whatever part of the search's half-second window it ends in.
TEST(TapeSpeed, AStretchEndsWhereTheSoundEndsInItsTone) {
    tape_sound::faults faults;
    const std::vector<float> played = tape_sound::play(tape, faults);
    const std::size_t window = static_cast<std::size_t>(faults.rate) / 2;
    for (const double part : {0.1, 0.3, 0.45}) {
        // Cut within its last second, a part of a window after the last whole one.
        const std::size_t length = (played.size() - window) / window * window + static_cast<std::size_t>(part * faults.rate);
        const std::vector<tape_stretch> found =
            stretches_in(std::vector<float>(played.begin(), played.begin() + static_cast<std::ptrdiff_t>(length)), faults.rate);
        ASSERT_EQ(found.size(), 1u) << part;
        EXPECT_NEAR(static_cast<double>(found[0].end) / faults.rate, static_cast<double>(length) / faults.rate, 0.05)
            << part;
    }
}

// Two saves at one speed, at the two rates: back to back, or with silence
// between them and after: each its own stretch, once, at its own rate.
TEST(TapeSpeed, SavesAtTheTwoRatesAreAStretchEachWithOrWithoutSilence) {
    const bytes small = recording::joined(
        {recording::leader_nulls(), recording::monitor_blocks(bytes(code.begin(), code.begin() + 200), 0x1000)});
    tape_sound::faults fast, slow;
    slow.baud = 300;
    slow.seed = 2;
    const std::vector<float> one = tape_sound::play(small, fast), two = tape_sound::play(small, slow);
    const std::vector<float> silence(static_cast<std::size_t>(fast.rate) * 3, 0.0f);
    for (const bool silent : {false, true}) {
        std::vector<float> samples = one;
        if (silent)
            samples.insert(samples.end(), silence.begin(), silence.end());
        samples.insert(samples.end(), two.begin(), two.end());
        if (silent)
            samples.insert(samples.end(), silence.begin(), silence.end());
        const std::vector<tape_stretch> found = stretches_in(samples, fast.rate);
        std::string told;
        for (const tape_stretch& st : found)
            told += " [" + std::to_string(static_cast<double>(st.start) / fast.rate) + "-" +
                    std::to_string(static_cast<double>(st.end) / fast.rate) + " s, " + std::to_string(st.baud) +
                    " baud]";
        ASSERT_EQ(found.size(), 2u) << silent << told;
        EXPECT_EQ(found[0].baud, 1200) << silent;
        EXPECT_EQ(found[1].baud, 300) << silent;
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
    // Within a window of where its tone begins, after its lead of mark.
    EXPECT_NEAR(static_cast<double>(found[1].start) / first.rate,
                static_cast<double>(second_at) / first.rate + second.lead_seconds, 0.5);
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
    EXPECT_EQ(byte.decisive, 0.0f);  // weighs nothing against the passes that framed it
    EXPECT_GT(framer.next, 20 + 8 * 12);
}

}  // namespace

namespace {

// Blocks of the tape silenced for a quarter second inside their data
// (`cut`: each is heard bad), or for a second from just before their header
// (`lost`: each is not heard at all). Block k's header comes after the
// leader, the blocks before it (277 bytes each) and its own 00 FF FF FF FF,
// at 10 bits a byte.
std::vector<float> with_blocks_cut(std::vector<float> samples, const tape_sound::faults& faults,
                                   std::initializer_list<int> cut, std::initializer_list<int> lost = {}) {
    const double byte_seconds = 10 / (faults.baud * faults.speed);
    auto silence = [&](double from, double seconds) {
        const auto first = static_cast<std::ptrdiff_t>(from * faults.rate);
        const auto count = static_cast<std::ptrdiff_t>(seconds * faults.rate);
        std::fill(samples.begin() + first, samples.begin() + first + count, 0.0f);
    };
    auto header_of = [&](int k) { return faults.lead_seconds + (256 + 277.0 * k + 5) * byte_seconds; };
    for (const int k : cut)
        silence(header_of(k) + 50 * byte_seconds, 27 * byte_seconds);
    for (const int k : lost)
        silence(header_of(k) - 2 * byte_seconds, 110 * byte_seconds);
    return samples;
}

// The sound of `channels` (as long as the longest; silence after the
// shorter), written to a WAV file and decoded as the program reads it.
heard decode_channels(const std::vector<std::vector<float>>& channels, int rate) {
    std::size_t frames = 0;
    for (const std::vector<float>& channel : channels)
        frames = std::max(frames, channel.size());
    std::vector<float> interleaved(frames * channels.size(), 0.0f);
    for (std::size_t c = 0; c < channels.size(); ++c)
        for (std::size_t i = 0; i < channels[c].size(); ++i)
            interleaved[i * channels.size() + c] = channels[c][i];
    char path[] = "/tmp/cas-to-tap-channels-XXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0)
        return heard{};
    close(fd);
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = static_cast<int>(channels.size());
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE* const file = sf_open(path, SFM_WRITE, &info);
    heard result;
    if (file != nullptr) {
        const bool whole = sf_writef_float(file, interleaved.data(), static_cast<sf_count_t>(frames)) ==
                           static_cast<sf_count_t>(frames);
        if (sf_close(file) == 0 && whole)
            result = decode_file(path);
    }
    unlink(path);
    return result;
}

// The same code saved again from 5000: its blocks have the same numbers
// and lengths as the first save's.
const bytes tape_at_5000 = recording::joined({recording::leader_nulls(), recording::monitor_blocks(code, 0x5000)});

// The blocks of the saves from `addresses` heard good and right, each
// counted once; and those heard good that are not in them, or heard twice.
outcome tally_of(const decoded_tape& decoded, std::initializer_list<std::uint16_t> addresses = {0x1000}) {
    outcome result;
    std::vector<std::uint16_t> seen;
    for (const heard_block& block : decoded.blocks) {
        if (!block.good)
            continue;
        bool right = false;
        for (const std::uint16_t address : addresses) {
            const std::size_t from = static_cast<std::uint16_t>(block.address - address);
            right = right || (from % 256 == 0 && from + block.length <= code.size() &&
                              (from + block.length == code.size() || block.length == 256) &&
                              block.number == (code.size() - from - 1) / 256 &&
                              std::memcmp(block.data, code.data() + from, block.length) == 0);
        }
        if (right && std::find(seen.begin(), seen.end(), block.address) == seen.end()) {
            seen.push_back(block.address);
            ++result.good;
        } else {
            ++result.wrong;
        }
    }
    return result;
}

// Each channel of a capture is decoded (unless it holds the same samples
// as one before it); the one that gave the most good blocks is kept, and
// the others fill in the blocks it lost, each block once.
TEST(AudioDecoder, EachChannelFillsInWhatTheOneKeptLost) {
    tape_sound::faults faults;
    const std::vector<float> played = tape_sound::play(tape, faults);
    tape_sound::faults other = faults;
    other.seed = 2;
    other.snr_db = 30;
    const std::vector<float> played_again = tape_sound::play(tape, other);
    tape_sound::faults third = faults;
    third.seed = 3;
    third.snr_db = 25;
    struct channels_case {
        const char* name;
        std::vector<std::vector<float>> channels;
        int kept;  // from 0
        bool two_saves = false;  // the second channel holds the save from 5000
    };
    const channels_case cases[] = {
        {"each channel loses a block the other heard",
         {with_blocks_cut(played, faults, {2}), with_blocks_cut(played_again, other, {5})}, 0},
        {"the second channel loses fewer blocks",
         {with_blocks_cut(played, faults, {1, 4}), with_blocks_cut(played_again, other, {6})}, 1},
        {"the first channel silent", {std::vector<float>(played.size(), 0.0f), played}, 1},
        {"the first channel misses a block the second heard",
         {with_blocks_cut(played, faults, {}, {3}), with_blocks_cut(played_again, other, {5, 6})}, 0},
        {"three channels, the two not kept each having the blocks the first missed",
         {with_blocks_cut(played, faults, {}, {2, 5}), with_blocks_cut(played_again, other, {0, 3, 7}),
          with_blocks_cut(tape_sound::play(tape, third), third, {1, 4, 6})},
         0},
        {"another save on each channel, its blocks numbered alike",
         {played, with_blocks_cut(tape_sound::play(tape_at_5000, other), other, {4})}, 0, true},
    };
    for (const channels_case& c : cases) {
        const heard result = decode_channels(c.channels, faults.rate);
        ASSERT_TRUE(result.read) << c.name << ": " << result.why;
        const std::size_t expected = c.two_saves ? 2 * blocks_on_tape - 1 : blocks_on_tape;
        const outcome t = c.two_saves ? tally_of(result.tape, {0x1000, 0x5000}) : tally_of(result.tape);
        EXPECT_EQ(t.good, expected) << c.name;
        EXPECT_EQ(t.wrong, 0u) << c.name;
        EXPECT_EQ(result.tape.good, expected) << c.name;
        EXPECT_EQ(result.tape.channel, c.kept) << c.name;
        EXPECT_EQ(result.tape.channels, static_cast<int>(c.channels.size())) << c.name;
    }
}

// A sound of tape tone in which no block is heard says so.
TEST(AudioDecoder, ToneWithNoBlockSaysNoBlockOfTheMonitorsIsHeard) {
    tape_sound::faults faults;
    faults.lead_seconds = 2;
    const heard result = decode_channels({tape_sound::play(recording::leader_nulls(), faults)}, faults.rate);
    EXPECT_FALSE(result.read);
    EXPECT_EQ(result.why, "no block of the monitor's is heard in it");
}

}  // namespace

namespace {

// Where no block is heard good, the rate and speed told are those the
// sound's tone gave: a tape at 300 baud, 8 % fast, whose every block was
// cut inside its data.
TEST(AudioDecoder, WhereEveryBlockIsBadTheRateAndSpeedAreTheTones) {
    tape_sound::faults faults;
    faults.baud = 300;
    faults.speed = 1.08;
    const std::vector<float> samples =
        with_blocks_cut(tape_sound::play(tape, faults), faults, {0, 1, 2, 3, 4, 5, 6, 7});
    decoded_tape decoded;
    decode_samples(samples.data(), samples.size(), faults.rate, decoded);
    EXPECT_EQ(decoded.good, 0u);
    EXPECT_GE(decoded.blocks.size(), 1u);
    EXPECT_NEAR(decoded.speed, 1.08, 0.005);
    // Not the other rate, at which a retry found no good block either.
    EXPECT_EQ(decoded.baud, 300);
}

}  // namespace

namespace {

// Bytes framed out of tones made tick by tick: mark, with a byte whose
// start bit rises at each tick of `starts`, and a moment (one tick) of the
// 0's tone at each of `glitches`; handed to the framer `piece` ticks at a
// time, as the detector makes them. Each 0 of the bytes is the 0's tone
// alone, or (`weak`) 0.75 of it and 0.25 of the 1's.
std::vector<framed_byte> framed_from(std::uint8_t value, std::initializer_list<std::int64_t> starts,
                                     std::initializer_list<std::int64_t> glitches, std::int64_t piece,
                                     const frame_setting& setting, std::int64_t& hop, bool weak = false) {
    static tone_detector tones;
    reset_tone_detector(tones, 44100, 1200, 1.0);
    static bit_framer framer;
    reset_bit_framer(framer, setting, 44100 / 1200.0, tones);
    hop = tones.hop;
    const double bit = framer.bit;
    constexpr std::int64_t ticks = 20000;
    for (std::int64_t t = 0; t < ticks; ++t)
        tones.ring[static_cast<std::size_t>(t)] = tone_values{0, 1};
    for (const std::int64_t start : starts)
        for (int b = 0; b < 9; ++b) {
            const bool space = b == 0 || ((value >> (b - 1)) & 1) == 0;
            for (auto t = start + static_cast<std::int64_t>(b * bit); t < start + static_cast<std::int64_t>((b + 1) * bit); ++t)
                tones.ring[static_cast<std::size_t>(t)] =
                    space ? (weak ? tone_values{0.75f, 0.25f} : tone_values{1, 0}) : tone_values{0, 1};
        }
    for (const std::int64_t glitch : glitches)
        tones.ring[static_cast<std::size_t>(glitch)] = tone_values{1, 0};
    std::vector<framed_byte> bytes;
    for (tones.ticks = 0; tones.ticks < ticks;) {
        tones.ticks = std::min(ticks, tones.ticks + piece);
        frame_bytes(framer, tones, [&](const framed_byte& byte) { bytes.push_back(byte); });
    }
    return bytes;
}

// The ways a framer decides bits: the two tones compared, the 0's tone
// alone at a threshold (or partly), or its share of the two.
const frame_setting some_settings[] = {{1.0f, 0.5f, false}, {0.0f, 0.35f, false}, {0.5f, 0.65f, false},
                                       {0.0f, 0.42f, true}, {0.0f, 0.58f, true}};

// How decisively a byte was framed is comparable between ways of deciding
// bits: a clean byte is fully decisive in each, one whose start bit was
// heard weakly clearly less so in each, however much more or less its way
// leans to the 0.
TEST(BitFramer, AByteHeardWeaklyIsWeaklyDecisiveWhicheverWayItsBitsAreDecided) {
    for (const frame_setting& setting : some_settings)
        for (const bool weak : {false, true}) {
            std::int64_t hop = 1;
            // FF: its start bit the only 0.
            const std::vector<framed_byte> bytes = framed_from(0xFF, {600}, {}, 1000, setting, hop, weak);
            ASSERT_EQ(bytes.size(), 1u) << setting.threshold;
            EXPECT_TRUE(bytes[0].framed) << setting.threshold;
            EXPECT_EQ(bytes[0].value, 0xFF) << setting.threshold;
            if (weak) {
                EXPECT_GT(bytes[0].decisive, 0.0f) << setting.threshold << (setting.share ? ", by its share" : "");
                EXPECT_LT(bytes[0].decisive, 0.7f) << setting.threshold << (setting.share ? ", by its share" : "");
            } else {
                EXPECT_GT(bytes[0].decisive, 0.99f) << setting.threshold << (setting.share ? ", by its share" : "");
            }
        }
}

// A byte is framed where its start bit rises, at any tick (the edges of
// the framer's ring too), and after a moment of the 0's tone that is no
// start bit; however the tones come in (the search for a start bit goes
// on where the last piece left it), and whichever way its bits are
// decided: the two tones compared, the 0's tone alone at a threshold, or
// its share of the two.
TEST(BitFramer, EachByteIsFramedWhereItsStartBitRises) {
    struct rise_case {
        const char* name;
        std::initializer_list<std::int64_t> starts, glitches;
    };
    const rise_case cases[] = {
        {"a byte alone", {600}, {}},
        {"after a moment of the 0's tone", {600}, {590}},
        {"after two moments of it", {600, 2000}, {560, 1995}},
        {"rising at the ring's last tick", {8191}, {}},
        {"rising at its first", {8192}, {}},
        {"rising at its second", {8193}, {}},
        {"rising after a moment at its first", {8200}, {8192}},
        {"rising after a moment at its second", {8200}, {8193}},
    };
    for (const rise_case& c : cases)
        for (const std::uint8_t value : {0x5A, 0x00, 0xFF})
            for (const std::int64_t piece : {1000, 1, 3})
                for (const frame_setting& setting : some_settings) {
                    std::int64_t hop = 1;
                    const std::vector<framed_byte> bytes = framed_from(value, c.starts, c.glitches, piece, setting, hop);
                    std::vector<std::int64_t> framed_at;
                    for (const framed_byte& byte : bytes)
                        if (byte.framed) {
                            framed_at.push_back(byte.at / hop);
                            EXPECT_EQ(byte.value, value) << c.name;
                        }
                    EXPECT_EQ(framed_at, std::vector<std::int64_t>(c.starts))
                        << c.name << ", " << int{value} << ", pieces of " << piece << ", threshold " << setting.threshold
                        << (setting.share ? ", by its share" : "");
                }
}

}  // namespace

namespace {

// A sound file that shrinks while it is decoded (cut short by another
// program after it was measured) fails the decoding with that reason; it
// is not decoded as though the bytes lost were there.
TEST(AudioDecoder, ASoundThatShrinksWhileReadFailsWithTheReason) {
    char path[] = "/tmp/cas-to-tap-shrinks-XXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    close(fd);
    tape_sound::faults faults;
    tape_sound::write_sound(path, tape_sound::play(tape, faults), faults.rate, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    file_identity identity;
    std::int64_t size = -1;
    const os_file file = open_for_reading(path, identity, size);
    sound_file sound;
    ASSERT_TRUE(file && open_sound(file, sound));
    ASSERT_GT(size, 100000);
    ASSERT_EQ(truncate(path, size / 2), 0);
    decoded_tape decoded;
    const char* why = "";
    EXPECT_FALSE(decode_sound(sound, decoded, why));
    EXPECT_NE(std::string(why).find("ends before"), std::string::npos) << why;
    unlink(path);
}

}  // namespace
