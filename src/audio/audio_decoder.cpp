#include "audio/audio_decoder.hpp"

#include "audio/bit_framer.hpp"
#include "audio/front_end.hpp"
#include "tape/tape_reader.hpp"
#include "audio/tape_speed.hpp"
#include "audio/tone_detector.hpp"
#include "files/math_library.hpp"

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
// lost its high tones; the tones in their own phases suit heavy hiss.
constexpr frame_setting settings[] = {
    {1.0f, 0.5f, false}, {0.0f, 0.5f, false},  {0.0f, 0.35f, false}, {0.5f, 0.5f, false},
    {0.0f, 0.65f, false}, {0.5f, 0.35f, false}, {0.0f, 0.42f, true},  {0.0f, 0.58f, true},
    {1.0f, 0.5f, false, true},
};
constexpr std::size_t passes = sizeof settings / sizeof settings[0];

// The passes but the last, that hears the tones in their phases: its
// detector work and framing cost a fifth of the decoding, and it recovers
// blocks only under hiss that leaves the others' bad or missing. A stretch
// is decoded without it first, and again with it where it can matter.
constexpr std::size_t amplitude_passes = passes - 1;

// Frames a piece of sound is read in; fewer where it has so many channels
// that a piece would hold more samples than these.
constexpr std::int64_t piece_frames = 4096;
constexpr std::int64_t piece_samples = 65536;

// Channels decoded in one pass over the sound: those with a tape's tone
// are decoded so many at a time, so that what is held does not grow with
// them. (The search for the tone takes every channel in one pass.)
constexpr int channels_at_once = 16;

// Seconds decoded before a stretch of tone and after it: its first and
// last bytes stand at its edges.
constexpr double stretch_margin = 0.25;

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

// What the decoding of one stretch of tone gave.
struct stretch_result {
    int baud = 0;
    double speed = 1;
    std::uint32_t good = 0;
    bool whole = false;  // every block good and trusted, none missing between
    std::uint32_t refused = 0;
    std::vector<heard_block> blocks;
};

// A stretch of tone as it is decoded: from `from` to `until` (samples).
struct decode_range {
    std::int64_t from = 0;
    std::int64_t until = 0;
    std::int64_t meets = -1;  // where the next stretch begins, where this one ends there
    int baud = 1200;
    double speed = 1;
};

