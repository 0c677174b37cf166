// Sound files in, as a user gives them: every format and layout of sound
// that real captures come in, decoded by every mode; --decode's CAS; and
// sound in which nothing can be heard. The sound is made here, from
// recordings the builder makes, by the tape's own encoding.
#include "files.hpp"
#include "recording.hpp"
#include "run.hpp"
#include "tape_sound.hpp"

#include <sndfile.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <limits>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

using recording::bytes;

const std::string program = CAS_TO_TAP;

// Machine code of three blocks from 1000, and a BASIC program of two.
const bytes code = [] {
    bytes out(700);
    for (std::size_t i = 0; i < out.size(); ++i)
        out[i] = static_cast<std::uint8_t>(i * 29 + (i >> 7));
    return out;
}();
const bytes code_tape = recording::joined({recording::leader_nulls(), recording::monitor_blocks(code, 0x1000)});
const bytes basic = recording::program_of_size(300);
const bytes basic_tape = recording::make_recording(basic, 'L');

// The line --check gives a sound, "NAME: audio, 1200 baud, speed +2.4 %,
// channel 1 of 1", matched with the speed found within half a per cent of
// `speed`.
void expect_sound_line(const std::string& out, const std::string& name, int baud, double speed,
                       const std::string& channel) {
    const std::string head = name + ": audio, " + std::to_string(baud) + " baud, speed ";
    const std::size_t at = out.find(head);
    ASSERT_NE(at, std::string::npos) << out;
    const std::size_t number = at + head.size();
    const std::size_t end = out.find(" %, ", number);
    ASSERT_NE(end, std::string::npos) << out;
    EXPECT_NEAR(std::stod(out.substr(number, end - number)), (speed - 1.0) * 100.0, 0.5) << out;
    EXPECT_EQ(out.substr(end, out.find('\n', end) - end), " %, " + channel) << out;
}

class Audio : public ::testing::Test {
protected:
    // Writes the sound of `tape` to `name`.
    void sound(const std::string& name, const bytes& tape, const tape_sound::faults& faults = {},
               int format = SF_FORMAT_WAV | SF_FORMAT_PCM_16, int channels = 1, int live = -1) {
        tape_sound::write_sound((dir / name).string(), tape_sound::play(tape, faults), faults.rate, format, channels,
                                live);
    }
    run_result cas_to_tap(const std::vector<std::string>& args) {
        std::vector<std::string> all{program};
        all.insert(all.end(), args.begin(), args.end());
        return run(program, all, dir.string());
    }
    const scratch_folder scratch;
    const fs::path dir{scratch.path};
};

struct format_case {
    const char* name;
    int format;
    int rate;
    int channels;
    int live;  // the one channel with the sound, or -1: all
};

