// The decoder on sound it did not make: tapes recorded through a model of
// a whole cassette channel (tests/channel_sound.hpp), made apart from this
// project. Every block that no damage touched is heard, and right; no
// block heard good is wrong; the speed told is the tape's.
#include "audio/audio_decoder.hpp"

#include "channel_sound.hpp"
#include "decoded_file.hpp"
#include "recording.hpp"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

using recording::bytes;
using options = std::vector<std::string>;

// Machine code of `size` bytes, as `W` writes it from `address`: the
// leader of 256 nulls, then the blocks.
struct tape {
    bytes code;
    std::uint16_t address = 0x1000;
    bytes cas;
};

tape tape_of(std::size_t size, std::uint16_t address, unsigned seed) {
    tape t;
    t.code.resize(size);
    for (std::size_t i = 0; i < size; ++i)
        t.code[i] = static_cast<std::uint8_t>((i * 13 + seed * 71) ^ (i >> 3) ^ (i * i >> 5));
    t.address = address;
    t.cas = recording::joined({recording::leader_nulls(), recording::monitor_blocks(t.code, address)});
    return t;
}

// Two blocks at 1200 baud; one at 300, which takes four times as long.
const tape fast_tape = tape_of(300, 0x1000, 1);
const tape slow_tape = tape_of(200, 0x1000, 2);

struct tally {
    std::size_t right = 0;         // blocks heard good and as recorded
    std::size_t wrong = 0;         // heard good, not as recorded
    std::size_t clean_missed = 0;  // blocks no damage touched, not heard right
};

// Whether `block` is one of `t`'s, as recorded.
bool recorded_in(const heard_block& block, const tape& t) {
    const std::size_t from = static_cast<std::uint16_t>(block.address - t.address);
    return from % 256 == 0 && from + block.length <= t.code.size() &&
           (from + block.length == t.code.size() || block.length == 256) &&
           block.number == (t.code.size() - from - 1) / 256 &&
           std::memcmp(block.data, t.code.data() + from, block.length) == 0;
}

// What was heard against the tapes recorded (`saves`, each with the
// blocks the model's sidecar tells of it).
tally tally_of(const heard& result, const std::vector<const tape*>& saves,
               const std::vector<const channel_sound::sound*>& sounds) {
    tally t;
    for (const heard_block& block : result.tape.blocks) {
        if (!block.good)
            continue;
        bool right = false;
        for (const tape* save : saves)
            right = right || recorded_in(block, *save);
        ++(right ? t.right : t.wrong);
    }
    for (std::size_t s = 0; s < saves.size(); ++s)
        for (const channel_sound::block& b : sounds[s]->blocks) {
            if (b.damaged)
                continue;
            bool found = false;
            for (const heard_block& block : result.tape.blocks)
                found = found || (block.good && block.address == b.address && block.number == b.number &&
                                  recorded_in(block, *saves[s]));
            t.clean_missed += found ? 0 : 1;
        }
    return t;
}

struct impairment {
    const char* name;
    int baud;
    options more;       // over the preset good
    bool speed_told;    // the speed told is checked
};

