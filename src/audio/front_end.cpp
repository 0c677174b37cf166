#include "audio/front_end.hpp"

#include "files/math_library.hpp"

#include <algorithm>
#include <cmath>

void reset_running_mean(running_mean& mean, std::size_t length, std::size_t late) {
    mean = running_mean{};
    mean.length = std::max<std::size_t>(1, length);
    mean.late = std::min(late, mean.length - 1);
    mean.scale = 1.0f / static_cast<float>(mean.length);
    mean.held = mean.length + 3;
    mean.buffer.assign(mean.held, 0.0f);
}

void take_means(running_mean& mean, const float* samples, std::size_t count, std::size_t stride, float* out,
                bool less) {
    const std::size_t held = mean.held, length = mean.length;
    const std::size_t total = held + count;
    if (mean.buffer.size() < total) {
        mean.buffer.resize(total);
        mean.fours.resize(total);
        mean.sums.resize(total);
    }
    float* const x = mean.buffer.data();
    float* const four = mean.fours.data();
    float* const sum = mean.sums.data();
    for (std::size_t i = 0; i < count; ++i)
        x[held + i] = samples[i * stride];
    for (std::size_t j = 3; j < total; ++j)
        four[j] = (x[j] + x[j - 1]) + (x[j - 2] + x[j - 3]);
    // The first four sums, made whole; each later one from the one four
    // back. The buffer starts with length + 3 samples, so that the first
    // sum taken, at `held`, reaches back to 3.
    for (std::size_t j = held; j < held + 4 && j < total; ++j) {
        float whole = 0;
        for (std::size_t k = j + 1 - length; k <= j; ++k)
            whole += x[k];
        sum[j] = whole;
    }
    for (std::size_t j = held + 4; j < total; ++j)
        sum[j] = sum[j - 4] + (four[j] - four[j - length]);
    const float scale = mean.scale;
    const std::size_t late = mean.late;
    if (less) {
        for (std::size_t i = 0; i < count; ++i)
            out[i] = x[held + i - late] - sum[held + i] * scale;
    } else {
        for (std::size_t i = 0; i < count; ++i)
            out[i] = sum[held + i] * scale;
    }
    // The newest samples are kept for the next piece.
    std::copy(x + total - held, x + total, x);
}

void reset_front_end(front_end& front, double rate) {
    const auto length = std::max<std::size_t>(2, static_cast<std::size_t>(math_library().lround(rate / 1200.0)));
    reset_running_mean(front.mean, length, length / 2);
}

void clean_samples(front_end& front, const float* samples, std::size_t count, std::size_t stride, float* out) {
    take_means(front.mean, samples, count, stride, out, true);
}