TEST_F(Audio, EveryFormatConvertsToTheTapOfItsMemory) {
    const format_case cases[] = {
        {"8-bit unsigned WAV", SF_FORMAT_WAV | SF_FORMAT_PCM_U8, 44100, 1, -1},
        {"16-bit WAV", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 1, -1},
        {"24-bit WAV", SF_FORMAT_WAV | SF_FORMAT_PCM_24, 48000, 1, -1},
        {"32-bit WAV", SF_FORMAT_WAV | SF_FORMAT_PCM_32, 22050, 1, -1},
        {"float WAV", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 44100, 1, -1},
        {"WAVE_FORMAT_EXTENSIBLE", SF_FORMAT_WAVEX | SF_FORMAT_PCM_16, 44100, 1, -1},
        {"FLAC", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 44100, 1, -1},
        {"AIFF", SF_FORMAT_AIFF | SF_FORMAT_PCM_16, 44100, 1, -1},
        {"Ogg Vorbis", SF_FORMAT_OGG | SF_FORMAT_VORBIS, 44100, 1, -1},
        // Told as sounds by asking the library, with no mark of their own here.
        {"big-endian RIFX WAV", SF_FORMAT_WAV | SF_FORMAT_PCM_16 | SF_ENDIAN_BIG, 44100, 1, -1},
        {"Wave64", SF_FORMAT_W64 | SF_FORMAT_PCM_16, 44100, 1, -1},
        {"VOC", SF_FORMAT_VOC | SF_FORMAT_PCM_16, 44100, 1, -1},
        {"NIST SPHERE", SF_FORMAT_NIST | SF_FORMAT_PCM_16, 44100, 1, -1},
        {"IRCAM", SF_FORMAT_IRCAM | SF_FORMAT_PCM_16, 44100, 1, -1},
        {"Sun .au, little-endian", SF_FORMAT_AU | SF_FORMAT_PCM_16 | SF_ENDIAN_LITTLE, 44100, 1, -1},
        {"stereo, both live", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2, -1},
        {"stereo, the left dead", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2, 1},
        {"stereo, the right dead", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2, 0},
        {"nine channels, the last alone live", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 11025, 9, 8},
        {"11025 Hz", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 11025, 1, -1},
        {"16000 Hz", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 16000, 1, -1},
        {"96000 Hz", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 96000, 1, -1},
    };
    const bytes expected = tap_block(code);
    for (const format_case& c : cases) {
        tape_sound::faults faults;
        faults.rate = c.rate;
        sound("in.snd", code_tape, faults, c.format, c.channels, c.live);
        const run_result result = cas_to_tap({"--scan", "in.snd", "out.tap"});
        EXPECT_EQ(result.status, 0) << c.name << "\n" << result.out << result.err;
        EXPECT_EQ(read_file(dir / "out.tap"), expected) << c.name;
        const run_result check = cas_to_tap({"--check", "in.snd"});
        const std::string channel = "channel " + std::to_string(c.live < 0 ? 1 : c.live + 1) + " of " +
                                    std::to_string(c.channels);
        expect_sound_line(check.out, "in.snd", 1200, 1.0, channel);
        fs::remove(dir / "out.tap");
    }
}

// A float file may hold what no capture makes: a sample that is not a
// number, an infinity, a huge value. Each is heard as a click, and the
// sound after it is read as before.
TEST_F(Audio, SamplesThatAreNoNumberOrHugeLoseNothingAfterThem) {
    std::vector<float> samples = tape_sound::play(code_tape, {});
    for (std::size_t at = 20000; at < samples.size(); at += 60000) {
        samples[at] = std::numeric_limits<float>::quiet_NaN();
        samples[at + 1] = std::numeric_limits<float>::infinity();
        samples[at + 2] = -1e30f;
    }
    tape_sound::write_sound((dir / "odd.wav").string(), samples, 44100, SF_FORMAT_WAV | SF_FORMAT_FLOAT);
    const run_result result = cas_to_tap({"--scan", "odd.wav", "out.tap"});
    EXPECT_EQ(result.status, 0) << result.out << result.err;
    EXPECT_EQ(read_file(dir / "out.tap"), tap_block(code));
}

TEST_F(Audio, RateStopBitsAndSpeedAreFoundAndReported) {
    struct rate_case {
        int baud;
        int stop_bits;
        double speed;
    };
    const rate_case cases[] = {{1200, 1, 1.024}, {1200, 2, 0.97}, {300, 1, 1.0}, {300, 2, 1.1}, {1200, 1, 0.86}};
    for (const rate_case& c : cases) {
        tape_sound::faults faults;
        faults.baud = c.baud;
        faults.stop_bits = c.stop_bits;
        faults.speed = c.speed;
        sound("in.wav", code_tape, faults);
        const run_result check = cas_to_tap({"--check", "in.wav"});
        EXPECT_EQ(check.status, 0) << c.baud << " " << c.speed << check.out << check.err;
        expect_sound_line(check.out, "in.wav", c.baud, c.speed, "channel 1 of 1");
        EXPECT_NE(check.out.find("\nin.wav: intact, 1 save: code 1000-12BB, 3 blocks\n"), std::string::npos) << check.out;
    }
}

