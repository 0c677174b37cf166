// Which blocks the decoder trusts: no wrong block under damage far past
// its limits, nor where two errors cancel in a block's 8-bit sum; and no
// block at all heard in a tone that carried none, whatever its rate or
// the way its samples are stored.
#include "audio/audio_decoder.hpp"
#include "audio/sound_file.hpp"
#include "files/file_io.hpp"

#include "channel_sound.hpp"
#include "decoded_file.hpp"
#include "recording.hpp"
#include "tape_sound.hpp"

#include <sndfile.h>

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <tuple>
#include <vector>

namespace {

using recording::bytes;

// A tape of `saves` saves of random machine code, each of `blocks` blocks
// (the last one short), and the blocks it holds.
struct random_tape {
    bytes cas;
    struct block {
        std::uint16_t address = 0;
        std::uint8_t number = 0;
        bytes data;
    };
    std::vector<block> blocks;
};

random_tape random_tape_of(unsigned seed, int saves, int blocks) {
    random_tape tape;
    std::mt19937 random(seed);
    tape.cas = recording::leader_nulls();
    for (int save = 0; save < saves; ++save) {
        bytes code(static_cast<std::size_t>(blocks) * 256 - 1 - random() % 200);
        for (std::uint8_t& b : code)
            b = static_cast<std::uint8_t>(random());
        const auto address = static_cast<std::uint16_t>(0x1000 + 0x1000 * save);
        tape.cas = recording::joined({tape.cas, recording::monitor_blocks(code, address), recording::leader_nulls()});
        for (int k = 0; k < blocks; ++k) {
            random_tape::block b;
            b.address = static_cast<std::uint16_t>(address + 256 * k);
            b.number = static_cast<std::uint8_t>(blocks - 1 - k);
            const std::size_t from = static_cast<std::size_t>(k) * 256;
            for (std::size_t i = from; i < std::min(code.size(), from + 256); ++i)
                b.data.push_back(code[i]);
            tape.blocks.push_back(b);
        }
    }
    return tape;
}

struct tally {
    std::size_t right = 0;  // heard good, and as recorded
    std::size_t wrong = 0;  // heard good, and not as recorded: this must stay 0
    std::size_t bad = 0;    // heard, and not good
};

tally tally_of(const decoded_tape& decoded, const random_tape& tape) {
    tally t;
    for (const heard_block& heard : decoded.blocks) {
        if (!heard.good) {
            ++t.bad;
            continue;
        }
        bool right = false;
        for (const random_tape::block& b : tape.blocks)
            right = right || (b.address == heard.address && b.number == heard.number && b.data.size() == heard.length &&
                              std::memcmp(b.data.data(), heard.data, heard.length) == 0);
        ++(right ? t.right : t.wrong);
    }
    return t;
}

tally decode_played(const random_tape& tape, const tape_sound::faults& faults) {
    const std::vector<float> samples = tape_sound::play(tape.cas, faults);
    decoded_tape decoded;
    decode_samples(samples.data(), samples.size(), faults.rate, decoded);
    return tally_of(decoded, tape);
}

struct damage {
    const char* name;
    void (*set)(tape_sound::faults&);
};

// Far past every limit, each alone and all at once, on tapes of random
// blocks: blocks are lost, but not one heard good is wrong.
TEST(Trust, DamagePastAllLimitsGivesNoWrongBlock) {
    const damage cases[] = {
        {"noise at 0 dB", [](tape_sound::faults& f) { f.snr_db = 0; }},
        {"wow 8 %", [](tape_sound::faults& f) { f.wow = 0.08; }},
        {"flutter 6 %", [](tape_sound::faults& f) { f.flutter = 0.06; }},
        {"hum at 4 times the peak", [](tape_sound::faults& f) { f.hum = 4; }},
        {"2nd harmonic 3.0", [](tape_sound::faults& f) { f.harmonic = 3.0; }},
        {"a dropout to 5 % every 50 ms", [](tape_sound::faults& f) {
             f.dropout_every = 0.05;
             f.dropout_seconds = 0.008;
             f.dropout_depth = 0.05;
         }},
        {"all at once, milder", [](tape_sound::faults& f) {
             f.snr_db = 8;
             f.wow = 0.02;
             f.flutter = 0.015;
             f.hum = 1;
             f.harmonic = 1;
             f.dropout_every = 0.3;
             f.dropout_seconds = 0.004;
         }},
    };
    for (const damage& c : cases)
        for (unsigned seed = 1; seed <= 2; ++seed) {
            const random_tape tape = random_tape_of(seed * 101, 2, 4);
            tape_sound::faults faults;
            c.set(faults);
            faults.seed = seed;
            EXPECT_EQ(decode_played(tape, faults).wrong, 0u) << c.name << ", seed " << seed;
        }
}

// A block whose sum holds though two of its bytes were heard wrong: bit 7
// of bytes 10 and 20 played as a blend of the tones, the 1's leaning to
// the 0's, so that some passes lose it in both bytes (the sum drops by
// 256, and holds), some in one, some in neither.
TEST(Trust, BitSevenLostInTwoBytesIsNeverTakenForTheBlock) {
    random_tape tape = random_tape_of(7, 1, 2);
    // The first block's bytes 10 and 20 with bit 7 set, the sums made right.
    random_tape::block& first = tape.blocks[0];
    first.data[10] |= 0x80;
    first.data[20] |= 0x80;
    bytes code = first.data;
    code.insert(code.end(), tape.blocks[1].data.begin(), tape.blocks[1].data.end());
    tape.cas = recording::joined({recording::leader_nulls(), recording::monitor_blocks(code, 0x1000)});
    // Where the first block's data begins: after the leader, 00 FF FF FF FF
    // and the header.
    const std::size_t data_at = recording::leader_nulls().size() + 5 + 5;
    ASSERT_EQ(tape.cas[data_at + 10], first.data[10]);
    bytes lost = tape.cas;
    lost[data_at + 10] &= 0x7F;
    lost[data_at + 20] &= 0x7F;
    for (const double right_part : {0.45, 0.5, 0.55, 0.6, 0.7})
        for (unsigned seed = 1; seed <= 3; ++seed) {
            tape_sound::faults faults;
            faults.seed = seed;
            faults.snr_db = seed == 1 ? 200 : seed == 2 ? 20 : 12;
            const std::vector<float> as_recorded = tape_sound::play(tape.cas, faults);
            std::vector<float> samples = tape_sound::play(lost, faults);
            ASSERT_EQ(samples.size(), as_recorded.size());
            const double bit = static_cast<double>(faults.rate) / faults.baud;
            const auto lead = static_cast<std::size_t>(faults.lead_seconds * faults.baud);
            for (const std::size_t byte : {data_at + 10, data_at + 20}) {
                // Bit 7 is the frame's 9th bit, after the start bit.
                const auto from = static_cast<std::size_t>((lead + byte * 10 + 8) * bit);
                const auto to = static_cast<std::size_t>((lead + byte * 10 + 9) * bit);
                for (std::size_t i = from; i < to; ++i)
                    samples[i] = static_cast<float>(right_part * as_recorded[i] + (1 - right_part) * samples[i]);
            }
            decoded_tape decoded;
            decode_samples(samples.data(), samples.size(), faults.rate, decoded);
            const tally t = tally_of(decoded, tape);
            EXPECT_EQ(t.wrong, 0u) << "the 1's part " << right_part << ", seed " << seed;
            EXPECT_GE(t.right, 1u) << "the 1's part " << right_part << ", seed " << seed;
        }
}

// The sound of `from` stored again at `to` as `format` (8-bit mu-law or
// A-law): the first channel, which holds the tape.
void store_as(const std::string& from, const std::string& to, int format) {
    SF_INFO info{};
    SNDFILE* const in = sf_open(from.c_str(), SFM_READ, &info);
    ASSERT_NE(in, nullptr) << from;
    std::vector<float> frames(static_cast<std::size_t>(info.frames * info.channels));
    const sf_count_t got = sf_readf_float(in, frames.data(), info.frames);
    sf_close(in);
    std::vector<float> first(static_cast<std::size_t>(got));
    for (std::size_t i = 0; i < first.size(); ++i)
        first[i] = frames[i * static_cast<std::size_t>(info.channels)];
    tape_sound::write_sound(to, first, info.samplerate, format);
}

struct storing {
    const char* name;
    int format;  // 0: as the model wrote it
};
const storing storings[] = {{"as made", 0},
                            {"8-bit mu-law", SF_FORMAT_WAV | SF_FORMAT_ULAW},
                            {"8-bit A-law", SF_FORMAT_WAV | SF_FORMAT_ALAW}};

// A long mark tone and a leader, with no block after them, recorded
// through a cassette channel at every common rate and stored three ways:
// no block is heard. (The idle tone reads as stray FF, and the leader's
// nulls as a header whose sum holds.) One test a rate, so that they run
// side by side.
class MarkToneAndLeader : public ::testing::TestWithParam<int> {};

TEST_P(MarkToneAndLeader, GiveNoBlockHoweverStored) {
    const int rate = GetParam();
    channel_sound::sound sound;
    const std::string preset = rate == 44100 ? "bad" : "good";
    RECORD_THROUGH_CHANNEL(recording::leader_nulls(),
                           (std::vector<std::string>{"--preset", preset, "--seed", "1", "--rate", std::to_string(rate),
                                                     "--leader", "6"}),
                           sound);
    for (const storing& how : storings) {
        std::string path = sound.path;
        if (how.format != 0) {
            path = sound.folder + "/stored.wav";
            store_as(sound.path, path, how.format);
        }
        const heard result = decode_file(path);
        EXPECT_TRUE(result.tape.blocks.empty()) << rate << " Hz, " << how.name << ": " << result.tape.blocks.size()
                                                << " blocks, the first from " << std::hex
                                                << (result.tape.blocks.empty() ? 0 : result.tape.blocks[0].address);
    }
}

INSTANTIATE_TEST_SUITE_P(EveryRate, MarkToneAndLeader,
                         ::testing::Values(8000, 11025, 16000, 22050, 44100, 48000, 96000, 192000));

// A tape recorded at a high rate, or stored as mu-law or A-law: every
// block, and no block that was not recorded.
TEST(Trust, ATapeAtAHighRateOrStoredAsALawGivesItsBlocksAndNoOther) {
    const random_tape tape = random_tape_of(3, 1, 4);
    for (const int rate : {44100, 96000}) {
        channel_sound::sound sound;
        RECORD_THROUGH_CHANNEL(tape.cas, (std::vector<std::string>{"--preset", "good", "--seed", "4", "--rate",
                                                                   std::to_string(rate), "--leader", "4"}),
                               sound);
        for (const storing& how : storings) {
            std::string path = sound.path;
            if (how.format != 0) {
                path = sound.folder + "/stored.wav";
                store_as(sound.path, path, how.format);
            }
            const heard result = decode_file(path);
            ASSERT_TRUE(result.read) << result.why;
            const tally t = tally_of(result.tape, tape);
            EXPECT_EQ(t.right, tape.blocks.size()) << rate << " Hz, " << how.name;
            EXPECT_EQ(t.wrong + t.bad, 0u) << rate << " Hz, " << how.name;
        }
    }
}

// The model's worst channel, at both rates and several seeds: blocks are
// lost, but not one heard good is wrong. One test a rate and seed.
class AwfulChannel : public ::testing::TestWithParam<std::tuple<int, unsigned>> {};

TEST_P(AwfulChannel, GivesNoWrongBlock) {
    const int baud = std::get<0>(GetParam());
    const unsigned seed = std::get<1>(GetParam());
    const random_tape tape = random_tape_of(seed * 13 + static_cast<unsigned>(baud), 1, baud == 1200 ? 6 : 2);
    channel_sound::sound sound;
    RECORD_THROUGH_CHANNEL(tape.cas,
                           (std::vector<std::string>{"--preset", "awful", "--seed", std::to_string(seed), "--baud",
                                                     std::to_string(baud)}),
                           sound);
    const heard result = decode_file(sound.path);
    EXPECT_EQ(tally_of(result.tape, tape).wrong, 0u) << baud << " baud, seed " << seed;
}

INSTANTIATE_TEST_SUITE_P(BothRatesSeveralSeeds, AwfulChannel,
                         ::testing::Combine(::testing::Values(1200, 300), ::testing::Values(1u, 2u, 3u)));

}  // namespace
