#include "audio/front_end.hpp"

#include <algorithm>
#include <cmath>

void reset_front_end(front_end& front, double rate) {
    front = front_end{};
    front.length = std::max<std::size_t>(2, static_cast<std::size_t>(std::lround(rate / 1200.0)));
    front.half = front.length / 2;
    front.ring.assign(front.length, 0.0f);
}

void clean_samples(front_end& front, const float* samples, std::size_t count, std::size_t stride, float* out) {
    const std::size_t length = front.length, half = front.half;
    const double scale = 1.0 / static_cast<double>(length);
    float* const ring = front.ring.data();
    std::size_t at = front.at;
    double sum = front.sum;
    for (std::size_t i = 0; i < count; ++i) {
        const float x = samples[i * stride];
        sum += static_cast<double>(x) - static_cast<double>(ring[at]);
        ring[at] = x;
        if (++at == length) {
            at = 0;
            // Made again once a cycle, so that rounding does not build up.
            sum = 0;
            for (std::size_t k = 0; k < length; ++k)
                sum += static_cast<double>(ring[k]);
        }
        // The sample at the window's middle: `half` before the newest.
        const std::size_t middle = at >= half + 1 ? at - half - 1 : at + length - half - 1;
        out[i] = static_cast<float>(static_cast<double>(ring[middle]) - sum * scale);
    }
    front.at = at;
    front.sum = sum;
}