TEST_F(Audio, ThePlainConversionReadsSoundByItsBlocksAndSaysSoOnce) {
    sound("game.wav", basic_tape);
    const run_result plain = cas_to_tap({"game.wav", "plain.tap"});
    EXPECT_EQ(plain.status, 0) << plain.out << plain.err;
    EXPECT_EQ(plain.out, "");
    EXPECT_EQ(plain.err.rfind("cas-to-tap: game.wav: audio, 1200 baud, speed ", 0), 0u) << plain.err;
    EXPECT_NE(plain.err.find(" %, channel 1 of 1, read by its blocks as --scan reads them\n"), std::string::npos);
    EXPECT_EQ(plain.err.find('\n'), plain.err.size() - 1) << plain.err;
    EXPECT_EQ(read_file(dir / "plain.tap"), tap_block(basic));
    EXPECT_EQ(cas_to_tap({"--scan", "game.wav", "scan.tap"}).status, 0);
    EXPECT_EQ(read_file(dir / "scan.tap"), read_file(dir / "plain.tap"));
    const std::string listing = tzxlist(dir / "plain.tap");
    if (listing != "tzxlist is not installed") {
        EXPECT_NE(listing.find("Block #0"), std::string::npos) << listing;
    }

    // -d names the TAP after the sound, less its extension.
    fs::create_directory(dir / "taps");
    const run_result batch = cas_to_tap({"-d", "taps", "game.wav"});
    EXPECT_EQ(batch.status, 0) << batch.out << batch.err;
    EXPECT_EQ(read_file(dir / "taps" / "game.tap"), tap_block(basic));
}

TEST_F(Audio, AListingOfABasicTapesSoundIsTheRecordingsListing) {
    write_file(dir / "game.cas", basic_tape);
    tape_sound::faults faults;
    faults.snr_db = 15;
    faults.harmonic = 0.6;
    sound("game.flac", basic_tape, faults, SF_FORMAT_FLAC | SF_FORMAT_PCM_16);
    const run_result from_tape = cas_to_tap({"--list", "game.cas"});
    const run_result from_sound = cas_to_tap({"--list", "game.flac"});
    EXPECT_EQ(from_sound.status, 0) << from_sound.err;
    EXPECT_EQ(from_sound.out, from_tape.out);
    EXPECT_NE(from_sound.out.find("PRINT"), std::string::npos);
}

TEST_F(Audio, DecodeWritesTheTapeAsTheMonitorWritesIt) {
    // A CSAVE recording is laid out as the decoder lays a tape out: the
    // CAS it writes is the recording itself.
    sound("game.wav", basic_tape);
    const run_result decoded = cas_to_tap({"--decode", "game.wav", "game.cas"});
    EXPECT_EQ(decoded.status, 0) << decoded.out << decoded.err;
    EXPECT_EQ(decoded.out + decoded.err, "");
    EXPECT_EQ(read_file(dir / "game.cas"), basic_tape);

    // Machine code, and two saves one after another.
    const bytes two = recording::joined({code_tape, recording::leader_nulls(), recording::monitor_blocks(code, 0x4400)});
    sound("two.wav", two);
    EXPECT_EQ(cas_to_tap({"--decode", "two.wav", "two.cas"}).status, 0);
    EXPECT_EQ(read_file(dir / "two.cas"), two);

    // An output that holds something is kept, but with -f.
    EXPECT_EQ(cas_to_tap({"--decode", "two.wav", "game.cas"}).status, 1);
    EXPECT_EQ(read_file(dir / "game.cas"), basic_tape);
    EXPECT_EQ(cas_to_tap({"--decode", "-f", "two.wav", "game.cas"}).status, 0);
    EXPECT_EQ(read_file(dir / "game.cas"), two);
}

