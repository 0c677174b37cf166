#include "audio/tone_detector.hpp"

#include "files/math_library.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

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

// Where the speed is followed, once a stretch: the sums made again from
// the window's products (taken against one turn throughout), so that
// rounding does not build up in them.
void sum_again(tone_detector& detector) {
    for (int tone = 0; tone < 2; ++tone) {
        std::complex<float> total = 0;
        for (std::int64_t i = tone_detector::turn_period - detector.window; i < tone_detector::turn_period; ++i) {
            const float* const product = &detector.products[static_cast<std::size_t>(i * 4 + tone * 2)];
            total += std::complex<float>(product[0], product[1]);
        }
        detector.sum[tone] = total;
    }
}

// How much of the way to the speed a tick's turn says the speed followed
// goes: about two bits' ticks to follow a change, so that hiss, which
// turns a sum at random, moves it little.
constexpr float follow_gain = 0.06f;

// The most a tick's turn is taken to say, as a share of the speed: a click
// turns a sum by anything.
constexpr float most_off = 0.2f;

// How much of the way to the speed a cycle says the cycles' speed goes,
// and how fast the share of cycles near a tone's period moves.
constexpr float cycle_gain = 0.15f;
constexpr float cycle_share = 0.05f;

// The share of cycles near the speed so far under which they tell no
// speed: hiss moves crossings, and a change of tone makes a cycle of
// neither; and under which any near a tone's period at the stretch's
// speed are taken again.
constexpr float cycles_told = 0.55f;
constexpr float cycles_lost = 0.2f;

// How far the tones' speed is followed from the stretch's.
constexpr float least_speed = 0.8f, most_speed = 1.25f;

// Each tone's turn `turn` (cosine, sine) on by `by`, into `out`.
inline void stepped(const float turn[4], const float by[4], float out[4]) {
    for (int t = 0; t < 2; ++t) {
        const float c = turn[t * 2], s = turn[t * 2 + 1];
        out[t * 2] = c * by[t * 2] - s * by[t * 2 + 1];
        out[t * 2 + 1] = s * by[t * 2] + c * by[t * 2 + 1];
    }
}

// At a tick: the tones' speed, told by how far the sum of a tone heard
// alone (`heard` of its peak, the other tone under half as much) turned
// since the last tick, each tone's turn then set to step at it, and put
// back on the unit circle, from which its rounding would carry it.
void follow_tones(tone_detector& detector, const float sums[4], float heard0, float heard1) {
    const int tone = heard0 > 0.5f && heard1 < 0.5f * heard0 ? 0 : heard1 > 0.5f && heard0 < 0.5f * heard1 ? 1 : -1;
    const int before = detector.alone;
    detector.alone = tone;
    if (tone >= 0 && tone == before) {
        // The sum now times the last's conjugate.
        const float a = sums[tone * 2], b = sums[tone * 2 + 1];
        const float c = detector.last_sum[tone].real(), d = detector.last_sum[tone].imag();
        const float re = a * c + b * d, im = b * c - a * d;
        // The tangent of the turn, near enough its angle for the few
        // tenths of a radian a tick turns at the farthest speed (a turn
        // past a right angle is none a speed makes), over the turn a tick
        // makes at the stretch's speed: how far off it the tone is.
        if (re > 0) {
            const float off = std::min(most_off, std::max(-most_off, im / re * detector.per_turn[tone]));
            detector.speed = std::min(std::max(detector.speed + follow_gain * off, least_speed), most_speed);
        }
    }
    // The step at the speed: the stretch's turned on by the difference, a
    // small angle, by its series; made again only where the speed moved
    // enough to turn a tone by a thousandth of a radian over a tick.
    if (std::fabs(detector.speed - detector.stepped_speed) * detector.per_tick > 1e-3f) {
        detector.stepped_speed = detector.speed;
        for (int t = 0; t < 2; ++t) {
            const double d = detector.angle[t] * (static_cast<double>(detector.speed) - 1.0), d2 = d * d;
            const double c = 1 - d2 / 2 * (1 - d2 / 12), sn = d * (1 - d2 / 6 * (1 - d2 / 20));
            const double bc = detector.cosine[t], bs = detector.sine[t];
            detector.step[t * 2] = static_cast<float>(bc * c - bs * sn);
            detector.step[t * 2 + 1] = static_cast<float>(-(bs * c + bc * sn));
        }
        stepped(detector.step, detector.step, detector.step_twice);
    }
    for (int t = 0; t < 2; ++t) {
        detector.last_sum[t] = {sums[t * 2], sums[t * 2 + 1]};
        // A step of Newton's towards 1 / |turn|, which is within a
        // rounding of 1.
        const float size = detector.turn[t * 2] * detector.turn[t * 2] + detector.turn[t * 2 + 1] * detector.turn[t * 2 + 1];
        const float back = 1.5f - 0.5f * size;
        detector.turn[t * 2] *= back;
        detector.turn[t * 2 + 1] *= back;
    }
    stepped(detector.turn, detector.step, detector.turn_after);
}

