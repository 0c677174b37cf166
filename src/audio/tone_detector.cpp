#include "audio/tone_detector.hpp"

#include "files/math_library.hpp"

#include <algorithm>
#include <cmath>

#if defined(__SSE2__)
#include <xmmintrin.h>
#endif

namespace {

constexpr double pi = 3.14159265358979323846;

// The part of the 0's tone's measure taken off the 1's: a distorted 0
// carries its 2nd harmonic on the 1's tone, and a 1 has little of the 0's
// tone. More would take from a 1 beside a 0, in a window that holds both.
constexpr float harmonic_share = 0.15f;

// Bits over which the tones' phases are followed.
constexpr double lock_bits = 6.0;

#if !defined(__SSE2__)
// A tick's measures in the tones' own phases: each tone's sums along the
// phase followed, over the root of its running peak times the phase's
// length (its amplitude, as `space` and `mark` are, times the cosine of
// the angle between them); the phase then takes the sums in.
inline void lock_tick(float* lock, float keep, const float* sums, const float* peaks, tone_values& out) {
    float locked[2];
    for (int tone = 0; tone < 2; ++tone) {
        float* const phase = lock + tone * 2;
        const float re = sums[tone * 2], im = sums[tone * 2 + 1];
        const float along = re * phase[0] + im * phase[1];
        const float length = phase[0] * phase[0] + phase[1] * phase[1];
        const float both = peaks[tone] * length;
        locked[tone] = both > 0 ? along / std::sqrt(both) : 0.0f;
        phase[0] = phase[0] * keep + re;
        phase[1] = phase[1] * keep + im;
    }
    out.space_locked = locked[0];
    out.mark_locked = locked[1];
}
#endif

#if !defined(__SSE2__)
// A tick: each tone's energy over the window, against its running peak.
inline void take_tick(float* lock, float keep, float re0, float im0, float re1, float im1, float fall, float& peak0,
                      float& peak1, tone_values& out) {
    const float energy0 = re0 * re0 + im0 * im0;
    const float energy1 = re1 * re1 + im1 * im1;
    peak0 = std::max(energy0, peak0 * fall);
    peak1 = std::max(energy1, peak1 * fall);

    out.space = peak0 > 0 ? std::sqrt(energy0 / peak0) : 0.0f;
    out.mark = std::max(0.0f, (peak1 > 0 ? std::sqrt(energy1 / peak1) : 0.0f) - harmonic_share * out.space);
    const float sums[4] = {re0, im0, re1, im1};
    const float peaks[2] = {peak0, peak1};
    lock_tick(lock, keep, sums, peaks, out);
}
#endif

// At the end of a stretch: the window's products, and so their sums, are
// turned to the next stretch's start. The sums are made again from the
// products, so that rounding does not build up in them.
void next_stretch(tone_detector& detector) {
    for (int tone = 0; tone < 2; ++tone) {
        const std::complex<float> onward = detector.onward[tone];
        std::complex<float> total = 0;
        for (std::int64_t i = tone_detector::turn_period - detector.window; i < tone_detector::turn_period; ++i) {
            float* const product = &detector.products[static_cast<std::size_t>(i * 4 + tone * 2)];
            const float re = product[0] * onward.real() - product[1] * onward.imag();
            const float im = product[0] * onward.imag() + product[1] * onward.real();
            product[0] = re;
            product[1] = im;
            total += std::complex<float>(re, im);
        }
        detector.sum[tone] = total;
        // The phase followed is told against the same start.
        const std::complex<float> phase =
            std::complex<float>(detector.lock[tone * 2], detector.lock[tone * 2 + 1]) * onward;
        detector.lock[tone * 2] = phase.real();
        detector.lock[tone * 2 + 1] = phase.imag();
    }
}

}  // namespace