// A sound on standard input, a pipe from sox or a capture tool, is held
// and read as from its file, in every mode.
TEST_F(Audio, ASoundOnAPipeIsReadAsFromItsFile) {
    sound("game.flac", basic_tape, {}, SF_FORMAT_FLAC | SF_FORMAT_PCM_16);
    run_options piped;
    piped.stdin_is_pipe = true;
    const bytes flac = read_file(dir / "game.flac");
    piped.stdin_data.assign(flac.begin(), flac.end());
    const auto from_pipe = [&](std::vector<std::string> args) {
        args.insert(args.begin(), program);
        return run(program, args, dir.string(), piped);
    };
    const run_result checked = from_pipe({"--check", "-"});
    EXPECT_EQ(checked.status, 0) << checked.out << checked.err;
    std::string from_file = cas_to_tap({"--check", "game.flac"}).out;
    for (std::size_t at; (at = from_file.find("game.flac")) != std::string::npos;)
        from_file.replace(at, 9, "-");
    EXPECT_EQ(checked.out, from_file);

    const run_result converted = from_pipe({"-", "game.tap"});
    EXPECT_EQ(converted.status, 0) << converted.out << converted.err;
    EXPECT_EQ(read_file(dir / "game.tap"), tap_block(basic));
    EXPECT_EQ(from_pipe({"--decode", "-", "game.cas"}).status, 0);
    EXPECT_EQ(read_file(dir / "game.cas"), basic_tape);
    EXPECT_EQ(from_pipe({"--list", "-"}).out, cas_to_tap({"--list", "game.flac"}).out);
}

// The time a line of `out` gives for the first problem of `name`, or -1.
double problem_seconds(const std::string& out, const std::string& name) {
    const std::string head = name + ": ";
    for (std::size_t at = out.find(head); at != std::string::npos; at = out.find(head, at + 1)) {
        const std::size_t number = at + head.size();
        const std::size_t end = out.find(" s: ", number);
        if (end != std::string::npos && end - number < 8 && out.find('\n', number) > end)
            return std::stod(out.substr(number, end - number));
    }
    return -1;
}

