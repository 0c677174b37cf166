#include "bit_framer.hpp"

#include <cmath>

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

// The decisions at `count` ticks from `from`, all of them known.
void decide_span(const frame_setting& setting, const tone_detector& tones, std::int64_t from, std::int64_t count,
                 float* out) {
    const tone_values* const ring = tones.ring.data();
    if (setting.share) {
        for (std::int64_t i = 0; i < count; ++i) {
            const tone_values& t = ring[(from + i) & tone_detector::ring_mask];
            out[i] = t.space / (t.space + t.mark + 1e-6f) - setting.threshold;
        }
        return;
    }
    const float w = setting.mark_weight, rest = (1.0f - setting.mark_weight) * setting.threshold;
    for (std::int64_t i = 0; i < count; ++i) {
        const tone_values& t = ring[(from + i) & tone_detector::ring_mask];
        out[i] = t.space - (w * t.mark + rest);
    }
}

}  // namespace

void reset_bit_framer(bit_framer& framer, const frame_setting& setting, double bit, const tone_detector& tones) {
    framer = bit_framer{};
    framer.setting = setting;
    framer.hop = tones.hop;
    framer.bit = bit / static_cast<double>(tones.hop);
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
    const std::int64_t reach = framer.reach;
    const std::int64_t known = tones_known(tones);
    const std::int64_t start_bit = static_cast<std::int64_t>(0.3 * framer.bit + 0.5);
    std::int64_t at = framer.next;
    float before = decision(framer.setting, tones_at(tones, at - 1));
    for (; at + reach < known; ++at) {
        const float now = decision(framer.setting, tones_at(tones, at));
        const bool edge = before <= 0 && now > 0;
        before = now;
        // A start bit lasts: a moment of the 0's tone is not one.
        if (edge && decision(framer.setting, tones_at(tones, at + start_bit)) > 0)
            break;
    }
    if (at + reach >= known) {
        framer.next = at;
        return false;
    }

    // The decisions over the frame's reach, each tick once.
    constexpr std::int64_t most_reach = 2048;
    float decided[most_reach];
    decide_span(framer.setting, tones, at, std::min<std::int64_t>(reach, most_reach), decided);

    float best_score = -1;
    bool best_framed = false;
    std::int32_t best_end = 0;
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
                std::uint8_t value = 0;
                for (int k = 1; k <= 8; ++k)
                    if (bits[k] <= 0)
                        value = static_cast<std::uint8_t>(value | (1u << (k - 1)));
                byte.value = value;
                byte.framed = framed;
                byte.margin = framed ? margin : 0.0f;
                best_end = framer.ends[l][p];
            }
        }
        // A clean frame at the tape's own bit length needs no other.
        if (l == 0 && best_framed && byte.margin > 0.2f)
            break;
    }
    byte.at = at * framer.hop;
    byte.after_gap = static_cast<double>(at - framer.last_end) > 20.0 * framer.bit;
    // The next start bit is looked for from the middle of the stop bit.
    framer.next = at + best_end;
    framer.last_end = framer.next;
    return true;
}