void reset_tone_detector(tone_detector& detector, double rate, int baud, double speed) {
    detector = tone_detector{};
    const double bit = rate / (baud * speed);
    detector.window = std::min(std::max<std::int64_t>(2, static_cast<std::int64_t>(bit + 0.5)),
                               tone_detector::turn_period / 2);
    detector.middle = detector.window / 2;
    // About 12 ticks a bit.
    detector.hop = std::max<std::int64_t>(1, static_cast<std::int64_t>(bit / 12.0));
    // The first tick is the window whose middle is sample 0.
    detector.until_tick = detector.middle + 1;
    const math_calls& math = math_library();
    const double tones[2] = {1200.0 * speed, 2400.0 * speed};
    detector.turns.assign(static_cast<std::size_t>(tone_detector::turn_period * 4), 0.0f);
    for (int tone = 0; tone < 2; ++tone) {
        // The turns, stepped on in double precision: a stretch's rounding
        // stays far below a float's.
        const double angle = -2.0 * pi * tones[tone] / rate;
        const double step_c = math.cos(angle), step_s = math.sin(angle);
        double c = 1, s = 0;
        for (std::int64_t k = 0; k < tone_detector::turn_period; ++k) {
            detector.turns[static_cast<std::size_t>(k * 4 + tone * 2)] = static_cast<float>(c);
            detector.turns[static_cast<std::size_t>(k * 4 + tone * 2 + 1)] = static_cast<float>(s);
            const double next_c = c * step_c - s * step_s;
            s = c * step_s + s * step_c;
            c = next_c;
        }
        // (c, s) is now the turn a whole stretch on; the products go back
        // by it.
        detector.onward[tone] = {static_cast<float>(c), static_cast<float>(-s)};
    }
    detector.products.assign(static_cast<std::size_t>(tone_detector::turn_period * 4), 0.0f);
    // A peak halves in about 30 bits: a dropout or a fade is followed, a
    // run of 1s (its 1200 Hz measure near 0) is not.
    constexpr double ln_half = -0.69314718055994530942;
    detector.fall = static_cast<float>(math.exp(ln_half / (30.0 * bit) * static_cast<double>(detector.hop)));
    // The phases followed forget in about 6 bits: wow and a speed a little
    // off turn a tone's phase, over many bits, away from the one it began
    // with.
    detector.lock_keep = static_cast<float>(math.exp(-static_cast<double>(detector.hop) / (lock_bits * bit)));
    detector.ring.assign(static_cast<std::size_t>(tone_detector::ring_size), tone_values{});
}