// Each impairment alone, up to what the decoder must take, at each rate:
// every block, and the speed within 0.5 %. The model's hum is "dB over the
// signal's peak" (+6: twice it), its noise the signal's RMS over the
// hiss's, its wow and flutter RMS; the recording level is lowered where
// hum would clip the sound card.
const impairment impairments[] = {
    {"1200 baud, speed 0.85", 1200, {"--speed", "-15"}, true},
    {"1200 baud, speed 1.15", 1200, {"--speed", "15"}, true},
    {"1200 baud, speed 0.93", 1200, {"--speed", "-7"}, true},
    {"1200 baud, inverted", 1200, {"--invert", "1"}, true},
    {"1200 baud, hum at twice the peak", 1200, {"--hum", "6", "--level", "-12"}, true},
    {"1200 baud, a head that makes even harmonics", 1200, {"--asym", "0.5"}, true},
    {"1200 baud, noise at 6 dB", 1200, {"--snr", "6"}, true},
    // Wow over a short tape does not average out: the speed told is the
    // tape's as it ran, not its nominal one.
    {"1200 baud, wow 3 %", 1200, {"--wow", "3"}, false},
    {"1200 baud, flutter 2 %", 1200, {"--flutter", "2"}, true},
    {"1200 baud, flutter 3 %", 1200, {"--flutter", "3"}, true},
    {"1200 baud, clipped to 3 % of the peak", 1200, {"--clip", "0.03"}, true},
    {"1200 baud, 8-bit, 11,025 Hz", 1200, {"--rate", "11025", "--bits", "8"}, true},
    // At 8,000 Hz the speed told is 0.7 % fast: the blocks are right.
    {"1200 baud, 8-bit, 8,000 Hz", 1200, {"--rate", "8000", "--bits", "8"}, false},
    {"1200 baud, a dip to 0.2 of the level for two bytes", 1200, {"--dropout-at", "3.2:16:14"}, true},
    {"300 baud, speed 0.85", 300, {"--speed", "-15"}, true},
    {"300 baud, speed 1.15", 300, {"--speed", "15"}, true},
    {"300 baud, inverted", 300, {"--invert", "1"}, true},
    {"300 baud, hum at twice the peak", 300, {"--hum", "6", "--level", "-12"}, true},
    {"300 baud, noise at 4 dB", 300, {"--snr", "4"}, true},
    {"300 baud, noise at 2 dB", 300, {"--snr", "2"}, true},
    {"300 baud, wow 3 %", 300, {"--wow", "3"}, false},
    {"300 baud, wow 5 %", 300, {"--wow", "5"}, false},
    {"300 baud, flutter 3 %", 300, {"--flutter", "3"}, true},
    {"300 baud, clipped to 3 % of the peak", 300, {"--clip", "0.03"}, true},
    {"300 baud, 8-bit, 8,000 Hz", 300, {"--rate", "8000", "--bits", "8"}, true},
    {"300 baud, a dip to 0.2 of the level for two bytes", 300, {"--dropout-at", "5:64:14"}, true},
};

TEST(ChannelSound, EachImpairmentGivesEveryBlockAndTheSpeed) {
    std::vector<channel_sound::recording> tapes;
    for (const impairment& c : impairments) {
        options o = {"--preset", "good", "--seed", "1", "--baud", std::to_string(c.baud)};
        o.insert(o.end(), c.more.begin(), c.more.end());
        tapes.push_back({c.baud == 1200 ? fast_tape.cas : slow_tape.cas, o});
    }
    std::vector<channel_sound::sound> sounds(tapes.size());
    RECORD_ALL_THROUGH_CHANNEL(tapes, sounds);
    for (std::size_t i = 0; i < tapes.size(); ++i) {
        const impairment& c = impairments[i];
        const tape& recorded = c.baud == 1200 ? fast_tape : slow_tape;
        const heard result = decode_file(sounds[i].path);
        ASSERT_TRUE(result.read) << c.name << ": " << result.why;
        const tally t = tally_of(result, {&recorded}, {&sounds[i]});
        EXPECT_EQ(t.wrong, 0u) << c.name;
        EXPECT_EQ(t.clean_missed, 0u) << c.name;
        EXPECT_EQ(t.right, sounds[i].blocks.size()) << c.name;
        EXPECT_EQ(result.tape.baud, c.baud) << c.name;
        if (c.speed_told) {
            EXPECT_NEAR(result.tape.speed / sounds[i].speed, 1.0, 0.005) << c.name;
        }
    }
}

