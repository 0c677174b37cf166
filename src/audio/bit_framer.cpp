#include "audio/bit_framer.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <xmmintrin.h>
#endif

namespace {

// Bits a frame holds, start and stop bits with the 8 between.
constexpr int frame_bits = 10;

// The bit lengths tried, the tape's own first, and the phases: a tenth of
// a bit apart, within 0.4 bit of the edge.
constexpr double length_of[bit_framer::lengths] = {1.0, 0.97, 1.03};

inline float decision(const frame_setting& setting, const tone_values& tones) {
    if (setting.locked)
        return tones.space_locked - tones.mark_locked;
    if (setting.share)
        return tones.space / (tones.space + tones.mark + 1e-6f) - setting.threshold;
    return tones.space - (setting.mark_weight * tones.mark + (1.0f - setting.mark_weight) * setting.threshold);
}

// Decides the ticks that came in since the last call. The rings are read
// and written a stretch at a time, where neither wraps, so that the loop
// runs over plain arrays.
void decide_new_ticks(bit_framer& framer, const tone_detector& tones) {
    const frame_setting& setting = framer.setting;
    const std::int64_t known = tones_known(tones);
    // A tick the rings no longer hold is not decided again.
    std::int64_t from = std::max(framer.decided_until, known - bit_framer::decided_size);
    while (from < known) {
        const std::int64_t tone_slot = from & tone_detector::ring_mask;
        const std::int64_t slot = from & bit_framer::decided_mask;
        const std::int64_t count = std::min(
            {known - from, tone_detector::ring_size - tone_slot, bit_framer::decided_size - slot});
        const tone_values* const in = tones.ring.data() + tone_slot;
        float* const out = framer.decided.data() + slot;
        if (setting.locked) {
            for (std::int64_t i = 0; i < count; ++i)
                out[i] = in[i].space_locked - in[i].mark_locked;
        } else if (setting.share) {
            const float threshold = setting.threshold;
            for (std::int64_t i = 0; i < count; ++i)
                out[i] = in[i].space / (in[i].space + in[i].mark + 1e-6f) - threshold;
        } else {
            const float w = setting.mark_weight, rest = (1.0f - setting.mark_weight) * setting.threshold;
            for (std::int64_t i = 0; i < count; ++i)
                out[i] = in[i].space - (w * in[i].mark + rest);
        }
        from += count;
    }
    framer.decided_until = known;
}

// The decision at tick `at`: one known, or before the first.
inline float decided_at(const bit_framer& framer, std::int64_t at) {
    return at < 0 ? framer.before_sound : framer.decided[static_cast<std::size_t>(at & bit_framer::decided_mask)];
}

// The first tick in [at, until) whose decision is above 0 where the tick
// before it was at or below 0 (a rise into the 0's tone), or `until`.
std::int64_t next_rise(const bit_framer& framer, std::int64_t at, std::int64_t until) {
    const float* const decided = framer.decided.data();
    while (at < until) {
        const std::int64_t slot = at & bit_framer::decided_mask;
        // The tick before the first of the ring, or of the sound, is
        // elsewhere: that one is looked at alone.
        if (slot == 0) {
            if (decided_at(framer, at - 1) <= 0 && decided[0] > 0)
                return at;
            ++at;
            continue;
        }
        const std::int64_t count = std::min(until - at, bit_framer::decided_size - slot);
        const float* const now = decided + slot;
        std::int64_t i = 0;
#if defined(__SSE2__)
        const __m128 zero = _mm_setzero_ps();
        for (; i + 4 <= count; i += 4) {
            const __m128 rises = _mm_and_ps(_mm_cmple_ps(_mm_loadu_ps(now + i - 1), zero),
                                            _mm_cmpgt_ps(_mm_loadu_ps(now + i), zero));
            const int found = _mm_movemask_ps(rises);
            if (found != 0)
                return at + i + __builtin_ctz(static_cast<unsigned>(found));
        }
#endif
        for (; i < count; ++i)
            if (now[i - 1] <= 0 && now[i] > 0)
                return at + i;
        at += count;
    }
    return until;
}

// How far from the tape's average the length followed may go: wow of 5 %
// RMS, at its peaks.
constexpr double least_followed = 0.85, most_followed = 1.15;

// How near the time between two start bits' edges must be to 10 bits of
// the length followed (11 with two stop bits) to say a length: wow moves
// it by far less from one byte to the next, an edge that noise made or
// moved is mostly farther.
constexpr double edges_agree = 0.06;

// The share of the way to the length an edge says that the length followed
// goes: enough to keep up with wow from byte to byte, not so much that one
// edge moved by noise throws it far.
constexpr double follow_gain = 0.5;

// Bytes in a row whose edges say no length near the one followed, after
// which the tape's average is taken again: a length followed that went
// astray would turn every edge away.
constexpr int most_unfollowed = 8;

// How far the length followed moves before the ways are made again.
constexpr double ways_moved = 0.005;

// How many bits lie from one start bit's edge to the next is told by
// that time at the tape's average length, over many bytes (a leader's
// alone are 256): 10, 11 with two stop bits, and more where an encoder
// leaves the line idle between bytes for part of a bit or more. Wow of
// 3 % RMS makes 10 bits sound as long as 11 for a while, not over a few
// seconds. Each time is taken in by this share, the first ones as a plain
// mean; until so many are in, the average length holds. The times go up
// to 12.5 bits, so that a gap of 1.5 bits after one stop bit is told
// whole, not its shorter half.
constexpr double stop_bits_share = 1.0 / 1024;
constexpr int stop_bits_told = 16;
// Under wow the mean sits up to 0.3 bit off a whole count: within 0.35
// of one, bytes are taken to come back to back. Farther, the mean itself
// is the count, once it is over so many bytes that wow is averaged out.
constexpr double whole_count_near = 0.35;
constexpr int gaps_told = 256;

void make_ways(bit_framer& framer, double bit) {
    framer.ways_length = bit;
    for (int l = 0; l < bit_framer::lengths; ++l)
        for (int p = 0; p < bit_framer::phases; ++p) {
            const double length = bit * length_of[l];
            const double phase = 0.1 * (p - bit_framer::phases / 2);
            // Each middle a bit on from the last, rounded (none is
            // negative: the earliest phase is 0.4 bit back of the first
            // middle).
            double middle = (0.5 + phase) * length + 0.5;
            for (int k = 0; k < frame_bits; ++k, middle += length)
                framer.middles[l][p][k] = static_cast<std::int32_t>(middle);
            framer.ends[l][p] = static_cast<std::int32_t>((frame_bits - 0.5 + phase) * length);
        }
}

// The length followed, told of a start bit's edge at tick `at`.
void follow_length(bit_framer& framer, std::int64_t at) {
    const std::int64_t last = framer.last_edge;
    if (last < 0)
        return;
    const double apart = static_cast<double>(at - last);
    const double at_average = apart / framer.bit;
    if (at_average > 9.3 && at_average < 12.5) {
        ++framer.byte_times;
        framer.byte_bits += (at_average - framer.byte_bits) /
                            std::min(static_cast<double>(framer.byte_times), 1.0 / stop_bits_share);
    }
    // Until the bytes have told, the average length holds: a length
    // followed at the wrong count of stop bits would be 10 % off, and
    // bytes framed at it would frame on (the second stop bit taken for the
    // first) and be wrong.
    if (framer.byte_times < stop_bits_told)
        return;
    const double whole = static_cast<double>(static_cast<long>(framer.byte_bits + 0.5));
    double bits = whole;
    if (std::fabs(framer.byte_bits - whole) >= whole_count_near) {
        if (framer.byte_times < gaps_told)
            return;
        bits = framer.byte_bits;
    }
    if (std::fabs(apart / framer.followed / bits - 1.0) >= edges_agree) {
        if (++framer.unfollowed > most_unfollowed) {
            framer.followed = framer.bit;
            framer.unfollowed = 0;
        }
        return;
    }
    framer.unfollowed = 0;
    const double said = static_cast<double>(at - last) / bits;
    framer.followed += follow_gain * (said - framer.followed);
    framer.followed = std::min(std::max(framer.followed, least_followed * framer.bit), most_followed * framer.bit);
}

}  // namespace