// The cycles' speed, as told, for the ticks whose window ends before
// sample `until`: what the cycles in it told.
void tell_cycle_speed(tone_detector& detector, double until) {
    const auto last = static_cast<std::int64_t>((until - static_cast<double>(detector.middle)) / static_cast<double>(detector.hop));
    const float told = detector.cycles_near > cycles_told ? detector.cycle_speed : 0.0f;
    for (; detector.speeds_until <= last; ++detector.speeds_until)
        detector.speeds[static_cast<std::size_t>(detector.speeds_until & tone_detector::ring_mask)] = told;
}

// A crossing of zero between samples `at` - 1 and `at`, from `before` to
// `now`: the period since the last of its direction, taken where it lies
// near either tone's.
void time_cycle(tone_detector& detector, double at, float before, float now) {
    tell_cycle_speed(detector, at - 1.0);
    const double crossing = at - 1.0 + static_cast<double>(before) / static_cast<double>(before - now);
    const int direction = now > before ? 0 : 1;
    const double last = detector.last_crossing[direction];
    detector.last_crossing[direction] = crossing;
    if (last < 0)
        return;
    const double period = crossing - last;
    const double space = detector.space_period / period, mark = 0.5 * detector.space_period / period;
    // Near the speed so far: a period across a change of tone (half a
    // cycle of each) is 0.86 of a 0's cycle where the tape runs 13 % slow.
    // Where few cycles were near lately, any within 20 % of the stretch's.
    const bool held = detector.cycles_near > cycles_lost;
    const double near = held ? 0.06 : 0.2;
    const double speed = held ? static_cast<double>(detector.cycle_speed) : 1.0;
    float said = 0;
    if (std::fabs(space / speed - 1.0) < near)
        said = static_cast<float>(space);
    else if (std::fabs(mark / speed - 1.0) < near)
        said = static_cast<float>(mark);
    detector.cycles_near += cycle_share * ((said > 0 ? 1.0f : 0.0f) - detector.cycles_near);
    if (said > 0)
        detector.cycle_speed += cycle_gain * (said - detector.cycle_speed);
}