struct channel_state {
    front_end front;
    tape_speed_finder finder;
    tone_detector tones;
    pass_state pass[passes];
    std::size_t running = passes;     // the passes run: the first so many
    std::int64_t near = 0;            // samples apart that copies of one block may be heard
    std::vector<block_copy> copies;   // heard, not yet merged
    std::vector<heard_block> blocks;  // merged
    std::uint32_t refused = 0;
    // The stretches to decode, the next, and the one being decoded.
    std::vector<decode_range> ranges;
    std::size_t next = 0;
    bool decoding = false;
    std::int64_t origin = 0;          // the sample the decoding started at
    int baud = 0;                     // the rate it decodes at: its range's, or in a retry the other
    std::vector<stretch_result> results;  // by range
    std::uint32_t refused_total = 0;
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
    copy.locked = pass.framer.setting.locked;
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

void start_decoding(channel_state& channel, double rate, int baud, double speed, std::size_t running) {
    reset_tone_detector(channel.tones, rate, baud, speed);
    channel.running = running;
    channel.tones.locks = running > amplitude_passes;
    const double bit = rate / (baud * speed);
    for (std::size_t p = 0; p < running; ++p) {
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
    for (std::size_t p = 0; p < channel.running; ++p) {
        const pass_state& pass = channel.pass[p];
        horizon = std::min(horizon, pass.fed >= settled_bytes
                                        ? pass.at[static_cast<std::size_t>(pass.fed - settled_bytes) % recent_bytes]
                                        : 0);
    }
    merge_settled_copies(channel.copies, channel.near, horizon, channel.blocks, channel.refused);
}

void decode_piece(channel_state& channel, const float* samples, std::size_t count) {
    detect_tones(channel.tones, samples, count, 1);
    for (std::size_t p = 0; p < channel.running; ++p) {
        pass_state& pass = channel.pass[p];
        frame_bytes(pass.framer, channel.tones,
                    [&](const framed_byte& byte) { feed_byte(pass, byte, channel.copies); });
    }
    merge_settled(channel);
}

// Ends the decoding of the stretch: its blocks, placed in the whole sound.
void end_decoding(channel_state& channel, stretch_result& result) {
    for (std::size_t p = 0; p < channel.running; ++p) {
        pass_state& pass = channel.pass[p];
        finish_tape(pass.reader);
        if (pass.reader.ready) {
            keep_block(pass, channel.copies);
            pass.reader.ready = false;
        }
    }
    merge_copies(channel.copies, channel.near, channel.blocks, channel.refused);
    channel.copies.clear();
    result.blocks = std::move(channel.blocks);
    channel.blocks.clear();
    result.good = 0;
    for (heard_block& block : result.blocks) {
        block.at += channel.origin;
        block.end += channel.origin;
        result.good += block.good ? 1 : 0;
    }
    result.whole = blocks_whole(result.blocks, channel.refused);
    result.refused = channel.refused;
}

// The stretches the search found, as ranges to decode: each a little wider
// than its tone, none over the next.
std::vector<decode_range> ranges_of(const std::vector<tape_stretch>& stretches, double rate) {
    std::vector<decode_range> ranges;
    const auto margin = static_cast<std::int64_t>(stretch_margin * rate);
    for (std::size_t i = 0; i < stretches.size(); ++i) {
        const tape_stretch& stretch = stretches[i];
        const tape_speed speed = speed_of(stretch);
        decode_range range;
        range.from = std::max<std::int64_t>(0, stretch.start - margin);
        if (!ranges.empty())
            range.from = std::max(range.from, ranges.back().until);
        range.until = stretch.end + margin;
        if (i + 1 < stretches.size() && stretches[i + 1].start < range.until) {
            range.until = std::max(range.from, stretches[i + 1].start);
            range.meets = range.until;
        }
        range.baud = speed.baud;
        range.speed = speed.speed;
        ranges.push_back(range);
    }
    return ranges;
}

// How a stretch is decoded: first by the passes that hear the tones'
// amplitudes; then, where their blocks are not whole, by every pass; then
// at the other rate, where that gave no good block.
enum class attempt_kind { amplitudes, every_pass, other_rate };

// Ends the range being decoded; in a pass at the other rate, what it gave
// is kept where it is more than the first pass gave. Every pass gives all
// that the amplitudes' passes gave, and more.
void end_range(channel_state& channel, attempt_kind attempt) {
    const decode_range& range = channel.ranges[channel.next];
    stretch_result result;
    end_decoding(channel, result);
    result.baud = channel.baud;
    result.speed = range.speed;
    stretch_result& kept = channel.results[channel.next];
    // Those refused by every pass take the place of the amplitudes'; at
    // the other rate, they are told beside the first's.
    channel.refused_total += result.refused - (attempt == attempt_kind::every_pass ? kept.refused : 0);
    if (attempt != attempt_kind::other_rate || result.good > kept.good)
        kept = std::move(result);
    channel.decoding = false;
    ++channel.next;
}

// A tape whose speed drifts is split into stretches wherever it has moved
// by 3 %, between blocks or amid one, and each stretch was decoded up to
// the next one's start: the block being read there lost its last bytes.
// Where one stretch meets the next and a block that began before they meet
// is still being read, its decoding runs on, a few bytes at a time, to that
// block's end (at most a block's time), and the next begins after it.
// (A head begun is one of them: the next stretch, begun amid it, would
// not hear its four FF.)
bool runs_on(channel_state& channel, double rate) {
    decode_range& range = channel.ranges[channel.next];
    if (range.meets < 0 || channel.next + 1 >= channel.ranges.size())
        return false;
    const double byte_time = 11.0 * rate / (channel.baud * range.speed);
    if (static_cast<double>(range.until - range.meets) > 270.0 * byte_time)
        return false;
    // A block is being read: its head (the four FF and the header) has
    // begun, or its data, since before the stretches met. A head begun
    // after they met is the next stretch's. The pass that hears the tones
    // in their phases loses them first where the speed drifts, slips its
    // frame and reads on past the block's end into the next one's head,
    // which the next stretch would then not hear: it alone runs nothing on.
    bool reading = false;
    for (std::size_t p = 0; p < channel.running; ++p) {
        const pass_state& pass = channel.pass[p];
        const tape_reader& reader = pass.reader;
        const auto held = static_cast<std::int64_t>(reader.held_count);
        const bool begun_before =
            reader.at == tape_reader::state::search
                ? held > 0 && held <= pass.fed &&
                      pass.at[static_cast<std::size_t>(pass.fed - held) % recent_bytes] + channel.origin < range.meets
                : pass.at[static_cast<std::size_t>(reader.block.offset) % recent_bytes] + channel.origin < range.meets;
        reading = reading || (begun_before && !pass.framer.setting.locked);
    }
    if (!reading)
        return false;
    range.until += static_cast<std::int64_t>(4.0 * byte_time);
    decode_range& after = channel.ranges[channel.next + 1];
    after.from = std::max(after.from, range.until);
    after.until = std::max(after.until, after.from);
    return true;
}

// Whether an attempt decodes a stretch that gave `result` before.
bool wanted(const stretch_result& result, attempt_kind attempt) {
    switch (attempt) {
    case attempt_kind::amplitudes:
        return true;
    case attempt_kind::every_pass:
        return !result.whole;
    case attempt_kind::other_rate:
        return result.good == 0;
    }
    return false;
}

// Decodes a piece of the channel's cleaned samples, the first at sample
// `position`, within the ranges to decode.
void feed_channel(channel_state& channel, const float* clean, std::size_t count, std::int64_t position,
                  double rate, attempt_kind attempt) {
    const bool other_rate = attempt == attempt_kind::other_rate;
    std::size_t i = 0;
    while (i < count) {
        const std::int64_t at = position + static_cast<std::int64_t>(i);
        if (channel.decoding) {
            const decode_range& range = channel.ranges[channel.next];
            const auto until = static_cast<std::size_t>(std::min<std::int64_t>(
                static_cast<std::int64_t>(count), range.until - position));
            if (until > i) {
                decode_piece(channel, clean + i, until - i);
                i = until;
            }
            if (position + static_cast<std::int64_t>(i) >= range.until && !runs_on(channel, rate))
                end_range(channel, attempt);
            continue;
        }
        // The next range to decode: in a pass at the other rate, only
        // those that gave no good block; by every pass, those whose blocks
        // were not whole.
        while (channel.next < channel.ranges.size() && !wanted(channel.results[channel.next], attempt))
            ++channel.next;
        if (channel.next >= channel.ranges.size())
            return;
        const decode_range& range = channel.ranges[channel.next];
        if (at >= range.from) {
            // A retry leaves the range's rate as the search found it: it is
            // what is told where neither rate gives a good block.
            channel.baud = other_rate ? (range.baud == 1200 ? 300 : 1200) : range.baud;
            start_decoding(channel, rate, channel.baud, range.speed,
                           attempt == attempt_kind::amplitudes ? amplitude_passes : passes);
            channel.origin = at;
            channel.decoding = true;
            continue;
        }
        i = static_cast<std::size_t>(std::min<std::int64_t>(static_cast<std::int64_t>(count), range.from - position));
    }
}

// Where the samples come from: a sound file, or samples in memory (one
// channel).
struct sample_source {
    sound_file* sound = nullptr;
    const float* memory = nullptr;
    std::size_t count = 0;
    std::size_t at = 0;
    int channels = 1;
    double rate = 0;
};

// Reads the next piece: its frames, 0 at the end; -1, with `why`, where the
// read fails.
std::int64_t read_frames(sample_source& source, float* piece, std::int64_t frames, const char*& why) {
    if (source.sound != nullptr) {
        const std::int64_t got = read_sound(*source.sound, piece, frames);
        if (got < 0)
            why = source.sound->why;
        return got;
    }
    const std::size_t got = std::min(static_cast<std::size_t>(frames), source.count - source.at);
    if (got > 0)
        std::memcpy(piece, source.memory + source.at, got * sizeof(float));
    source.at += got;
    return static_cast<std::int64_t>(got);
}

bool rewind_source(sample_source& source, const char*& why) {
    if (source.sound == nullptr) {
        source.at = 0;
        return true;
    }
    if (!rewind_sound(*source.sound)) {
        why = "it cannot be read again from its start";
        return false;
    }
    return true;
}

decoded_tape tape_of(channel_state& channel, int index, int channels, double rate) {
    decoded_tape tape;
    tape.channel = index;
    tape.channels = channels;
    tape.rate = static_cast<int>(rate);
    tape.refused = channel.refused_total;
    // The rate and speed told are those of the stretch that gave the most
    // good blocks, or else the longest.
    const stretch_result* told = nullptr;
    for (const stretch_result& result : channel.results) {
        if (told == nullptr || result.good > told->good)
            told = &result;
        tape.good += result.good;
        for (const heard_block& block : result.blocks)
            tape.blocks.push_back(block);
    }
    const tape_speed longest = speed_found(channel.finder);
    tape.baud = told != nullptr && told->good > 0 ? told->baud : longest.baud;
    tape.speed = told != nullptr && told->good > 0 ? told->speed : longest.speed;
    return tape;
}

bool better_tape(const decoded_tape& a, const decoded_tape& b) {
    if (a.good != b.good)
        return a.good > b.good;
    return a.blocks.size() > b.blocks.size();
}

bool same_block(const heard_block& a, const heard_block& b) {
    return a.number == b.number && a.address == b.address && a.length == b.length;
}

// A channel other than the one kept may hold blocks it lacks, or a good
// copy where it heard only a bad one: those are taken in, after its own.
void merge_channel(decoded_tape& tape, const decoded_tape& other) {
    const std::size_t own = tape.blocks.size();
    for (const heard_block& block : other.blocks) {
        if (!block.good)
            continue;
        bool known = false;
        for (std::size_t i = 0; i < own && !known; ++i) {
            heard_block& mine = tape.blocks[i];
            if (!same_block(mine, block))
                continue;
            known = mine.good;
            if (!mine.good) {
                mine = block;
                ++tape.good;
                known = true;
            }
        }
        for (std::size_t i = own; i < tape.blocks.size() && !known; ++i)
            known = same_block(tape.blocks[i], block) && tape.blocks[i].good;
        if (!known) {
            tape.blocks.push_back(block);
            ++tape.good;
        }
    }
}

// A fingerprint of samples (FNV-1a over their bits, as cleaned: the same
// samples clean alike), carried on from `print`.
std::uint64_t fingerprint(std::uint64_t print, const float* samples, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        std::uint32_t bits = 0;
        std::memcpy(&bits, &samples[i], sizeof bits);
        print = (print ^ bits) * 1099511628211u;
    }
    return print;
}

// The whole decoding: a first pass over the sound finds, on every channel
// at once, the stretches of tone; then the channels that have some are
// decoded, a group at a time, each stretch at its own rate and speed, and
// those stretches that gave no good block again at the other rate.
bool decode_source(sample_source& source, decoded_tape& tape, const char*& why) {
    const int channels = source.channels;
    const double rate = source.rate;
    const std::int64_t frames = std::max<std::int64_t>(1, std::min<std::int64_t>(piece_frames, piece_samples / channels));
    std::vector<float> piece(static_cast<std::size_t>(frames * channels));
    tape = decoded_tape{};
    tape.channels = channels;
    if (!load_math_library(why))
        return false;

    // The stretches of each channel, all in one pass. A channel's finder
    // is small; its decoder is not, and is made only for a group.
    std::vector<std::vector<decode_range>> ranges(static_cast<std::size_t>(channels));
    std::vector<std::uint64_t> prints;  // of each channel's samples
    {
        std::vector<tape_speed_finder> finders(static_cast<std::size_t>(channels));
        for (auto& finder : finders)
            reset_speed_finder(finder, rate);
        std::vector<front_end> fronts(static_cast<std::size_t>(channels));
        for (auto& front : fronts)
            reset_front_end(front, rate);
        if (!rewind_source(source, why))
            return false;
        std::vector<float> clean(static_cast<std::size_t>(frames));
        const auto stride = static_cast<std::size_t>(channels);
        prints.assign(static_cast<std::size_t>(channels), 14695981039346656037u);
        for (;;) {
            const std::int64_t got = read_frames(source, piece.data(), frames, why);
            if (got < 0)
                return false;
            if (got == 0)
                break;
            for (std::size_t c = 0; c < finders.size(); ++c) {
                clean_samples(fronts[c], piece.data() + c, static_cast<std::size_t>(got), stride, clean.data());
                find_speed_in(finders[c], clean.data(), static_cast<std::size_t>(got));
                if (channels > 1)
                    prints[c] = fingerprint(prints[c], clean.data(), static_cast<std::size_t>(got));
            }
        }
        for (std::size_t c = 0; c < finders.size(); ++c) {
            end_speed_search(finders[c]);
            ranges[c] = ranges_of(finders[c].stretches, rate);
        }
    }

    // A channel that holds the same samples as one before it (a mono
    // capture stored as stereo, or as many channels) would give the same
    // blocks: it is not decoded again.
    std::vector<int> heard;
    for (int c = 0; c < channels; ++c) {
        const auto at = static_cast<std::size_t>(c);
        bool again = false;
        for (const int before : heard)
            again = again || prints[static_cast<std::size_t>(before)] == prints[at];
        if (!ranges[at].empty() && !again)
            heard.push_back(c);
    }
    if (heard.empty()) {
        why = "no tape tone is heard in it";
        return false;
    }

    std::vector<decoded_tape> tapes;
    for (std::size_t group = 0; group < heard.size(); group += channels_at_once) {
        const std::size_t in_group = std::min<std::size_t>(channels_at_once, heard.size() - group);
        std::vector<std::unique_ptr<channel_state>> state;
        for (std::size_t g = 0; g < in_group; ++g) {
            state.push_back(std::make_unique<channel_state>());
            channel_state& channel = *state.back();
            const int c = heard[group + g];
            reset_speed_finder(channel.finder, rate);
            channel.ranges = ranges[static_cast<std::size_t>(c)];
            channel.results.assign(channel.ranges.size(), stretch_result{});
        }
        // Each channel of the group as a source of its own: pieces of the
        // channel's samples, cleaned.
        for (const attempt_kind attempt :
             {attempt_kind::amplitudes, attempt_kind::every_pass, attempt_kind::other_rate}) {
            bool any = false;
            for (auto& channel : state) {
                channel->next = 0;
                channel->decoding = false;
                for (const stretch_result& result : channel->results)
                    any = any || wanted(result, attempt);
            }
            if (!any)
                continue;
            // Every pass decodes a stretch as if the amplitudes' had not: a
            // stretch it runs on past the next's start is its own call.
            if (attempt == attempt_kind::every_pass)
                for (std::size_t g = 0; g < in_group; ++g)
                    state[g]->ranges = ranges[static_cast<std::size_t>(heard[group + g])];
            if (!rewind_source(source, why))
                return false;
            for (auto& channel : state)
                reset_front_end(channel->front, rate);
            std::vector<float> clean(static_cast<std::size_t>(frames));
            const auto stride = static_cast<std::size_t>(channels);
            for (std::int64_t position = 0;;) {
                const std::int64_t got = read_frames(source, piece.data(), frames, why);
                if (got < 0)
                    return false;
                if (got == 0)
                    break;
                for (std::size_t g = 0; g < in_group; ++g) {
                    channel_state& channel = *state[g];
                    clean_samples(channel.front, piece.data() + heard[group + g], static_cast<std::size_t>(got),
                                  stride, clean.data());
                    // The cleaned samples are late by the front end's half
                    // cycle: each is placed where its sample came in.
                    const auto late = static_cast<std::int64_t>(front_end_late(channel.front));
                    const std::int64_t skip = std::min(got, std::max<std::int64_t>(0, late - position));
                    feed_channel(channel, clean.data() + skip, static_cast<std::size_t>(got - skip),
                                 position + skip - late, rate, attempt);
                }
                position += got;
            }
            // A range that runs past the sound's end ends with it.
            for (auto& channel : state)
                if (channel->decoding)
                    end_range(*channel, attempt);
        }
        for (std::size_t g = 0; g < in_group; ++g) {
            // The finder of the first pass is gone: the speed told where no
            // stretch gave a block is that of the first stretch.
            channel_state& channel = *state[g];
            decoded_tape found = tape_of(channel, heard[group + g], channels, rate);
            if (found.good == 0 && !channel.ranges.empty()) {
                found.baud = channel.ranges[0].baud;
                found.speed = channel.ranges[0].speed;
            }
            tapes.push_back(std::move(found));
        }
    }
    std::size_t best = 0;
    for (std::size_t i = 1; i < tapes.size(); ++i)
        if (better_tape(tapes[i], tapes[best]))
            best = i;
    tape = std::move(tapes[best]);
    for (std::size_t i = 0; i < tapes.size(); ++i)
        if (i != best)
            merge_channel(tape, tapes[i]);
    if (tape.blocks.empty()) {
        why = tape.refused > 0 ? "no block heard in it could be trusted" : "no block of the monitor's is heard in it";
        return false;
    }
    return true;
}

}  // namespace

void decode_samples(const float* samples, std::size_t count, int rate, decoded_tape& tape) {
    sample_source source;
    source.memory = samples;
    source.count = count;
    source.rate = rate;
    const char* why = "";
    if (!decode_source(source, tape, why) && tape.channels == 0)
        tape.channels = 1;
}

bool decode_sound(sound_file& sound, decoded_tape& tape, const char*& why) {
    sample_source source;
    source.sound = &sound;
    source.channels = sound.channels;
    source.rate = sound.rate;
    return decode_source(source, tape, why);
}