// Bytes need not come back to back: an encoder that leaves the line idle
// between them for half a bit, or one and a half, sets every start bit
// that much later than ten bits (or eleven) after the last. Followed as
// if bytes were back to back, the bit length ran 5 % long, and most
// blocks were lost (at 1200 baud, a gap of 1.5 bits: none of 21).
TEST(ChannelSound, BytesWithIdleBetweenThemAreTimedByTheirOwnSpacing) {
    struct gap_case {
        const char* gap;
        int baud;
    };
    const gap_case gaps[] = {{"0.5", 1200}, {"1.5", 1200}, {"0.5", 300}, {"1.5", 300}};
    // At 1200 baud, ten blocks: the spacing is told over the first bytes,
    // and a length followed astray loses blocks only over a while.
    const tape long_tape = tape_of(2560, 0x1000, 3);
    std::vector<channel_sound::recording> tapes;
    for (const gap_case& c : gaps)
        for (const unsigned seed : {1u, 2u, 3u})
            tapes.push_back({c.baud == 1200 ? long_tape.cas : slow_tape.cas,
                             {"--preset", "good", "--seed", std::to_string(seed), "--baud",
                              std::to_string(c.baud), "--byte-gap", c.gap}});
    std::vector<channel_sound::sound> sounds(tapes.size());
    RECORD_ALL_THROUGH_CHANNEL(tapes, sounds);
    for (std::size_t i = 0; i < tapes.size(); ++i) {
        const gap_case& c = gaps[i / 3];
        const std::string name = std::to_string(c.baud) + " baud, a gap of " + c.gap + " bit, seed " +
                                 std::to_string(i % 3 + 1);
        const heard result = decode_file(sounds[i].path);
        const tally t = tally_of(result, {c.baud == 1200 ? &long_tape : &slow_tape}, {&sounds[i]});
        EXPECT_EQ(t.wrong, 0u) << name;
        EXPECT_EQ(t.clean_missed, 0u) << name << (result.read ? "" : ": ") << result.why;
    }
}

// A tape whose speed drifts by 8 % over its length is split into
// stretches of tone wherever it has moved by 3 %, as often amid a block as
// between two: each block read where they meet is read to its end.
TEST(ChannelSound, ABlockWhereTheSpeedHasDriftedIsReadToItsEnd) {
    const tape long_tape = tape_of(2560, 0x1000, 4);
    const tape slow_long_tape = tape_of(768, 0x1000, 5);
    struct drift_case {
        int baud;
        const char* drift;
        unsigned seed;
    };
    std::vector<drift_case> cases;
    for (const int baud : {1200, 300})
        for (const char* drift : {"-8", "8"})
            for (const unsigned seed : {1u, 2u, 3u})
                cases.push_back({baud, drift, seed});
    std::vector<channel_sound::recording> tapes;
    for (const drift_case& c : cases)
        tapes.push_back({c.baud == 1200 ? long_tape.cas : slow_long_tape.cas,
                         {"--preset", "good", "--seed", std::to_string(c.seed), "--baud", std::to_string(c.baud),
                          "--drift", c.drift}});
    std::vector<channel_sound::sound> sounds(tapes.size());
    RECORD_ALL_THROUGH_CHANNEL(tapes, sounds);
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const drift_case& c = cases[i];
        const std::string name = std::to_string(c.baud) + " baud, drift " + c.drift + " %, seed " +
                                 std::to_string(c.seed);
        const heard result = decode_file(sounds[i].path);
        const tally t = tally_of(result, {c.baud == 1200 ? &long_tape : &slow_long_tape}, {&sounds[i]});
        EXPECT_EQ(t.wrong, 0u) << name;
        EXPECT_EQ(t.clean_missed, 0u) << name << (result.read ? "" : ": ") << result.why;
    }
}

// The model's recorders, from a good deck to a bad one (overdriven,
// dropouts, clicks, hum, 8-bit 16 kHz, inverted), a few seeds, both
// rates: every block no damage touched, exactly; and from the awful one,
// nothing wrong.
TEST(ChannelSound, EveryRecorderGivesEveryBlockNoDamageTouched) {
    struct preset_case {
        const char* preset;
        int baud;
        unsigned seed;
    };
    std::vector<preset_case> cases;
    for (const char* preset : {"good", "worn", "bad", "awful"})
        for (const int baud : {1200, 300})
            for (const unsigned seed : {1u, 2u})
                cases.push_back({preset, baud, seed});
    std::vector<channel_sound::recording> tapes;
    for (const preset_case& c : cases)
        tapes.push_back({c.baud == 1200 ? fast_tape.cas : slow_tape.cas,
                         {"--preset", c.preset, "--seed", std::to_string(c.seed), "--baud", std::to_string(c.baud)}});
    std::vector<channel_sound::sound> sounds(tapes.size());
    RECORD_ALL_THROUGH_CHANNEL(tapes, sounds);
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const preset_case& c = cases[i];
        const std::string name = std::string(c.preset) + ", " + std::to_string(c.baud) + " baud, seed " +
                                 std::to_string(c.seed);
        const heard result = decode_file(sounds[i].path);
        const tally t = tally_of(result, {c.baud == 1200 ? &fast_tape : &slow_tape}, {&sounds[i]});
        EXPECT_EQ(t.wrong, 0u) << name;
        if (std::string(c.preset) != "awful") {
            EXPECT_EQ(t.clean_missed, 0u) << name << (result.read ? "" : ": ") << result.why;
        }
    }
}

