// Builds the sound of a Nascom tape from its bytes, as the cassette
// interface plays it (a 0 one cycle of 1200 Hz, a 1 two of 2400 Hz at
// 1200 baud; four and eight at 300), with the faults of real captures put
// in on purpose: noise, a tape that runs off speed, wow and flutter, mains
// hum, clipping, the 2nd harmonic, inverted polarity, a DC offset and
// dropouts. Written to any sound format through libsndfile.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tape_sound {

struct faults {
    int rate = 44100;
    int baud = 1200;
    int stop_bits = 1;
    double level = 0.7;         // peak, of full scale
    double speed = 1.0;         // 1.03: the tape runs 3 % fast
    double wow = 0;             // speed swings by this much (0.03: 3 %) ...
    double wow_hz = 0.5;        // ... this often
    double flutter = 0;         // and by this much ...
    double flutter_hz = 8;      // ... this often
    double snr_db = 200;        // white noise this far below the signal
    double hum = 0;             // 50 Hz, of the signal's peak
    double clip = 1e9;          // peaks cut at this part of the signal's peak
    double harmonic = 0;        // 2nd harmonic, of the tone
    bool inverted = false;
    double dc = 0;              // of full scale
    double dropout_every = 0;   // seconds: a dropout this often ...
    double dropout_seconds = 0; // ... this long ...
    double dropout_depth = 0.1; // ... to this part of the level
    double lead_seconds = 0.5;  // of mark before the bytes, and after
    unsigned seed = 1;
};

// The samples, -1 to 1, of `bytes` played with `faults`.
std::vector<float> play(const std::vector<std::uint8_t>& bytes, const faults& faults);

// Writes samples to `path` as `format` (libsndfile's SF_FORMAT_* bits),
// the same samples on each of `channels` channels, or on channel `live`
// alone (from 0; -1 all), the others silent but for a little noise.
void write_sound(const std::string& path, const std::vector<float>& samples, int rate, int format,
                 int channels = 1, int live = -1);

}  // namespace tape_sound
