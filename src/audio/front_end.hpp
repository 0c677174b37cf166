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
// far weaker than the hum's first). Its phase is the same at every
// frequency, so the two tones' edges keep their places. The output is
// half a cycle late.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// A running mean over `length` samples, in four interleaved running sums
// (each sample's sum is the one four back, plus the four samples newest,
// less the four that left), so that the loop has no chain of one add a
// sample; made again from the samples at every piece, so that rounding
// does not build up.
struct running_mean {
    std::size_t length = 1;
    std::size_t late = 0;       // what is put out beside each mean: the sample so far back
    float scale = 1;            // 1 / length
    std::size_t held = 0;       // samples of the last pieces kept before the next: length + 3
    std::vector<float> buffer;  // those, then the piece's own
    std::vector<float> fours;   // sums of four samples, by their place in the buffer
    std::vector<float> sums;    // of `length` samples, likewise
};

void reset_running_mean(running_mean& mean, std::size_t length, std::size_t late);

// For each of `count` samples, `stride` floats apart: the sample `late`
// back less the mean (`less`), or the mean alone, into `out` (contiguous).
void take_means(running_mean& mean, const float* samples, std::size_t count, std::size_t stride, float* out,
                bool less);
// The same in plain steps: what a processor without vector steps runs, and
// what the vector steps are tested against.
void take_means_plain(running_mean& mean, const float* samples, std::size_t count, std::size_t stride, float* out,
                      bool less);

struct front_end {
    running_mean mean;
};

// Sets the front end up for `rate` samples a second.
void reset_front_end(front_end& front, double rate);

// The samples late by this much (half a cycle of the 0's tone).
inline std::size_t front_end_late(const front_end& front) {
    return front.mean.late;
}

// Takes `count` samples of one channel, `stride` floats apart, and writes
// as many, cleaned, to `out` (contiguous).
void clean_samples(front_end& front, const float* samples, std::size_t count, std::size_t stride, float* out);
