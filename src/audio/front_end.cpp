#include "audio/front_end.hpp"

#include "files/math_library.hpp"

#include <algorithm>
#include <cmath>

#if defined(__SSE2__)
#include <xmmintrin.h>
#endif

void reset_running_mean(running_mean& mean, std::size_t length, std::size_t late) {
    mean = running_mean{};
    mean.length = std::max<std::size_t>(1, length);
    mean.late = std::min(late, mean.length - 1);
    mean.scale = 1.0f / static_cast<float>(mean.length);
    mean.held = mean.length + 3;
    mean.buffer.assign(mean.held, 0.0f);
}

namespace {

// The buffer grown to hold the piece, and the piece's samples put in it
// after those kept; the samples and the buffer's whole length.
std::size_t take_in(running_mean& mean, const float* samples, std::size_t count, std::size_t stride) {
    const std::size_t held = mean.held;
    const std::size_t total = held + count;
    if (mean.buffer.size() < total) {
        mean.buffer.resize(total);
        mean.fours.resize(total);
        mean.sums.resize(total);
    }
    float* const x = mean.buffer.data() + held;
    std::size_t i = 0;
#if defined(__SSE2__)
    // (A library's copy is no faster for a piece, and a profiler counts
    // its string moves byte by byte.)
    if (stride == 1)
        for (; i + 4 <= count; i += 4)
            _mm_storeu_ps(x + i, _mm_loadu_ps(samples + i));
#endif
    for (; i < count; ++i)
        x[i] = samples[i * stride];
    return total;
}

// The first four sums, made whole, each from `length` samples: the buffer
// starts with length + 3 samples, so that the first sum taken, at `held`,
// reaches back to 3.
void first_sums(running_mean& mean, std::size_t total) {
    const float* const x = mean.buffer.data();
    float* const sum = mean.sums.data();
    for (std::size_t j = mean.held; j < mean.held + 4 && j < total; ++j) {
        float whole = 0;
        for (std::size_t k = j + 1 - mean.length; k <= j; ++k)
            whole += x[k];
        sum[j] = whole;
    }
}

// The means of the buffer's samples from `from` on (the fours and sums
// before it made), and out.
void plain_means(running_mean& mean, std::size_t from, std::size_t total, float* out, bool less) {
    const std::size_t held = mean.held, length = mean.length;
    const float* const x = mean.buffer.data();
    float* const four = mean.fours.data();
    float* const sum = mean.sums.data();
    for (std::size_t j = from; j < total; ++j) {
        four[j] = (x[j] + x[j - 1]) + (x[j - 2] + x[j - 3]);
        if (j >= held + 4)
            sum[j] = sum[j - 4] + (four[j] - four[j - length]);
        const float mean_here = sum[j] * mean.scale;
        if (j >= held)
            out[j - held] = less ? x[j - mean.late] - mean_here : mean_here;
    }
}

// The newest samples are kept for the next piece.
void keep_newest(running_mean& mean, std::size_t total) {
    float* const x = mean.buffer.data();
    std::copy(x + total - mean.held, x + total, x);
}

}  // namespace

void take_means_plain(running_mean& mean, const float* samples, std::size_t count, std::size_t stride, float* out,
                      bool less) {
    const std::size_t total = take_in(mean, samples, count, stride);
    first_sums(mean, total);
    plain_means(mean, 3, total, out, less);
    keep_newest(mean, total);
}

void take_means(running_mean& mean, const float* samples, std::size_t count, std::size_t stride, float* out,
                bool less) {
#if defined(__SSE2__)
    // Four samples a step, in one loop: each four's sum, the four running
    // sums and the means, all in the vector's lanes, by the same steps as
    // the plain ones, so that they are the same to the bit.
    const std::size_t total = take_in(mean, samples, count, stride);
    first_sums(mean, total);
    const std::size_t held = mean.held, length = mean.length, late = mean.late;
    const float* const x = mean.buffer.data();
    float* const four = mean.fours.data();
    float* const sum = mean.sums.data();
    // The fours and means up to the first sum made from the one four back.
    const std::size_t start = std::min(total, held + 4);
    plain_means(mean, 3, start, out, less);
    std::size_t j = start;
    if (j + 4 <= total) {
        const __m128 scale = _mm_set1_ps(mean.scale);
        __m128 sums = _mm_loadu_ps(sum + j - 4);
        for (; j + 4 <= total; j += 4) {
            const __m128 fours = _mm_add_ps(_mm_add_ps(_mm_loadu_ps(x + j), _mm_loadu_ps(x + j - 1)),
                                            _mm_add_ps(_mm_loadu_ps(x + j - 2), _mm_loadu_ps(x + j - 3)));
            // Stored before the four `length` back is read: under four
            // samples long, it is one of these.
            _mm_storeu_ps(four + j, fours);
            sums = _mm_add_ps(sums, _mm_sub_ps(fours, _mm_loadu_ps(four + j - length)));
            _mm_storeu_ps(sum + j, sums);
            const __m128 means = _mm_mul_ps(sums, scale);
            _mm_storeu_ps(out + j - held, less ? _mm_sub_ps(_mm_loadu_ps(x + j - late), means) : means);
        }
    }
    plain_means(mean, j, total, out, less);
    keep_newest(mean, total);
#else
    take_means_plain(mean, samples, count, stride, out, less);
#endif
}

void reset_front_end(front_end& front, double rate) {
    const auto length = std::max<std::size_t>(2, static_cast<std::size_t>(math_library().lround(rate / 1200.0)));
    reset_running_mean(front.mean, length, length / 2);
}

void clean_samples(front_end& front, const float* samples, std::size_t count, std::size_t stride, float* out) {
    take_means(front.mean, samples, count, stride, out, true);
}
