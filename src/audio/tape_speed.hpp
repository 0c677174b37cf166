// Finds, over the whole sound, the stretches of a tape's tone, and for
// each its bit rate (1200 or 300 baud) and its speed, from the zero
// crossings of the cleaned samples (front_end.hpp):
//
// - each cycle's period (rise to rise, so that an uneven duty cycle does
//   not move it), told as one of the 1's tone (2400 Hz) or the 0's
//   (1200 Hz) for any speed from 0.85 to 1.15, and kept only where a
//   neighbour agrees with it: the same tone within 12 %, or the other
//   tone at twice or half its period. Noise, clicks and the odd crossings
//   of a distorted wave rarely have such a neighbour.
// - every cycle kept says a speed (the tone's period over its own); the
//   speed of half a second of sound is the trimmed mean of what both
//   tones' cycles say, the fifth at either end left out.
// - how many cycles of the 1's tone run together tells the rate: two
//   make a 1 at 1200 baud, eight at 300.
//
// Half-seconds whose cycles are mostly kept are tone; runs of them, at one
// rate and within 3 % of one speed, are a stretch, so that two saves at
// different rates or speeds, or a save after long silence or hiss, are
// each found as they sound. A stretch passes over a half-second of no
// tone (a dropout), and over a few at another speed (wow): it takes four
// in a row, agreeing, to begin another.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct tape_stretch {
    std::int64_t start = 0;     // the sample where its tone begins
    std::int64_t end = 0;       // and where it ends
    int baud = 0;               // 0 where only the idle tone was heard
    double speed = 1.0;         // 1.02: the tape runs 2 % fast
    double cycles = 0;          // of tone kept, the weight of its speed
    std::uint32_t short_runs = 0;
    std::uint32_t long_runs = 0;
};

struct tape_speed_finder {
    double rate = 0;
    // A low pass: a 1200 Hz cycle's 2nd harmonic would cross zero between
    // its own crossings.
    double low_pass[5] = {};    // b0 b1 b2 a1 a2
    double state[2] = {};
    std::vector<float> smoothed;  // a piece's samples, so
    float previous = 0;
    std::int64_t position = 0;
    // The crossings up and those down, each a sequence of cycles of its
    // own, so that the polarity does not matter: of each, the last
    // crossing (in samples, between samples where it falls) and the last
    // three periods, the middle one told by the other two.
    struct track {
        double last_crossing = -1;
        double periods[3] = {0, 0, 0};
        int kinds[3] = {0, 0, 0};
        int run_kind = 0;       // of the cycles kept that run: 1 low, 2 high
        std::uint32_t run = 0;
        bool bounded = false;   // the run began where the other tone ended
        std::uint32_t lost = 0; // cycles not kept since the last kept
    };
    track tracks[2];
    // The half-second being counted.
    std::int64_t window = 1;    // samples
    std::int64_t window_start = 0;
    std::uint32_t crossings = 0;
    std::uint32_t between = 0;  // cycles between the two tones' periods, ends included
    std::uint32_t kept = 0;     // cycles a neighbour agrees with
    std::vector<float> speeds;  // periods, of the tone's own, of the cycles amid their own tone
    std::uint32_t short_runs = 0;
    std::uint32_t long_runs = 0;
    // The stretch being built, and those found.
    bool open = false;
    tape_stretch building;
    std::int64_t quiet = 0;     // windows of no tone since its last
    std::vector<tape_stretch> waiting;  // windows that do not go with it, yet
    std::vector<tape_stretch> stretches;
};

struct tape_speed {
    bool found = false;
    int baud = 1200;
    double speed = 1.0;
};

void reset_speed_finder(tape_speed_finder& finder, double rate);

// Takes `count` cleaned samples of one channel, contiguous.
void find_speed_in(tape_speed_finder& finder, const float* samples, std::size_t count);

// Ends the search at the sound's end: the last stretch is closed.
void end_speed_search(tape_speed_finder& finder);

// The speed of a stretch, or of the sound as a whole: the stretch heard
// longest.
tape_speed speed_of(const tape_stretch& stretch);
tape_speed speed_found(const tape_speed_finder& finder);

// The first of samples [from, until) whose sign (below 0 or not) is not
// `below`, or `until`; in vector steps where the processor has them, and
// plainly (what the vector steps are tested against).
std::size_t skip_same_sign(const float* samples, std::size_t from, std::size_t until, bool below);
std::size_t skip_same_sign_plain(const float* samples, std::size_t from, std::size_t until, bool below);