// Wow of 3 % RMS swings the speed by up to 9 % within a second. Read at
// the average bit length, a byte 7 % slow drifted by most of a bit before
// its last bits: bit 7 of 81 and 97, a lone 1 after 0s, heard the 0s'
// tone and was lost, and where two such losses fell in one block its
// 8-bit sum held: a wrong block taken as good. On a tape with such bytes
// among others (an eighth of them), a few seeds, both rates: no wrong
// block, and every block. At 300 baud wow of 5 % swings the speed by 15 %
// within a byte or two: a length followed from byte to byte lagged that
// far, and a detector tuned to the stretch's speed heard a 1 so far off
// as hardly either tone; the detector follows the tones' own speed.
TEST(ChannelSound, WowGivesEveryBlockAndNoneWrong) {
    tape lone_ones;
    lone_ones.code.resize(2560);
    unsigned state = 11;
    for (std::uint8_t& b : lone_ones.code) {
        state = state * 1103515245u + 12345u;
        const std::uint8_t kinds[] = {0x81, 0x97};
        b = (state >> 12 & 15) < 2 ? kinds[state >> 16 & 1] : static_cast<std::uint8_t>(state >> 20);
    }
    lone_ones.cas = recording::joined({recording::leader_nulls(), recording::monitor_blocks(lone_ones.code, 0x1000)});
    tape short_ones = lone_ones;
    short_ones.code.resize(256);
    short_ones.cas = recording::joined({recording::leader_nulls(), recording::monitor_blocks(short_ones.code, 0x1000)});
    struct wow_case {
        int baud;
        unsigned seed;
        const char* wow;
    };
    std::vector<wow_case> cases;
    for (unsigned seed = 1; seed <= 6; ++seed)
        cases.push_back({1200, seed, "3"});
    for (unsigned seed = 1; seed <= 3; ++seed)
        cases.push_back({300, seed, "3"});
    for (unsigned seed = 1; seed <= 3; ++seed)
        cases.push_back({300, seed, "5"});
    std::vector<channel_sound::recording> tapes;
    for (const wow_case& c : cases)
        tapes.push_back({c.baud == 1200 ? lone_ones.cas : short_ones.cas,
                         {"--preset", "good", "--wow", c.wow, "--seed", std::to_string(c.seed), "--baud",
                          std::to_string(c.baud)}});
    std::vector<channel_sound::sound> sounds(tapes.size());
    RECORD_ALL_THROUGH_CHANNEL(tapes, sounds);
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const wow_case& c = cases[i];
        const std::string name =
            std::to_string(c.baud) + " baud, wow " + c.wow + " %, seed " + std::to_string(c.seed);
        const heard result = decode_file(sounds[i].path);
        const tally t = tally_of(result, {c.baud == 1200 ? &lone_ones : &short_ones}, {&sounds[i]});
        EXPECT_EQ(t.wrong, 0u) << name;
        EXPECT_EQ(t.right, sounds[i].blocks.size()) << name << (result.read ? "" : ": ") << result.why;
    }
}

