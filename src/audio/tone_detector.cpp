#include "tone_detector.hpp"

#include "setup_math.hpp"

#include <cmath>

#if defined(__SSE2__)
#include <xmmintrin.h>
#endif

namespace {

constexpr double pi = 3.14159265358979323846;

// The running sums are made again from the window every so often, so that
// rounding does not build up in them, and the tones' turns are put back on
// the unit circle.
constexpr std::int64_t resum_every = 4096;

// A tick: each tone's energy over the window, against its running peak.
inline void take_tick(float re0, float im0, float re1, float im1, float fall, float& peak0, float& peak1,
                      tone_values& out) {
    const float energy0 = re0 * re0 + im0 * im0;
    const float energy1 = re1 * re1 + im1 * im1;
    peak0 = std::max(energy0, peak0 * fall);
    peak1 = std::max(energy1, peak1 * fall);
    out.space = peak0 > 0 ? std::sqrt(energy0 / peak0) : 0.0f;
    out.mark = peak1 > 0 ? std::sqrt(energy1 / peak1) : 0.0f;
}

void resum(tone_detector& detector) {
    for (int tone = 0; tone < 2; ++tone) {
        std::complex<float> total = 0;
        for (std::int64_t i = 0; i < detector.window; ++i)
            total += detector.products[static_cast<std::size_t>(i * 2 + tone)];
        detector.sum[tone] = total;
        const std::complex<float> t = detector.turn[tone];
        detector.turn[tone] = t / std::sqrt(t.real() * t.real() + t.imag() * t.imag());
    }
}

}  // namespace

void reset_tone_detector(tone_detector& detector, double rate, int baud, double speed) {
    detector = tone_detector{};
    const double bit = rate / (baud * speed);
    detector.window = std::max<std::int64_t>(2, static_cast<std::int64_t>(bit + 0.5));
    detector.middle = detector.window / 2;
    // About 12 ticks a bit.
    detector.hop = std::max<std::int64_t>(1, static_cast<std::int64_t>(bit / 12.0));
    // The first tick is the window whose middle is sample 0.
    detector.until_tick = detector.middle + 1;
    const double tones[2] = {1200.0 * speed, 2400.0 * speed};
    for (int tone = 0; tone < 2; ++tone) {
        const double turn = -2.0 * pi * tones[tone] / rate;
        detector.step[tone] = {static_cast<float>(setup_math::cos_of(turn)), static_cast<float>(setup_math::sin_of(turn))};
        detector.turn[tone] = 1.0f;
    }
    detector.products.assign(static_cast<std::size_t>(detector.window * 2), 0.0f);
    // A peak halves in about 30 bits: a dropout or a fade is followed, a
    // run of 1s (its 1200 Hz measure near 0) is not.
    constexpr double ln_half = -0.69314718055994530942;
    detector.fall = static_cast<float>(setup_math::exp_of(ln_half / (30.0 * bit) * static_cast<double>(detector.hop)));
    // Hum and DC out, the tones kept: a first-order high pass at 300 Hz.
    detector.pass = static_cast<float>(setup_math::exp_of(-2.0 * pi * 300.0 / rate));
    detector.ring.assign(static_cast<std::size_t>(tone_detector::ring_size), tone_values{});
}