void detect_tones(tone_detector& detector, const float* samples, std::size_t count, std::size_t stride) {
    constexpr std::int64_t period = tone_detector::turn_period;
    const std::int64_t window = detector.window;
    const std::int64_t hop = detector.hop;
    float* const products = detector.products.data();
    const float* const turns = detector.turns.data();
    tone_values* const ring = detector.ring.data();
    float re0 = detector.sum[0].real(), im0 = detector.sum[0].imag();
    float re1 = detector.sum[1].real(), im1 = detector.sum[1].imag();
    float peak0 = detector.peak[0], peak1 = detector.peak[1];
    const float fall = detector.fall;
    std::int64_t until_tick = detector.until_tick;
    std::int64_t ticks = detector.ticks;
    // The sample's place in its stretch.
    std::int64_t place = detector.done % period;
#if defined(__SSE2__)
    // Both tones at once, in the four lanes of a vector: cosine and sine of
    // each. The same products and sums as the plain steps, in the same
    // order, so the values are the same to the bit.
    __m128 sums = _mm_setr_ps(re0, im0, re1, im1);
    __m128 peaks = _mm_setr_ps(peak0, peak0, peak1, peak1);
    const __m128 falls = _mm_set1_ps(fall);
    const __m128 harm = _mm_set1_ps(harmonic_share);
    __m128 lock = _mm_loadu_ps(detector.lock);
    const __m128 keep = _mm_set1_ps(detector.lock_keep);
#else
    float* const lock = detector.lock;
    const float keep = detector.lock_keep;
#endif
    for (std::size_t i = 0; i < count;) {
        // To the stretch's end, or the samples'.
        const std::int64_t end = std::min(period, place + static_cast<std::int64_t>(count - i));
        const float* in = samples + i * stride;
        i += static_cast<std::size_t>(end - place);
        for (; place < end; ++place, in += stride) {
            // Cleaned of hum and DC already (front_end.hpp).
            const float filtered = *in;
            const float* const turn = turns + place * 4;
            const float* const old = products + ((place - window) & (period - 1)) * 4;
            float* const product = products + place * 4;
#if defined(__SSE2__)
            const __m128 now = _mm_mul_ps(_mm_set1_ps(filtered), _mm_loadu_ps(turn));
            sums = _mm_add_ps(sums, _mm_sub_ps(now, _mm_loadu_ps(old)));
            _mm_storeu_ps(product, now);
            if (--until_tick == 0) {
                until_tick = hop;
                // take_tick's steps, both tones in one: each energy (in two
                // lanes), its peak, and the root of their ratio.
                const __m128 squares = _mm_mul_ps(sums, sums);
                const __m128 energies =
                    _mm_add_ps(squares, _mm_shuffle_ps(squares, squares, _MM_SHUFFLE(2, 3, 0, 1)));
                peaks = _mm_max_ps(energies, _mm_mul_ps(peaks, falls));
                const __m128 heard = _mm_cmpgt_ps(peaks, _mm_setzero_ps());
                const __m128 roots = _mm_sqrt_ps(_mm_and_ps(heard, _mm_div_ps(energies, peaks)));
                // (space, mark, space, mark), then the mark less what the
                // 0's tone explains of it.
                const __m128 pair = _mm_shuffle_ps(roots, roots, _MM_SHUFFLE(2, 0, 2, 0));
                const __m128 spaces = _mm_shuffle_ps(pair, pair, _MM_SHUFFLE(0, 0, 0, 0));
                const __m128 lowered = _mm_max_ps(_mm_setzero_ps(), _mm_sub_ps(pair, _mm_mul_ps(harm, spaces)));
                tone_values& out = ring[ticks++ & tone_detector::ring_mask];
                _mm_storel_pi(reinterpret_cast<__m64*>(&out), _mm_move_ss(lowered, pair));
                // lock_tick's steps, both tones in one: the sums along the
                // phase followed, over the root of the peak times the
                // phase's length; then the phase takes the sums in.
                const __m128 products = _mm_mul_ps(sums, lock);
                const __m128 along =
                    _mm_add_ps(products, _mm_shuffle_ps(products, products, _MM_SHUFFLE(2, 3, 0, 1)));
                const __m128 lengths = _mm_mul_ps(lock, lock);
                const __m128 both = _mm_mul_ps(
                    peaks, _mm_add_ps(lengths, _mm_shuffle_ps(lengths, lengths, _MM_SHUFFLE(2, 3, 0, 1))));
                const __m128 held = _mm_cmpgt_ps(both, _mm_setzero_ps());
                const __m128 locked = _mm_and_ps(held, _mm_div_ps(along, _mm_sqrt_ps(both)));
                _mm_storel_pi(reinterpret_cast<__m64*>(&out.space_locked),
                              _mm_shuffle_ps(locked, locked, _MM_SHUFFLE(2, 0, 2, 0)));
                lock = _mm_add_ps(_mm_mul_ps(lock, keep), sums);
            }
#else
            const float p0 = filtered * turn[0], q0 = filtered * turn[1];
            const float p1 = filtered * turn[2], q1 = filtered * turn[3];
            re0 += p0 - old[0];
            im0 += q0 - old[1];
            re1 += p1 - old[2];
            im1 += q1 - old[3];
            product[0] = p0;
            product[1] = q0;
            product[2] = p1;
            product[3] = q1;
            if (--until_tick == 0) {
                until_tick = hop;
                take_tick(lock, keep, re0, im0, re1, im1, fall, peak0, peak1,
                          ring[ticks++ & tone_detector::ring_mask]);
            }
#endif
        }
        if (place == period) {
            // The window's products turned on to the next stretch's start,
            // and their sums made again from them.
#if defined(__SSE2__)
            _mm_storeu_ps(detector.lock, lock);
#endif
            next_stretch(detector);
#if defined(__SSE2__)
            lock = _mm_loadu_ps(detector.lock);
            sums = _mm_setr_ps(detector.sum[0].real(), detector.sum[0].imag(), detector.sum[1].real(),
                               detector.sum[1].imag());
#else
            re0 = detector.sum[0].real(), im0 = detector.sum[0].imag();
            re1 = detector.sum[1].real(), im1 = detector.sum[1].imag();
#endif
            place = 0;
        }
    }
#if defined(__SSE2__)
    float lanes[4];
    _mm_storeu_ps(lanes, sums);
    re0 = lanes[0], im0 = lanes[1], re1 = lanes[2], im1 = lanes[3];
    _mm_storeu_ps(lanes, peaks);
    peak0 = lanes[0], peak1 = lanes[2];
    _mm_storeu_ps(detector.lock, lock);
#endif
    detector.sum[0] = {re0, im0};
    detector.sum[1] = {re1, im1};
    detector.peak[0] = peak0;
    detector.peak[1] = peak1;
    detector.done += static_cast<std::int64_t>(count);
    detector.until_tick = until_tick;
    detector.ticks = ticks;
}
