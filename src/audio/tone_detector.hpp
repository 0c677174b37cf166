// The second stage: how much of each tone the sound holds around each
// sample. Each tone's amplitude is measured over a window one bit long
// (a sliding DFT: running sums of the samples times the tone's cosine and
// sine), so that the 1200 Hz measure does not see the 2400 Hz tone at all
// (a whole number of cycles of both fits the window), whatever the
// level or the polarity. The samples come cleaned of DC and hum
// (front_end.hpp). Each is then divided by its own
// running peak: tape loses high tones, so the two are not compared as
// they come.
//
//   space: how much the 0's tone (1200 Hz) is there, 0 to about 1
//   mark:  the same for the 1's tone (2400 Hz), less a part of the
//          space measure: a distorted 0 carries its 2nd harmonic here
//   space_locked, mark_locked: each tone's measure in the phase the tone
//          has had over the last few bits, negative against it. A
//          recorder's tones come from dividers that run on whatever bit
//          is sent, so each keeps its phase from one bit of it to the
//          next; hiss has no phase of its own, and half of it falls across
//          the tone's and is not counted. Under heavy hiss that misreads
//          a third as many bits as the amplitudes alone.
//
// The sums move on with every sample; what comes out is taken a dozen
// times a bit (a tick), as much as a framer needs to place a bit, and kept
// in a ring by the tick of its window's middle.
#pragma once

#include <complex>
#include <cstddef>
#include <cstdint>
#include <vector>

struct tone_values {
    float space = 0;
    float mark = 0;
    float space_locked = 0;
    float mark_locked = 0;
};

struct tone_detector {
    static constexpr std::size_t ring_bytes_log = 15;
    static constexpr std::int64_t ring_size = std::int64_t{1} << ring_bytes_log;
    static constexpr std::int64_t ring_mask = ring_size - 1;

    std::int64_t window = 0;        // samples: one bit
    std::int64_t middle = 0;        // a window's middle, before its last sample
    std::int64_t hop = 1;           // samples a tick
    std::int64_t done = 0;          // samples taken
    std::int64_t until_tick = 0;    // samples before the next tick is taken
    std::int64_t ticks = 0;         // ticks known
    // Each tone's turn at each sample of a stretch of turn_period, as the
    // four floats cosine and sine of each; the products are taken against
    // the turn where the stretch began, and those in the window are turned
    // on to the next stretch's start as it comes. A window is at most half
    // a stretch.
    static constexpr std::int64_t turn_period = 4096;
    std::vector<float> turns;
    std::complex<float> onward[2];  // each tone's turn back over a stretch
    std::complex<float> sum[2];     // over the window
    // The samples of the stretch times each tone, by their place in it,
    // four floats each; the window's last are at the end of the last.
    std::vector<float> products;
    // Where the tones' speed is followed, the turns are not a table but
    // stepped on sample by sample, at the speed followed; the products are
    // then taken against the turn of the sound's first sample, and the
    // sums made again from them once a stretch, so that rounding does not
    // build up. The speed is a share of the stretch's: wow at 300 baud
    // moves it by up to 15 % within a second, and a window four cycles of
    // the 0's tone long hears a 1's tone that far off as hardly either. It
    // is told by how fast the sum of a tone heard alone turns.
    bool follows = false;           // at 300 baud (a window of several cycles)
    float speed = 1;
    float turn[4] = {1, 0, 1, 0};   // each tone's turn at the next sample
    float step[4] = {1, 0, 1, 0};   // and from one sample to the next
    // The turn at the sample after, and the step over two: each turn is
    // made from the one two samples back, so that the products need not
    // wait on the step before.
    float turn_after[4] = {1, 0, 1, 0};
    float step_twice[4] = {1, 0, 1, 0};
    double angle[2] = {0, 0};       // each tone's step at the stretch's speed, radians
    double cosine[2] = {1, 1};      // and its cosine and sine
    double sine[2] = {0, 0};
    float per_turn[2] = {0, 0};     // 1 over each tone's turn over a tick, radians
    float per_tick = 0;             // the 1's tone's turn over a tick
    float stepped_speed = 1;        // the speed the steps were made for
    // At 1200 baud, where the window holds a cycle or two, the speed is
    // told instead by the cycles' periods (crossing to crossing of one
    // direction, so that an uneven duty cycle does not move them), each
    // near a period of either tone; a sound that too few cycles are near
    // tells none (0).
    bool times_cycles = false;
    double space_period = 0;        // samples, at the stretch's speed
    float last_sample = 0;
    double last_crossing[2] = {-1, -1};  // up, down
    float cycle_speed = 1;
    float cycles_near = 0;          // the share of cycles lately near a tone's period
    std::int64_t speeds_until = 0;  // the first tick whose speed is not yet told
    std::complex<float> last_sum[2];  // at the tick before
    int alone = -1;                 // the tone heard alone there, -1 neither
    float peak[2] = {0, 0};         // the running peaks of the energies
    // Each tone's phase as it has sounded (cosine and sine, the 0's tone
    // first): the window's sums, each tick's taken in and the older ones
    // fading by `lock_keep` a tick.
    float lock[4] = {0, 0, 0, 0};
    float lock_keep = 0;
    float fall = 1;                 // a peak's fall per tick
    std::vector<tone_values> ring;  // by the sample of a window's middle
    std::vector<float> speeds;      // the tones' speed at each, where followed
};

// Sets the detector up for `rate` samples a second, `baud` bits a second
// and the tape's `speed`.
void reset_tone_detector(tone_detector& detector, double rate, int baud, double speed);

// Takes `count` samples of one channel, `stride` floats apart.
void detect_tones(tone_detector& detector, const float* samples, std::size_t count, std::size_t stride);

// The tones around tick `at` (sample at * hop): a window's middle, at most
// ring_size ticks back. Outside what is known, nothing.
inline tone_values tones_at(const tone_detector& detector, std::int64_t at) {
    if (at < 0 || at >= detector.ticks)
        return tone_values{};
    return detector.ring[static_cast<std::size_t>(at & tone_detector::ring_mask)];
}

// The tones' speed around tick `at`, as a share of the stretch's, at most
// ring_size ticks back: 0 where it is not told (nor outside what is
// known).
inline float speed_at(const tone_detector& detector, std::int64_t at) {
    if ((!detector.follows && !detector.times_cycles) || at < 0 || at >= detector.ticks)
        return 0.0f;
    return detector.speeds[static_cast<std::size_t>(at & tone_detector::ring_mask)];
}

// The ticks known: those whose window is complete.
inline std::int64_t tones_known(const tone_detector& detector) {
    return detector.ticks;
}
