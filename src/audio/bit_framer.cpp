#include "bit_framer.hpp"

#include <cmath>

namespace {

// Bits a frame holds, start and stop bits with the 8 between.
constexpr int frame_bits = 10;

inline float decision(const frame_setting& setting, const tone_values& tones) {
    if (setting.share)
        return tones.space / (tones.space + tones.mark + 1e-6f) - setting.threshold;
    return tones.space - (setting.mark_weight * tones.mark + (1.0f - setting.mark_weight) * setting.threshold);
}

}  // namespace

void reset_bit_framer(bit_framer& framer, const frame_setting& setting, double bit, const tone_detector& tones) {
    framer = bit_framer{};
    framer.setting = setting;
    framer.hop = tones.hop;
    framer.bit = bit / static_cast<double>(tones.hop);
}

bool frame_next_byte(bit_framer& framer, const tone_detector& tones, framed_byte& byte) {
    // A frame reaches 10.4 bits past its edge, at bits 3 % long.
    const std::int64_t reach = static_cast<std::int64_t>(std::ceil(framer.bit * 11.0)) + 2;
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
    constexpr std::int64_t most_reach = 1024;
    float decided[most_reach];
    const std::int64_t span = std::min(reach, most_reach);
    for (std::int64_t i = 0; i < span; ++i)
        decided[i] = decision(framer.setting, tones_at(tones, at + i));
    auto decision_at = [&](double offset) {
        const auto i = static_cast<std::int64_t>(offset + 0.5);
        return i >= 0 && i < span ? decided[i] : 0.0f;
    };

    static constexpr double lengths[] = {1.0, 0.97, 1.03};
    float best_score = -1;
    bool best_framed = false;
    double best_end = 0;
    for (const double length : lengths) {
        const double bit = framer.bit * length;
        for (int step = -4; step <= 4; ++step) {
            const double phase = 0.1 * step;
            float bits[frame_bits];
            for (int k = 0; k < frame_bits; ++k)
                bits[k] = decision_at((k + 0.5 + phase) * bit);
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
                best_end = (frame_bits - 0.5 + phase) * bit;
            }
        }
        // A clean frame at the tape's own bit length needs no other.
        if (best_framed && length == 1.0 && byte.margin > 0.2f)
            break;
    }
    byte.at = at * framer.hop;
    byte.after_gap = static_cast<double>(at - framer.last_end) > 20.0 * framer.bit;
    // The next start bit is looked for from the middle of the stop bit.
    framer.next = at + static_cast<std::int64_t>(best_end);
    framer.last_end = framer.next;
    return true;
}