void reset_bit_framer(bit_framer& framer, const frame_setting& setting, double bit, const tone_detector& tones) {
    framer = bit_framer{};
    framer.setting = setting;
    framer.hop = tones.hop;
    framer.bit = bit / static_cast<double>(tones.hop);
    framer.decided.assign(static_cast<std::size_t>(bit_framer::decided_size), 0.0f);
    framer.before_sound = decision(setting, tone_values{});
    // A clean 1 has the 1's tone alone, a clean 0 the 0's tone alone, each
    // at about its running peak. A threshold off the middle gives one
    // side a larger margin than the other: each side is measured by its
    // own, so that a bit halfway between the tones is never decisive.
    tone_values mark_alone, space_alone;
    mark_alone.mark = mark_alone.mark_locked = 1;
    space_alone.space = space_alone.space_locked = 1;
    framer.clean_space = std::max(0.05f, decision(setting, space_alone));
    framer.clean_mark = std::max(0.05f, -decision(setting, mark_alone));
    framer.followed = framer.bit;
    make_ways(framer, framer.bit);
    // The longest way at the longest length followed.
    framer.reach = static_cast<std::int32_t>((frame_bits + 0.5) * framer.bit * most_followed * length_of[2]) + 3;
}

bool frame_next_byte(bit_framer& framer, const tone_detector& tones, framed_byte& byte) {
    decide_new_ticks(framer, tones);
    const std::int64_t reach = framer.reach;
    const std::int64_t known = tones_known(tones);
    const std::int64_t start_bit = static_cast<std::int64_t>(0.3 * framer.followed + 0.5);
    std::int64_t at = framer.next;
    for (const std::int64_t last = known - reach; at < last; ++at) {
        at = next_rise(framer, at, last);
        // A start bit lasts: a moment of the 0's tone is not one.
        if (at == last || decided_at(framer, at + start_bit) > 0)
            break;
    }
    if (at + reach >= known) {
        framer.next = at;
        return false;
    }
    // The edge says a length only where this byte frames at it, as the
    // last did: an edge that noise made, or the rise of a 0 within a byte
    // taken for a start bit, would draw the length after it.
    const double followed_before = framer.followed;
    const int unfollowed_before = framer.unfollowed;
    const double byte_bits_before = framer.byte_bits;
    const std::int64_t byte_times_before = framer.byte_times;
    follow_length(framer, at);
    // Where the detector tells the tones' own speed (at 300 baud from the
    // turn of its sums, at 1200 from the cycles' periods), that says the
    // length as the tape runs in this very byte: from one byte's edges to
    // the next, the length is a byte or two behind wow that swings the
    // speed by several per cent within as long, and flutter within a byte.
    const float heard_speed = speed_at(tones, at + static_cast<std::int64_t>(4.5 * framer.bit));
    if (heard_speed > 0) {
        const double said = framer.bit / static_cast<double>(heard_speed);
        framer.followed = std::min(std::max(said, least_followed * framer.bit), most_followed * framer.bit);
    }
    // The ways made again only where the length moved by more than a
    // sixth of the search's steps (3 %): under a tick at the last bit's
    // middle. Made every byte, they would cost a sixth of the decoding.
    if (std::fabs(framer.followed - framer.ways_length) > ways_moved * framer.bit)
        make_ways(framer, framer.followed);

    // The decisions over the frame's reach, in one plain array.
    constexpr std::int64_t most_reach = 2048;
    float decided[most_reach];
    const std::int64_t span = std::min<std::int64_t>(reach, most_reach);
    const std::int64_t start = at & bit_framer::decided_mask;
    const std::int64_t first = std::min(span, bit_framer::decided_size - start);
    std::memcpy(decided, framer.decided.data() + start, static_cast<std::size_t>(first) * sizeof(float));
    std::memcpy(decided + first, framer.decided.data(), static_cast<std::size_t>(span - first) * sizeof(float));

    // Where no way frames it at all (decisions that are no number), the
    // byte is read at the tape's own length and phase: the search goes on
    // a byte later, never from the same edge again.
    float best_score = -1, best_margin = 0;
    bool best_framed = false;
    const std::int32_t* best = framer.middles[0][bit_framer::phases / 2];
    std::int32_t best_end = framer.ends[0][bit_framer::phases / 2];
    for (int l = 0; l < bit_framer::lengths; ++l) {
        for (int p = 0; p < bit_framer::phases; ++p) {
            const std::int32_t* const middle = framer.middles[l][p];
            float bits[frame_bits];
            for (int k = 0; k < frame_bits; ++k)
                bits[k] = decided[middle[k]];
            const bool framed = bits[0] > 0 && bits[frame_bits - 1] <= 0;
            float score = 0, margin = 1e9f;
            for (float b : bits) {
                score += std::fabs(b);
                margin = std::min(margin, std::fabs(b));
            }
            // A frame that holds beats any that does not.
            if ((framed && !best_framed) || (framed == best_framed && score > best_score)) {
                best_score = score;
                best_framed = framed;
                best_margin = framed ? margin : 0.0f;
                best = middle;
                best_end = framer.ends[l][p];
            }
        }
        // A clean frame at the tape's own bit length needs no other.
        if (l == 0 && best_framed && best_margin > 0.2f)
            break;
    }
    std::uint8_t value = 0;
    for (int k = 1; k <= 8; ++k)
        if (decided[best[k]] <= 0)
            value = static_cast<std::uint8_t>(value | (1u << (k - 1)));
    float decisive = best_framed ? 1.0f : 0.0f;
    for (int k = 0; k < frame_bits && best_framed; ++k) {
        const float b = decided[best[k]];
        decisive = std::min(decisive, b > 0 ? b / framer.clean_space : -b / framer.clean_mark);
    }
    if (best_framed) {
        framer.last_edge = at;
    } else {
        framer.last_edge = -1;
        framer.followed = followed_before;
        framer.byte_bits = byte_bits_before;
        framer.byte_times = byte_times_before;
        // Bytes that do not frame at the length followed say it went
        // astray as much as edges that say no length near it.
        framer.unfollowed = unfollowed_before + 1;
        if (framer.unfollowed > most_unfollowed) {
            framer.followed = framer.bit;
            framer.unfollowed = 0;
        }
    }
    byte.value = value;
    byte.framed = best_framed;
    byte.margin = best_margin;
    byte.decisive = std::max(0.0f, decisive);
    byte.at = at * framer.hop;
    byte.after_gap = static_cast<double>(at - framer.last_end) > 20.0 * framer.followed;
    // The next start bit is looked for from the middle of the stop bit,
    // and never from the same edge, however short a bit is.
    framer.next = at + std::max<std::int32_t>(1, best_end);
    framer.last_end = framer.next;
    return true;
}
