// Finds a tape's bit rate (1200 or 300 baud) and its speed from the
// sound's zero crossings, before the tones are decoded: the periods of the
// two tones (2400 Hz for a 1, 1200 Hz for a 0), each found as the peak of
// a histogram and refined by a mean around it, so that the odd periods of
// a distorted wave neither move nor spread it; and how many cycles of a
// tone run together (two cycles of 2400 Hz make a 1 at 1200 baud, eight
// at 300).
#pragma once

#include <cstddef>
#include <cstdint>

struct tape_speed_finder {
    static constexpr int bins = 540;  // of frequency, 5 Hz each, from 700 Hz to 3400
    double rate = 0;                  // of the samples
    double dc = 0;                    // the running mean taken out of the samples
    // A low pass at 1700 Hz, two biquads: a 1200 Hz cycle's 2nd harmonic
    // would cross zero between its own crossings.
    double low_pass[2][5] = {};       // b0 b1 b2 a1 a2 of each
    double state[2][2] = {};
    double previous = 0;
    double last_crossing = -1;        // in samples, between samples where it falls
    std::int64_t position = 0;
    int run_kind = 0;                 // of the cycles that run: 1 low, 2 high
    std::uint32_t run = 0;
    std::uint32_t histogram[bins] = {};
    double sums[bins] = {};           // of the frequencies counted in each bin
    std::uint32_t short_runs = 0;     // of cycles, as 1200 baud makes them
    std::uint32_t long_runs = 0;      // and as 300 baud does
    std::uint64_t cycles = 0;
    // What the cycles counted by the last look said, to tell when more
    // would say no more.
    std::uint64_t looked_at = 0;
    int looked_baud = 0;
    double looked_speed = 0;
};

struct tape_speed {
    bool found = false;
    int baud = 1200;
    double speed = 1.0;  // 1.02: the tape runs 2 % fast
    double clean = 0;    // the share of the cycles counted within 1 % of the tones' peaks
};

void reset_speed_finder(tape_speed_finder& finder, double rate);

// Takes `count` samples of one channel, `stride` floats apart.
void find_speed_in(tape_speed_finder& finder, const float* samples, std::size_t count, std::size_t stride);

// What the samples so far say.
tape_speed speed_found(const tape_speed_finder& finder);

// Whether the samples so far are enough: the speed and the rate have held
// from one look to the next, every `cycles_a_look` cycles, with most
// cycles at the tones' peaks, or `most` cycles were counted.
bool speed_settled(tape_speed_finder& finder, std::uint64_t cycles_a_look, std::uint64_t most);