// Times the cycles of `count` samples, `stride` floats apart: each
// crossing of zero, found four samples at a time where they lie side by
// side (a crossing comes every few samples, at no place a branch could
// foresee).
void time_cycles(tone_detector& detector, const float* samples, std::size_t count, std::size_t stride) {
    float before = detector.last_sample;
    std::size_t k = 0;
    const auto at = [&](std::size_t n) { return static_cast<double>(detector.done + static_cast<std::int64_t>(n)); };
#if defined(__SSE2__)
    if (stride == 1 && count > 4) {
        // The first sample against the last of the samples before.
        if ((samples[0] > 0) != (before > 0))
            time_cycle(detector, at(0), before, samples[0]);
        const __m128 zero = _mm_setzero_ps();
        for (k = 1; k + 4 <= count; k += 4) {
            const __m128 now = _mm_cmpgt_ps(_mm_loadu_ps(samples + k), zero);
            const __m128 was = _mm_cmpgt_ps(_mm_loadu_ps(samples + k - 1), zero);
            auto crossed = static_cast<unsigned>(_mm_movemask_ps(_mm_xor_ps(now, was)));
            while (crossed != 0) {
                const auto n = k + static_cast<std::size_t>(__builtin_ctz(crossed));
                time_cycle(detector, at(n), samples[n - 1], samples[n]);
                crossed &= crossed - 1;
            }
        }
        before = samples[k - 1];
    }
#endif
    for (; k < count; ++k) {
        const float now = samples[k * stride];
        if ((now > 0) != (before > 0))
            time_cycle(detector, at(k), before, now);
        before = now;
    }
    detector.last_sample = before;
    tell_cycle_speed(detector, at(count) - 1.0);
}

// The sums' steps, sample by sample, and at each tick the tones' measures;
// `Follows`: the turns stepped at the speed followed, else from the table.
template <bool Follows>
void detect(tone_detector& detector, const float* samples, std::size_t count, std::size_t stride) {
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
    // A turn (c, s) steps on by (a, b) to (c a - s b, s a + c b): the turn
    // times (a, a), and the turn swapped, (s, c), times (-b, b).
    __m128 turn = _mm_loadu_ps(detector.turn);
    __m128 after = _mm_loadu_ps(detector.turn_after);
    __m128 step_a = _mm_setr_ps(detector.step_twice[0], detector.step_twice[0], detector.step_twice[2], detector.step_twice[2]);
    __m128 step_b = _mm_setr_ps(-detector.step_twice[1], detector.step_twice[1], -detector.step_twice[3], detector.step_twice[3]);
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
            const float* const old = products + ((place - window) & (period - 1)) * 4;
            float* const product = products + place * 4;
#if defined(__SSE2__)
            __m128 now;
            if (Follows) {
                now = _mm_mul_ps(_mm_set1_ps(filtered), turn);
                const __m128 later = _mm_add_ps(_mm_mul_ps(turn, step_a),
                                                _mm_mul_ps(_mm_shuffle_ps(turn, turn, _MM_SHUFFLE(2, 3, 0, 1)), step_b));
                turn = after;
                after = later;
            } else {
                now = _mm_mul_ps(_mm_set1_ps(filtered), _mm_loadu_ps(turns + place * 4));
            }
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
                if (Follows) {
                    float now_sums[4], heard_as[4];
                    _mm_storeu_ps(now_sums, sums);
                    _mm_storeu_ps(heard_as, pair);
                    _mm_storeu_ps(detector.turn, turn);
                    follow_tones(detector, now_sums, heard_as[0], heard_as[1]);
                    detector.speeds[static_cast<std::size_t>((ticks - 1) & tone_detector::ring_mask)] = detector.speed;
                    turn = _mm_loadu_ps(detector.turn);
                    after = _mm_loadu_ps(detector.turn_after);
                    step_a = _mm_setr_ps(detector.step_twice[0], detector.step_twice[0], detector.step_twice[2],
                                         detector.step_twice[2]);
                    step_b = _mm_setr_ps(-detector.step_twice[1], detector.step_twice[1], -detector.step_twice[3],
                                         detector.step_twice[3]);
                }
            }