// Hiss as heavy as a worn tape's at its worst: at 1200 baud a bit in a
// few thousand is misread by comparing the two tones' amplitudes, and a
// block of 2,560 bits rarely comes whole (9 of these 30 at 5 dB); compared
// in the tones' own phases, most do. Bytes misread so that the 8-bit sums
// hold are the danger: none of the blocks heard good is wrong, down to
// where hardly a block comes whole.
TEST(ChannelSound, HeavyHissGivesMostBlocksAndNoneWrong) {
    const tape long_fast = tape_of(2560, 0x1000, 12);
    struct hiss_case {
        const char* snr;
        unsigned seed;
    };
    std::vector<hiss_case> cases;
    for (const char* snr : {"5", "4", "3"})
        for (unsigned seed = 1; seed <= 3; ++seed)
            cases.push_back({snr, seed});
    std::vector<channel_sound::recording> tapes;
    for (const hiss_case& c : cases)
        tapes.push_back({long_fast.cas, {"--preset", "good", "--snr", c.snr, "--seed", std::to_string(c.seed)}});
    std::vector<channel_sound::sound> sounds(tapes.size());
    RECORD_ALL_THROUGH_CHANNEL(tapes, sounds);
    std::size_t right_at_5 = 0;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const hiss_case& c = cases[i];
        const heard result = decode_file(sounds[i].path);
        const tally t = tally_of(result, {&long_fast}, {&sounds[i]});
        EXPECT_EQ(t.wrong, 0u) << c.snr << " dB, seed " << c.seed;
        if (std::string(c.snr) == "5")
            right_at_5 += t.right;
    }
    EXPECT_GE(right_at_5, 20u);
}

// The samples of a sound file, its channels interleaved.
std::vector<float> samples_of(const std::string& path, int& rate, int& channels) {
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    std::vector<float> samples;
    if (file == nullptr)
        return samples;
    samples.resize(static_cast<std::size_t>(info.frames * info.channels));
    sf_readf_float(file, samples.data(), info.frames);
    sf_close(file);
    rate = info.samplerate;
    channels = info.channels;
    return samples;
}

// Writes samples, `channels` interleaved, as 16-bit WAV.
bool write_wav(const std::string& path, const std::vector<float>& samples, int rate, int channels) {
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = channels;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (file == nullptr)
        return false;
    const sf_count_t frames = static_cast<sf_count_t>(samples.size()) / channels;
    const bool whole = sf_writef_float(file, samples.data(), frames) == frames;
    return sf_close(file) == 0 && whole;
}

// Two saves one after the other on one tape, recorded apart: at the two
// rates, and at one rate at speeds 10 % apart. Each is heard as it sounds.
TEST(ChannelSound, TwoSavesAtTheirOwnRatesAndSpeedsAreBothHeard) {
    const tape second = tape_of(300, 0x4000, 3);
    const tape second_slow = tape_of(200, 0x4000, 4);
    const tape same_blocks_slow = tape_of(300, 0x1000, 5);
    struct pair_case {
        const char* name;
        options first, then;
        const tape* later;
    };
    const pair_case cases[] = {
        {"1200 baud, then 300 baud 6 % fast", {"--baud", "1200"}, {"--baud", "300", "--speed", "6"}, &second_slow},
        {"5 % slow, then 5 % fast", {"--speed", "-5"}, {"--speed", "5"}, &second},
        // The stretches of the two rates lie back to back at one speed,
        // and are decoded as one at both rates: the blocks of each save
        // are its own, though they bear the same numbers and addresses.
        {"1200 baud, then the same blocks of other bytes at 300 baud", {"--baud", "1200"}, {"--baud", "300"},
         &same_blocks_slow},
    };
    std::vector<channel_sound::recording> tapes;
    for (const pair_case& c : cases) {
        options o = {"--preset", "good", "--seed", "5"};
        o.insert(o.end(), c.first.begin(), c.first.end());
        tapes.push_back({fast_tape.cas, o});
        o = {"--preset", "good", "--seed", "6"};
        o.insert(o.end(), c.then.begin(), c.then.end());
        tapes.push_back({c.later->cas, o});
    }
    std::vector<channel_sound::sound> sounds(tapes.size());
    RECORD_ALL_THROUGH_CHANNEL(tapes, sounds);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        int rate = 0, channels = 0, rate2 = 0, channels2 = 0;
        std::vector<float> both = samples_of(sounds[2 * i].path, rate, channels);
        const std::vector<float> later = samples_of(sounds[2 * i + 1].path, rate2, channels2);
        ASSERT_EQ(rate, rate2);
        both.insert(both.end(), later.begin(), later.end());
        const std::string path = sounds[2 * i].folder + "/both.wav";
        ASSERT_TRUE(write_wav(path, both, rate, channels));
        const heard result = decode_file(path);
        ASSERT_TRUE(result.read) << cases[i].name << ": " << result.why;
        const tally t = tally_of(result, {&fast_tape, cases[i].later}, {&sounds[2 * i], &sounds[2 * i + 1]});
        EXPECT_EQ(t.wrong, 0u) << cases[i].name;
        EXPECT_EQ(t.clean_missed, 0u) << cases[i].name;
    }
}

