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
        if (setting.share) {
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
    mark_alone.mark = 1;
    space_alone.space = 1;
    framer.clean_space = std::max(0.05f, decision(setting, space_alone));
    framer.clean_mark = std::max(0.05f, -decision(setting, mark_alone));
    for (int l = 0; l < bit_framer::lengths; ++l)
        for (int p = 0; p < bit_framer::phases; ++p) {
            const double length = framer.bit * length_of[l];
            const double phase = 0.1 * (p - bit_framer::phases / 2);
            for (int k = 0; k < frame_bits; ++k) {
                const auto middle = static_cast<std::int32_t>((k + 0.5 + phase) * length + 0.5);
                framer.middles[l][p][k] = std::max(0, middle);
                framer.reach = std::max(framer.reach, middle + 2);
            }
            framer.ends[l][p] = static_cast<std::int32_t>((frame_bits - 0.5 + phase) * length);
        }
}

bool frame_next_byte(bit_framer& framer, const tone_detector& tones, framed_byte& byte) {
    decide_new_ticks(framer, tones);
    const std::int64_t reach = framer.reach;
    const std::int64_t known = tones_known(tones);
    const std::int64_t start_bit = static_cast<std::int64_t>(0.3 * framer.bit + 0.5);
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
    byte.value = value;
    byte.framed = best_framed;
    byte.margin = best_margin;
    float decisive = best_framed ? 1.0f : 0.0f;
    for (int k = 0; k < frame_bits && best_framed; ++k) {
        const float b = decided[best[k]];
        decisive = std::min(decisive, b > 0 ? b / framer.clean_space : -b / framer.clean_mark);
    }
    byte.decisive = std::max(0.0f, decisive);
    byte.at = at * framer.hop;
    byte.after_gap = static_cast<double>(at - framer.last_end) > 20.0 * framer.bit;
    // The next start bit is looked for from the middle of the stop bit,
    // and never from the same edge, however short a bit is.
    framer.next = at + std::max<std::int32_t>(1, best_end);
    framer.last_end = framer.next;
    return true;
}