void detect_tones(tone_detector& detector, const float* samples, std::size_t count, std::size_t stride) {
    const std::int64_t window = detector.window;
    const std::int64_t hop = detector.hop;
    // Each window slot holds four floats: the sample times each tone's
    // cosine and sine.
    float* const products = reinterpret_cast<float*>(detector.products.data());
    tone_values* const ring = detector.ring.data();
    float c0 = detector.turn[0].real(), s0 = detector.turn[0].imag();
    float c1 = detector.turn[1].real(), s1 = detector.turn[1].imag();
    float re0 = detector.sum[0].real(), im0 = detector.sum[0].imag();
    float re1 = detector.sum[1].real(), im1 = detector.sum[1].imag();
    const float sc0 = detector.step[0].real(), ss0 = detector.step[0].imag();
    const float sc1 = detector.step[1].real(), ss1 = detector.step[1].imag();
    float peak0 = detector.peak[0], peak1 = detector.peak[1];
    const float fall = detector.fall, pass = detector.pass;
    float previous = detector.previous, filtered = detector.filtered;
    std::int64_t done = detector.done;
    std::int64_t until_tick = detector.until_tick;
    std::int64_t ticks = detector.ticks;
    std::int64_t slot = done % window;
    std::int64_t until_resum = resum_every - done % resum_every;
#if defined(__SSE2__)
    // Both tones at once, in the four lanes of a vector: cosine and sine of
    // each. The turn's product is the same sums and products as below, in
    // the same order, so the values are the same to the bit.
    __m128 turn = _mm_setr_ps(c0, s0, c1, s1);
    __m128 sums = _mm_setr_ps(re0, im0, re1, im1);
    const __m128 step_c = _mm_setr_ps(sc0, sc0, sc1, sc1);
    const __m128 step_s = _mm_setr_ps(-ss0, ss0, -ss1, ss1);
    for (std::size_t i = 0; i < count; ++i) {
        const float x = samples[i * stride];
        filtered = pass * (filtered + x - previous);
        previous = x;
        float* const old = products + slot * 4;
        const __m128 product = _mm_mul_ps(_mm_set1_ps(filtered), turn);
        sums = _mm_add_ps(sums, _mm_sub_ps(product, _mm_loadu_ps(old)));
        _mm_storeu_ps(old, product);
        const __m128 swapped = _mm_shuffle_ps(turn, turn, _MM_SHUFFLE(2, 3, 0, 1));
        turn = _mm_add_ps(_mm_mul_ps(turn, step_c), _mm_mul_ps(swapped, step_s));
        ++done;
        if (++slot == window)
            slot = 0;
        if (--until_tick == 0) {
            until_tick = hop;
            float lanes[4];
            _mm_storeu_ps(lanes, sums);
            take_tick(lanes[0], lanes[1], lanes[2], lanes[3], fall, peak0, peak1, ring[ticks++ & tone_detector::ring_mask]);
        }
        if (--until_resum == 0) {
            until_resum = resum_every;
            float lanes[4];
            _mm_storeu_ps(lanes, turn);
            detector.turn[0] = {lanes[0], lanes[1]};
            detector.turn[1] = {lanes[2], lanes[3]};
            resum(detector);
            turn = _mm_setr_ps(detector.turn[0].real(), detector.turn[0].imag(), detector.turn[1].real(),
                               detector.turn[1].imag());
            sums = _mm_setr_ps(detector.sum[0].real(), detector.sum[0].imag(), detector.sum[1].real(),
                               detector.sum[1].imag());
        }
    }
    float lanes[4];
    _mm_storeu_ps(lanes, turn);
    c0 = lanes[0], s0 = lanes[1], c1 = lanes[2], s1 = lanes[3];
    _mm_storeu_ps(lanes, sums);
    re0 = lanes[0], im0 = lanes[1], re1 = lanes[2], im1 = lanes[3];
#else
    for (std::size_t i = 0; i < count; ++i) {
        const float x = samples[i * stride];
        filtered = pass * (filtered + x - previous);
        previous = x;
        float* const old = products + slot * 4;
        const float p0 = filtered * c0, q0 = filtered * s0, p1 = filtered * c1, q1 = filtered * s1;
        re0 += p0 - old[0];
        im0 += q0 - old[1];
        re1 += p1 - old[2];
        im1 += q1 - old[3];
        old[0] = p0;
        old[1] = q0;
        old[2] = p1;
        old[3] = q1;
        const float nc0 = c0 * sc0 - s0 * ss0, ns0 = c0 * ss0 + s0 * sc0;
        const float nc1 = c1 * sc1 - s1 * ss1, ns1 = c1 * ss1 + s1 * sc1;
        c0 = nc0;
        s0 = ns0;
        c1 = nc1;
        s1 = ns1;
        ++done;
        if (++slot == window)
            slot = 0;
        if (--until_tick == 0) {
            until_tick = hop;
            take_tick(re0, im0, re1, im1, fall, peak0, peak1, ring[ticks++ & tone_detector::ring_mask]);
        }
        if (--until_resum == 0) {
            until_resum = resum_every;
            detector.turn[0] = {c0, s0};
            detector.turn[1] = {c1, s1};
            resum(detector);
            re0 = detector.sum[0].real();
            im0 = detector.sum[0].imag();
            re1 = detector.sum[1].real();
            im1 = detector.sum[1].imag();
            c0 = detector.turn[0].real();
            s0 = detector.turn[0].imag();
            c1 = detector.turn[1].real();
            s1 = detector.turn[1].imag();
        }
    }
#endif
    detector.turn[0] = {c0, s0};
    detector.turn[1] = {c1, s1};
    detector.sum[0] = {re0, im0};
    detector.sum[1] = {re1, im1};
    detector.peak[0] = peak0;
    detector.peak[1] = peak1;
    detector.previous = previous;
    detector.filtered = filtered;
    detector.done = done;
    detector.until_tick = until_tick;
    detector.ticks = ticks;
}