TEST_F(Audio, BlocksLostOrDamagedAreToldWithTheirTime) {
    tape_sound::faults faults;
    const std::vector<float> samples = tape_sound::play(code_tape, faults);
    // The second block's header comes after the leader, the first block's
    // 277 bytes and the second's own 00 FF FF FF FF, at 10 bits a byte.
    const double block_seconds = 277 * 10 / 1200.0;
    const double second_block = faults.lead_seconds + (256 + 277 + 5) * 10 / 1200.0;
    auto silenced = [&](double from, double seconds) {
        std::vector<float> out = samples;
        const auto first = static_cast<std::size_t>(from * faults.rate);
        std::fill(out.begin() + static_cast<std::ptrdiff_t>(first),
                  out.begin() + static_cast<std::ptrdiff_t>(first + static_cast<std::size_t>(seconds * faults.rate)), 0.0f);
        return out;
    };
    struct loss_case {
        const char* name;
        double from, seconds;
        const char* problem;  // what the check says of it
        double told;          // and when: a missing block where the next block was heard
    };
    const loss_case cases[] = {
        {"its header silent", second_block - 0.02, 1.0, "block number 1, 1100-11FF, is missing",
         second_block + block_seconds},
        {"its data cut by silence", second_block + 0.5, 0.25, "data checksum is", second_block},
    };
    for (const loss_case& c : cases) {
        tape_sound::write_sound((dir / "lost.wav").string(), silenced(c.from, c.seconds), faults.rate,
                                SF_FORMAT_WAV | SF_FORMAT_PCM_16);
        const run_result check = cas_to_tap({"--check", "lost.wav"});
        EXPECT_EQ(check.status, 1) << c.name;
        EXPECT_NE(check.out.find(c.problem), std::string::npos) << c.name << "\n" << check.out;
        EXPECT_NEAR(problem_seconds(check.out, "lost.wav"), c.told, 0.1) << c.name << "\n" << check.out;

        // --decode writes what was heard, and names what was not.
        const run_result decoded = cas_to_tap({"--decode", "lost.wav", "lost.cas"});
        EXPECT_EQ(decoded.status, 0) << c.name << decoded.out << decoded.err;
        EXPECT_NE(decoded.err.find(c.problem), std::string::npos) << c.name << "\n" << decoded.err;
        const run_result again = cas_to_tap({"--check", "--scan", "lost.cas"});
        EXPECT_NE(again.out.find(c.problem), std::string::npos) << c.name << "\n" << again.out;
        fs::remove(dir / "lost.cas");
    }

    // Cut off inside the second block: decoded as far as it goes.
    const std::vector<float> whole = samples;
    tape_sound::write_sound((dir / "cut.wav").string(),
                            std::vector<float>(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(
                                                                                  (second_block + 1.0) * faults.rate)),
                            faults.rate, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    const run_result cut = cas_to_tap({"--scan", "cut.wav", "cut.tap"});
    EXPECT_EQ(cut.status, 0) << cut.out << cut.err;
    const bytes tap = read_file(dir / "cut.tap");
    ASSERT_EQ(tap.size(), 4u + 512u);
    EXPECT_TRUE(std::equal(code.begin(), code.begin() + 256, tap.begin() + 3));

    // A FLAC file cut short ends inside a frame: decoded as far as it goes
    // too, as the WAV is, not refused.
    sound("whole.flac", code_tape, {}, SF_FORMAT_FLAC | SF_FORMAT_PCM_16);
    const bytes flac = read_file(dir / "whole.flac");
    for (const std::size_t percent : {95u, 60u}) {
        SCOPED_TRACE(percent);
        write_file(dir / "cut.flac", bytes(flac.begin(), flac.begin() + static_cast<std::ptrdiff_t>(flac.size() * percent / 100)));
        fs::remove(dir / "cut.tap");
        const run_result flac_cut = cas_to_tap({"--scan", "cut.flac", "cut.tap"});
        EXPECT_EQ(flac_cut.status, 0) << flac_cut.out << flac_cut.err;
        const bytes flac_tap = read_file(dir / "cut.tap");
        ASSERT_GE(flac_tap.size(), 4u + 256u) << flac_cut.out << flac_cut.err;
        EXPECT_TRUE(std::equal(code.begin(), code.begin() + 256, flac_tap.begin() + 3));
    }
}

TEST_F(Audio, SoundInWhichNothingIsHeardFailsInEveryModeAndWritesNothing) {
    std::vector<float> silence(44100 * 2, 0.0f);
    std::vector<float> noise(44100 * 2);
    unsigned state = 5;
    for (float& s : noise) {
        state = state * 1103515245u + 12345u;
        s = static_cast<float>(static_cast<int>(state >> 16 & 0x7FFF) - 16384) / 20000.0f;
    }
    tape_sound::write_sound((dir / "silence.wav").string(), silence, 44100, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    tape_sound::write_sound((dir / "noise.flac").string(), noise, 44100, SF_FORMAT_FLAC | SF_FORMAT_PCM_16);
    tape_sound::write_sound((dir / "empty.wav").string(), {}, 44100, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    sound("whole.wav", code_tape);
    bytes cut_header = read_file(dir / "whole.wav");
    cut_header.resize(30);
    write_file(dir / "header.wav", cut_header);
    // A FLAC file damaged inside: the library cannot decode past it.
    sound("whole.flac", code_tape, {}, SF_FORMAT_FLAC | SF_FORMAT_PCM_16);
    bytes damaged = read_file(dir / "whole.flac");
    for (std::size_t i = damaged.size() / 2; i < damaged.size() / 2 + 2000; ++i)
        damaged[i] = static_cast<std::uint8_t>(damaged[i] * 7 + 13);
    write_file(dir / "damaged.flac", damaged);

    for (const char* name : {"silence.wav", "noise.flac", "empty.wav", "header.wav", "damaged.flac"}) {
        const std::vector<std::vector<std::string>> modes = {
            {name, "out.tap"}, {"--scan", name, "out.tap"}, {"--check", name}, {"--check", "--scan", name},
            {"--list", name},  {"--decode", name, "out.cas"}, {"-d", ".", name}};
        for (const auto& args : modes) {
            const run_result result = cas_to_tap(args);
            EXPECT_EQ(result.status, 1) << name << " " << args[0];
            // (--list's messages go to standard error: its listing is the data.)
            EXPECT_NE((result.out + result.err).find("Can't decode input file\n"), std::string::npos)
                << name << " " << args[0] << result.out;
            EXPECT_NE(result.err.find(std::string(name) + ": "), std::string::npos) << name << " " << args[0];
            EXPECT_FALSE(fs::exists(dir / "out.tap")) << name << " " << args[0];
            EXPECT_FALSE(fs::exists(dir / "out.cas")) << name << " " << args[0];
        }
    }
    const run_result silent = cas_to_tap({"--check", "silence.wav"});
    EXPECT_EQ(silent.err, "cas-to-tap: silence.wav: no tape tone is heard in it\n");
    // The library's reason, whatever its words.
    const run_result broken = cas_to_tap({"--check", "damaged.flac"});
    const std::string head = "cas-to-tap: damaged.flac: ";
    EXPECT_EQ(broken.err.rfind(head, 0), 0u) << broken.err;
    EXPECT_GT(broken.err.size(), head.size() + 1) << broken.err;
}

}  // namespace

namespace {

// A tape whose every block is heard whole and bad (each data checksum
// recorded wrong) holds nothing to load: no mode writes anything, and
// --decode writes no CAS of bad blocks.
TEST_F(Audio, SoundWhoseEveryBlockIsBadWritesNothingInAnyMode) {
    bytes bad = code_tape;
    // After the leader, each block: 00 FF FF FF FF, 5 of header, the data,
    // its checksum, 10 nulls.
    std::size_t at = recording::leader_nulls().size();
    for (const std::size_t length : {256u, 256u, 188u}) {
        bad[at + 10 + length] = static_cast<std::uint8_t>(bad[at + 10 + length] ^ 0x5A);
        at += 10 + length + 1 + 10;
    }
    ASSERT_EQ(at, bad.size());
    sound("bad.wav", bad);
    const std::vector<std::vector<std::string>> modes = {{"bad.wav", "out.tap"},
                                                         {"--scan", "bad.wav", "out.tap"},
                                                         {"-d", ".", "bad.wav"},
                                                         {"--decode", "bad.wav", "out.cas"},
                                                         {"--decode", "-f", "bad.wav", "out.cas"}};
    for (const auto& args : modes) {
        const run_result result = cas_to_tap(args);
        EXPECT_EQ(result.status, 1) << args[0];
        EXPECT_FALSE(fs::exists(dir / "out.tap")) << args[0];
        EXPECT_FALSE(fs::exists(dir / "bad.tap")) << args[0];
        EXPECT_FALSE(fs::exists(dir / "out.cas")) << args[0];
        EXPECT_NE(result.err.find("bad.wav: "), std::string::npos) << args[0];
    }
    const run_result decoded = cas_to_tap({"--decode", "bad.wav", "out.cas"});
    EXPECT_EQ(decoded.out, "No good block found: the file holds no recorded program\n");
    EXPECT_NE(decoded.err.find("cas-to-tap: bad.wav: no block heard in it has checksums that hold"), std::string::npos)
        << decoded.err;
    // An output that was there stays as it was.
    write_file(dir / "out.cas", bytes{1, 2, 3});
    EXPECT_EQ(cas_to_tap({"--decode", "-f", "bad.wav", "out.cas"}).status, 1);
    EXPECT_EQ(read_file(dir / "out.cas"), (bytes{1, 2, 3}));
}

}  // namespace
