#include "audio/audio_decoder.hpp"

#include "audio/bit_framer.hpp"
#include "tape/tape_reader.hpp"
#include "audio/tape_speed.hpp"
#include "audio/tone_detector.hpp"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <memory>

namespace {

// The passes: how each framer decides a bit. Each recovers blocks that
// others lose on some sound: the two tones compared, or the 0's tone's
// share, suit noise and dropouts; the 0's tone alone, at a few thresholds,
// suits a 0 whose 2nd harmonic lands on the 1's tone, and a tape that
// lost its high tones.
constexpr frame_setting settings[] = {
    {1.0f, 0.5f, false}, {0.0f, 0.5f, false},  {0.0f, 0.35f, false}, {0.5f, 0.5f, false},
    {0.0f, 0.65f, false}, {0.5f, 0.35f, false}, {0.0f, 0.42f, true},  {0.0f, 0.58f, true},
};
constexpr std::size_t passes = sizeof settings / sizeof settings[0];

// Frames a piece of sound is read in; fewer where it has so many channels
// that a piece would hold more samples than these.
constexpr std::int64_t piece_frames = 4096;
constexpr std::int64_t piece_samples = 65536;

// Channels decoded in one pass over the sound: a sound with more is read
// again for each group, so that what is held does not grow with them.
constexpr int channels_at_once = 4;

// The longest stretch analysed for the speed (it changes little within a
// file), and the cycles of tone that are enough: a few seconds of them,
// or ten seconds where noise or wow keeps the estimate moving.
constexpr double seconds_analysed = 60.0;
constexpr std::uint64_t cycles_a_look = 4000;
constexpr std::uint64_t cycles_enough = 20000;

// What a pass remembers of its recent bytes, to tell where a block began
// and how cleanly its bytes framed: a block spans at most 266 bytes.
constexpr std::size_t recent_bytes = 512;

struct pass_state {
    bit_framer framer;
    tape_reader reader;
    std::int64_t fed = 0;  // bytes given to the reader
    std::int64_t at[recent_bytes] = {};
    float margin[recent_bytes] = {};
    float decisive[recent_bytes] = {};
    bool framed[recent_bytes] = {};
};

// Bytes back from the last a pass was given, before which it will hand on
// no more copies: a block spans at most 266 bytes from its header.
constexpr std::int64_t settled_bytes = 300;

struct channel_state {
    tape_speed_finder finder;
    tape_speed speed;
    tone_detector tones;
    pass_state pass[passes];
    std::int64_t near = 0;            // samples apart that copies of one block may be heard
    std::vector<block_copy> copies;   // heard, not yet merged
    std::vector<heard_block> blocks;  // merged
    std::uint32_t refused = 0;
};

void keep_block(pass_state& pass, std::vector<block_copy>& copies) {
    const tape_block& block = pass.reader.block;
    block_copy copy;
    const std::int64_t header = block.offset;
    copy.at = pass.at[static_cast<std::size_t>(header) % recent_bytes];
    copy.address = static_cast<std::uint16_t>(block.address);
    copy.length = static_cast<std::uint16_t>(block.length);
    copy.number = block.number;
    copy.have = static_cast<std::uint16_t>(block.have);
    copy.checksum_read = block.checksum_read;
    copy.checksum = block.checksum;
    copy.good = block.good;
    copy.named = block.named;
    copy.name = block.name;
    if (block.have > 0)
        std::memcpy(copy.data, block.bytes, block.have);
    // The header, the data and the checksum, as framed.
    const std::int64_t end = block.data_offset + block.have + (block.checksum_read ? 1 : 0);
    for (std::int64_t offset = header; offset < end && offset < pass.fed; ++offset) {
        const std::size_t slot = static_cast<std::size_t>(offset) % recent_bytes;
        copy.framed = copy.framed && pass.framed[slot];
        copy.margin = std::min(copy.margin, pass.margin[slot]);
    }
    // How decisively each byte was framed, the four FF before it too.
    auto decisive_at = [&](std::int64_t offset) {
        return offset >= 0 && offset < pass.fed ? pass.decisive[static_cast<std::size_t>(offset) % recent_bytes] : 0.0f;
    };
    for (std::int64_t k = 1; k <= 4; ++k)
        copy.sync = std::min(copy.sync, decisive_at(header - k));
    for (std::int64_t k = 0; k < 5; ++k)
        copy.head[k] = decisive_at(header + k);
    for (std::int64_t i = 0; i < block.have; ++i)
        copy.decisive[i] = decisive_at(block.data_offset + i);
    copy.checksum_decisive = block.checksum_read ? decisive_at(block.data_offset + block.have) : 0.0f;
    copy.end = end > header ? pass.at[static_cast<std::size_t>(std::min(end, pass.fed) - 1) % recent_bytes] : copy.at;
    copies.push_back(copy);
}

void feed_byte(pass_state& pass, const framed_byte& byte, std::vector<block_copy>& copies) {
    // Where the sound went quiet, bytes were lost: a block read across the
    // gap would take the next block's bytes for its own.
    if (byte.after_gap) {
        finish_tape(pass.reader);
        if (pass.reader.ready) {
            keep_block(pass, copies);
            pass.reader.ready = false;
        }
    }
    const std::size_t slot = static_cast<std::size_t>(pass.fed) % recent_bytes;
    pass.at[slot] = byte.at;
    pass.margin[slot] = byte.margin;
    pass.decisive[slot] = byte.decisive;
    pass.framed[slot] = byte.framed;
    ++pass.fed;
    std::size_t used = 0;
    while (used < 1) {
        used += take_tape_bytes(pass.reader, &byte.value, 1);
        if (pass.reader.ready) {
            keep_block(pass, copies);
            pass.reader.ready = false;
        }
    }
}

void start_decoding(channel_state& channel, double rate, int baud, double speed) {
    reset_tone_detector(channel.tones, rate, baud, speed);
    const double bit = rate / (baud * speed);
    for (std::size_t p = 0; p < passes; ++p) {
        reset_bit_framer(channel.pass[p].framer, settings[p], bit, channel.tones);
        channel.pass[p].reader = tape_reader{};
        channel.pass[p].fed = 0;
    }
    // Copies of one block are heard within about 3 bytes of each other.
    channel.near = static_cast<std::int64_t>(30.0 * rate / (baud * speed));
    channel.copies.clear();
    channel.blocks.clear();
    channel.refused = 0;
}

// Merges the copies that no pass can add to any more, so that what is held
// does not grow with the sound: those heard before the oldest byte a pass
// may still begin a block with.
void merge_settled(channel_state& channel) {
    std::int64_t horizon = INT64_MAX;
    for (const pass_state& pass : channel.pass)
        horizon = std::min(horizon, pass.fed >= settled_bytes
                                        ? pass.at[static_cast<std::size_t>(pass.fed - settled_bytes) % recent_bytes]
                                        : 0);
    merge_settled_copies(channel.copies, channel.near, horizon, channel.blocks, channel.refused);
}

void decode_piece(channel_state& channel, const float* samples, std::size_t count, std::size_t stride) {
    detect_tones(channel.tones, samples, count, stride);
    for (pass_state& pass : channel.pass)
        frame_bytes(pass.framer, channel.tones,
                    [&](const framed_byte& byte) { feed_byte(pass, byte, channel.copies); });
    merge_settled(channel);
}

void end_decoding(channel_state& channel, double rate, int baud, double speed, decoded_tape& tape) {
    for (pass_state& pass : channel.pass) {
        finish_tape(pass.reader);
        if (pass.reader.ready) {
            keep_block(pass, channel.copies);
            pass.reader.ready = false;
        }
    }
    tape = decoded_tape{};
    tape.baud = baud;
    tape.speed = speed;
    tape.rate = static_cast<int>(rate);
    merge_copies(channel.copies, channel.near, channel.blocks, channel.refused);
    channel.copies.clear();
    tape.blocks = std::move(channel.blocks);
    channel.blocks.clear();
    tape.refused = channel.refused;
    for (const heard_block& block : tape.blocks)
        tape.good += block.good ? 1 : 0;
}

// Reads the next piece of the sound: its frames, 0 at its end; false, with
// `why`, where the read fails.
bool read_piece(sound_file& sound, std::vector<float>& piece, std::int64_t frames, std::int64_t& got,
                const char*& why) {
    got = read_sound(sound, piece.data(), frames);
    if (got < 0)
        why = sound.why;
    return got >= 0;
}

// The rate an attempt decodes at: the one found, then the other, where the
// one found heard no block.
int baud_of_attempt(const tape_speed& speed, int attempt) {
    return attempt == 0 ? speed.baud : (speed.baud == 1200 ? 300 : 1200);
}

bool better_tape(const decoded_tape& a, const decoded_tape& b) {
    if (a.good != b.good)
        return a.good > b.good;
    return a.blocks.size() > b.blocks.size();
}

}  // namespace

