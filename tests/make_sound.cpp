// Writes the sound of a recording, as the cassette interface plays it, for
// the benchmark and for trying the decoder by hand:
//   make-sound RECORDING SECONDS OUT.wav [RATE]
// The recording is played again and again, whole, to fill SECONDS (the
// rest is silence), with a little noise, the tape 1 % fast; 16-bit mono
// WAV.
#include "tape_sound.hpp"

#include <sndfile.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <vector>

int main(int argc, char* argv[]) {
    if (argc != 4 && argc != 5) {
        std::fprintf(stderr, "usage: make-sound RECORDING SECONDS OUT.wav [RATE]\n");
        return 1;
    }
    std::ifstream in(argv[1], std::ios::binary);
    const std::vector<std::uint8_t> recording((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const double seconds = std::atof(argv[2]);
    tape_sound::faults faults;
    faults.rate = argc == 5 ? std::atoi(argv[4]) : 44100;
    faults.snr_db = 30;
    faults.speed = 1.01;
    faults.lead_seconds = 0.25;
    // One play of the recording, a few times over, to repeat.
    std::vector<std::uint8_t> tape;
    while (tape.size() < 2400 || tape.size() * 10.0 / 1200.0 < 30.0)
        tape.insert(tape.end(), recording.begin(), recording.end());
    const std::vector<float> piece = tape_sound::play(tape, faults);
    SF_INFO info{};
    info.samplerate = faults.rate;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* out = sf_open(argv[3], SFM_WRITE, &info);
    if (out == nullptr) {
        std::fprintf(stderr, "make-sound: %s: %s\n", argv[3], sf_strerror(nullptr));
        return 1;
    }
    auto left = static_cast<sf_count_t>(seconds * faults.rate);
    const std::vector<float> silence(piece.size(), 0.0f);
    while (left > 0) {
        const bool whole = left >= static_cast<sf_count_t>(piece.size());
        const sf_count_t n = whole ? static_cast<sf_count_t>(piece.size()) : left;
        if (sf_writef_float(out, whole ? piece.data() : silence.data(), n) != n) {
            std::fprintf(stderr, "make-sound: %s: cannot write\n", argv[3]);
            sf_close(out);
            return 1;
        }
        left -= n;
    }
    return sf_close(out) == 0 ? 0 : 1;
}
