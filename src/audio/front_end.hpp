// The first stage after the samples: what a recorder adds below the tones
// taken out, before anything listens for them. A DC offset, and mains hum
// at 50 or 60 Hz with its harmonics, can be louder than the tape itself
// (a capture's hum at twice its peak); left in, they move every zero
// crossing and leak into a short window's tone measures.
//
// Each sample less the mean of the samples around it, over one cycle of
// the 0's tone (1200 Hz): that mean holds nothing of either tone (a whole
// number of cycles of both fits it), and all of DC and of hum's low lines
// (at 50 Hz, 0.3 % is left; at the 7th harmonic, 350 Hz, 14 % of a line
// far weaker than the hum's first). A running sum: a few operations a
// sample. The output is half a cycle late.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct front_end {
    std::size_t length = 1;     // samples a cycle of the 0's tone
    std::size_t half = 0;       // the output's lateness
    std::size_t at = 0;         // the next sample's place in the ring
    double sum = 0;             // of the ring
    std::vector<float> ring;    // the last `length` samples
};

// Sets the front end up for `rate` samples a second.
void reset_front_end(front_end& front, double rate);

// Takes `count` samples of one channel, `stride` floats apart, and writes
// as many, cleaned, to `out` (contiguous).
void clean_samples(front_end& front, const float* samples, std::size_t count, std::size_t stride, float* out);