void decode_samples(const float* samples, std::size_t count, int rate, decoded_tape& tape) {
    auto channel = std::make_unique<channel_state>();
    reset_speed_finder(channel->finder, rate);
    for (std::size_t at = 0; at < count && !speed_settled(channel->finder, cycles_a_look, cycles_enough);
         at += piece_frames)
        find_speed_in(channel->finder, samples + at, std::min<std::size_t>(piece_frames, count - at), 1);
    channel->speed = speed_found(channel->finder);
    tape = decoded_tape{};
    tape.channels = 1;
    if (!channel->speed.found)
        return;
    for (int attempt = 0; attempt < 2; ++attempt) {
        const int baud = baud_of_attempt(channel->speed, attempt);
        start_decoding(*channel, rate, baud, channel->speed.speed);
        for (std::size_t at = 0; at < count; at += piece_frames)
            decode_piece(*channel, samples + at, std::min<std::size_t>(piece_frames, count - at), 1);
        decoded_tape found;
        end_decoding(*channel, rate, baud, channel->speed.speed, found);
        found.channels = 1;
        if (attempt == 0 || better_tape(found, tape))
            tape = std::move(found);
        if (tape.good > 0)
            break;
    }
}

namespace {

// Decodes `count` channels from `first`, keeping in `tape` the best tape
// any channel has given so far (`kept` once there is one); `heard` is set
// where a channel has a tape's tone. False, with `why`, where the sound
// cannot be read.
bool decode_channels(sound_file& sound, int first, int count, std::int64_t frames, std::vector<float>& piece,
                     decoded_tape& tape, bool& kept, bool& heard, const char*& why) {
    const int channels = sound.channels;
    const double rate = sound.rate;
    const auto stride = static_cast<std::size_t>(channels);
    std::vector<std::unique_ptr<channel_state>> state;
    for (int c = 0; c < count; ++c) {
        state.push_back(std::make_unique<channel_state>());
        reset_speed_finder(state.back()->finder, rate);
    }
    auto samples_of = [&](int c) { return piece.data() + first + c; };

    // The first pass: the rate and the speed, each channel its own.
    if (!rewind_sound(sound)) {
        why = "it cannot be read again from its start";
        return false;
    }
    const auto analysed = static_cast<std::int64_t>(seconds_analysed * rate);
    auto enough = [&] {
        bool all = true;
        for (const auto& channel : state)
            all = speed_settled(channel->finder, cycles_a_look, cycles_enough) && all;
        return all;
    };
    for (std::int64_t done = 0, got = 0; done < analysed && !enough(); done += got) {
        if (!read_piece(sound, piece, frames, got, why))
            return false;
        if (got == 0)
            break;
        for (int c = 0; c < count; ++c)
            find_speed_in(state[static_cast<std::size_t>(c)]->finder, samples_of(c), static_cast<std::size_t>(got),
                          stride);
    }
    bool any = false;
    for (auto& channel : state) {
        channel->speed = speed_found(channel->finder);
        any = any || channel->speed.found;
    }
    if (!any)
        return true;
    heard = true;

    // Then the decoding, the group's channels in one pass; a second at the
    // other rate where the first heard nothing.
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (!rewind_sound(sound)) {
            why = "it cannot be read again from its start";
            return false;
        }
        auto baud_of = [&](const channel_state& channel) { return baud_of_attempt(channel.speed, attempt); };
        for (auto& channel : state)
            if (channel->speed.found)
                start_decoding(*channel, rate, baud_of(*channel), channel->speed.speed);
        for (std::int64_t got = 0;;) {
            if (!read_piece(sound, piece, frames, got, why))
                return false;
            if (got == 0)
                break;
            for (int c = 0; c < count; ++c)
                if (state[static_cast<std::size_t>(c)]->speed.found)
                    decode_piece(*state[static_cast<std::size_t>(c)], samples_of(c), static_cast<std::size_t>(got),
                                 stride);
        }
        for (int c = 0; c < count; ++c) {
            channel_state& channel = *state[static_cast<std::size_t>(c)];
            if (!channel.speed.found)
                continue;
            decoded_tape found;
            end_decoding(channel, rate, baud_of(channel), channel.speed.speed, found);
            found.channel = first + c;
            found.channels = channels;
            if (!kept || better_tape(found, tape)) {
                tape = std::move(found);
                kept = true;
            }
        }
        if (tape.good > 0)
            break;
    }
    return true;
}

}  // namespace

bool decode_sound(sound_file& sound, decoded_tape& tape, const char*& why) {
    const int channels = sound.channels;
    const std::int64_t frames = std::max<std::int64_t>(1, std::min<std::int64_t>(piece_frames, piece_samples / channels));
    std::vector<float> piece(static_cast<std::size_t>(frames * channels));
    tape = decoded_tape{};
    tape.channels = channels;
    bool kept = false, heard = false;
    for (int first = 0; first < channels; first += channels_at_once)
        if (!decode_channels(sound, first, std::min(channels_at_once, channels - first), frames, piece, tape, kept,
                             heard, why))
            return false;
    if (!heard) {
        why = "no tape tone is heard in it";
        return false;
    }
    if (tape.blocks.empty()) {
        why = tape.refused > 0 ? "no block heard in it could be trusted" : "no block of the monitor's is heard in it";
        return false;
    }
    return true;
}