#else
            const float* const turn = Follows ? detector.turn : turns + place * 4;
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
            if (Follows) {
                float later[4];
                stepped(detector.turn, detector.step_twice, later);
                std::memcpy(detector.turn, detector.turn_after, sizeof later);
                std::memcpy(detector.turn_after, later, sizeof later);
            }
            if (--until_tick == 0) {
                until_tick = hop;
                take_tick(lock, keep, re0, im0, re1, im1, fall, peak0, peak1,
                          ring[ticks++ & tone_detector::ring_mask]);
                if (Follows) {
                    const float now_sums[4] = {re0, im0, re1, im1};
                    const float heard0 = peak0 > 0 ? std::sqrt((re0 * re0 + im0 * im0) / peak0) : 0.0f;
                    const float heard1 = peak1 > 0 ? std::sqrt((re1 * re1 + im1 * im1) / peak1) : 0.0f;
                    follow_tones(detector, now_sums, heard0, heard1);
                    detector.speeds[static_cast<std::size_t>((ticks - 1) & tone_detector::ring_mask)] = detector.speed;
                }
            }
#endif
        }
        if (place == period) {
            // The sums made again from the window's products: where the
            // turns are the table's, the products turned on to the next
            // stretch's start first.
#if defined(__SSE2__)
            _mm_storeu_ps(detector.lock, lock);
#endif
            if (Follows)
                sum_again(detector);
            else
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
    if (Follows) {
        _mm_storeu_ps(detector.turn, turn);
        _mm_storeu_ps(detector.turn_after, after);
    }
#endif
    detector.sum[0] = {re0, im0};
    detector.sum[1] = {re1, im1};
    detector.peak[0] = peak0;
    detector.peak[1] = peak1;
    detector.done += static_cast<std::int64_t>(count);
    detector.until_tick = until_tick;
    detector.ticks = ticks;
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
    // A window of a cycle or two of each tone hears them well at any speed
    // within 15 %; one of several cycles, as at 300 baud, does not.
    detector.follows = static_cast<double>(detector.window) * tones[0] / rate > 2.5;
    if (detector.follows) {
        for (int tone = 0; tone < 2; ++tone) {
            detector.angle[tone] = 2.0 * pi * tones[tone] / rate;
            detector.cosine[tone] = math.cos(detector.angle[tone]);
            detector.sine[tone] = math.sin(detector.angle[tone]);
            detector.step[tone * 2] = static_cast<float>(detector.cosine[tone]);
            detector.step[tone * 2 + 1] = static_cast<float>(-detector.sine[tone]);
        }
        stepped(detector.turn, detector.step, detector.turn_after);
        stepped(detector.step, detector.step, detector.step_twice);
        // A tick's turn, at the stretch's speed, of the 1's tone.
        detector.per_tick = static_cast<float>(detector.angle[1] * static_cast<double>(detector.hop));
        for (int tone = 0; tone < 2; ++tone)
            detector.per_turn[tone] = static_cast<float>(1.0 / (detector.angle[tone] * static_cast<double>(detector.hop)));
        detector.speeds.assign(static_cast<std::size_t>(tone_detector::ring_size), 1.0f);
    } else {
        // (Below 16 kHz a cycle of the 1's tone is too few samples to be
        // timed closely.)
        detector.times_cycles = rate >= 16000;
        detector.space_period = rate / tones[0];
        if (detector.times_cycles)
            detector.speeds.assign(static_cast<std::size_t>(tone_detector::ring_size), 0.0f);
        detector.turns.assign(static_cast<std::size_t>(tone_detector::turn_period * 4), 0.0f);
        for (int tone = 0; tone < 2; ++tone) {
            // The turns, stepped on in double precision: a stretch's
            // rounding stays far below a float's.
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
            // (c, s) is now the turn a whole stretch on; the products go
            // back by it.
            detector.onward[tone] = {static_cast<float>(c), static_cast<float>(-s)};
        }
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
    if (detector.follows) {
        detect<true>(detector, samples, count, stride);
        return;
    }
    // The cycles first: the speed they tell at each tick is that of the
    // cycles up to the tick's window's end.
    if (detector.times_cycles)
        time_cycles(detector, samples, count, stride);
    detect<false>(detector, samples, count, stride);
}