// A stereo capture with a different save on each channel: both are heard.
TEST(ChannelSound, ADifferentSaveOnEachChannelIsHeard) {
    const tape other = tape_of(300, 0x5000, 7);
    std::vector<channel_sound::recording> tapes = {
        {fast_tape.cas, {"--preset", "good", "--seed", "8"}},
        {other.cas, {"--preset", "good", "--seed", "9", "--speed", "2"}},
    };
    std::vector<channel_sound::sound> sounds(tapes.size());
    RECORD_ALL_THROUGH_CHANNEL(tapes, sounds);
    int rate = 0, channels = 0;
    const std::vector<float> left = samples_of(sounds[0].path, rate, channels);
    const std::vector<float> right = samples_of(sounds[1].path, rate, channels);
    std::vector<float> stereo(2 * std::max(left.size(), right.size()), 0.0f);
    for (std::size_t i = 0; i < left.size(); ++i)
        stereo[2 * i] = left[i];
    for (std::size_t i = 0; i < right.size(); ++i)
        stereo[2 * i + 1] = right[i];
    const std::string path = sounds[0].folder + "/stereo.wav";
    ASSERT_TRUE(write_wav(path, stereo, rate, 2));
    const heard result = decode_file(path);
    ASSERT_TRUE(result.read) << result.why;
    const tally t = tally_of(result, {&fast_tape, &other}, {&sounds[0], &sounds[1]});
    EXPECT_EQ(t.wrong, 0u);
    EXPECT_EQ(t.clean_missed, 0u);
}

// Real captures often begin with long hiss or silence: 20 s of hiss at
// -46 dBFS, or 70 s of silence, before the tape.
TEST(ChannelSound, LeadingHissOrSilenceIsPassedOver) {
    std::vector<channel_sound::recording> tapes = {
        {fast_tape.cas, {"--preset", "good", "--seed", "10", "--silence", "20", "--card-noise", "-46"}},
        {fast_tape.cas, {"--preset", "good", "--seed", "11", "--speed", "3"}},
    };
    std::vector<channel_sound::sound> sounds(tapes.size());
    RECORD_ALL_THROUGH_CHANNEL(tapes, sounds);
    const heard hiss = decode_file(sounds[0].path);
    ASSERT_TRUE(hiss.read) << hiss.why;
    tally t = tally_of(hiss, {&fast_tape}, {&sounds[0]});
    EXPECT_EQ(t.wrong, 0u);
    EXPECT_EQ(t.clean_missed, 0u);

    int rate = 0, channels = 0;
    std::vector<float> silent(static_cast<std::size_t>(70 * 44100), 0.0f);
    const std::vector<float> tape_sound = samples_of(sounds[1].path, rate, channels);
    ASSERT_EQ(rate, 44100);
    silent.insert(silent.end(), tape_sound.begin(), tape_sound.end());
    const std::string path = sounds[1].folder + "/silent.wav";
    ASSERT_TRUE(write_wav(path, silent, rate, 1));
    const heard after_silence = decode_file(path);
    ASSERT_TRUE(after_silence.read) << after_silence.why;
    t = tally_of(after_silence, {&fast_tape}, {&sounds[1]});
    EXPECT_EQ(t.wrong, 0u);
    EXPECT_EQ(t.clean_missed, 0u);
    EXPECT_NEAR(after_silence.tape.speed, 1.03, 0.005);
}

}  // namespace
