/*
 * Turns bytes into a bit sequence, walks it one output sample at a time to synthesise the two-tone
 * signal, and writes samples out as a sound file. The two functions share no state: what play
 * returns is one channel, which write_sound copies across the channels of each frame. Random
 * numbers come from generators seeded afresh in each call, so the same arguments give the same
 * samples from the same build.
 */
#include "tape_sound.hpp"

#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <stdexcept>

namespace tape_sound {

namespace {
constexpr double pi = 3.14159265358979323846;
}

std::vector<float> play(const std::vector<std::uint8_t>& bytes, const faults& f) {
    // Each bit, as the interface sends it: a start bit 0, 8 data bits low
    // first, the stop bits 1; and mark before and after.
    std::vector<bool> bits;
    // The fraction of a bit is dropped: 0.5 s at 1200 baud gives 600 bits.
    const int lead_bits = static_cast<int>(f.lead_seconds * f.baud);
    bits.insert(bits.end(), static_cast<std::size_t>(lead_bits), true);
    for (std::uint8_t byte : bytes) {
        bits.push_back(false);
        for (int k = 0; k < 8; ++k)
            bits.push_back(((byte >> k) & 1) != 0);
        for (int k = 0; k < f.stop_bits; ++k)
            bits.push_back(true);
    }
    bits.insert(bits.end(), static_cast<std::size_t>(lead_bits), true);

    // Cycles of each tone in a bit: a 0 one (four at 300 baud), a 1 two.
    const double zero_cycles = 1200.0 / f.baud;
    std::mt19937 random(f.seed);
    std::normal_distribution<double> gauss(0.0, 1.0);
    // A sine's RMS is its peak over the square root of 2, so a level of 0.7 with 20 dB gives a
    // deviation of about 0.0495.
    const double noise = f.level / std::sqrt(2.0) / std::pow(10.0, f.snr_db / 20.0);
    std::vector<float> out;
    double tape = 0;  // in bits
    const double dt = 1.0 / f.rate;
    double t = 0;
    // Carried on across bits, so the wave doesn't jump where the tone changes.
    double cycles = 0;  // phase, in cycles of the tone
    while (tape < static_cast<double>(bits.size())) {
        const bool one = bits[static_cast<std::size_t>(tape)];
        const double speed = f.speed * (1.0 + f.wow * std::sin(2 * pi * f.wow_hz * t) +
                                        f.flutter * std::sin(2 * pi * f.flutter_hz * t));
        // Drives both the phase and the place in the bits, so a speed change shifts pitch and bit
        // length together. At 44100 Hz and 1200 baud a bit lasts 36.75 samples; the fraction
        // carries over.
        const double step = speed * f.baud * dt;  // bits this sample
        cycles += step * zero_cycles * (one ? 2.0 : 1.0);
        tape += step;
        double tone = std::sin(2 * pi * cycles) + f.harmonic * std::sin(4 * pi * cycles + pi / 3);
        tone /= 1.0 + f.harmonic;
        // Dividing by the limit brings a cut wave back to full height: with clip 0.5, a peak of
        // 0.8 becomes 0.5, then 1. Limits above 1 change nothing.
        tone = std::clamp(tone, -f.clip, f.clip) / std::min(1.0, f.clip);
        double level = f.level;
        // Each dropout opens its period, the first at time 0. Hum and noise keep their strength
        // through it.
        if (f.dropout_every > 0 && std::fmod(t, f.dropout_every) < f.dropout_seconds)
            level *= f.dropout_depth;
        double x = level * tone * (f.inverted ? -1.0 : 1.0);
        x += f.hum * f.level * std::sin(2 * pi * 50.0 * t);
        x += f.dc + noise * gauss(random);
        out.push_back(static_cast<float>(std::clamp(x, -1.0, 1.0)));
        t += dt;
    }
    return out;
}

void write_sound(const std::string& path, const std::vector<float>& samples, int rate, int format, int channels,
                 int live) {
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = channels;
    info.format = format;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (file == nullptr)
        throw std::runtime_error(std::string("cannot write ") + path + ": " + sf_strerror(nullptr));
    // Floats written to integer samples are clipped, not wrapped.
    sf_command(file, SFC_SET_CLIPPING, nullptr, SF_TRUE);
    std::vector<float> frames(samples.size() * static_cast<std::size_t>(channels));
    std::mt19937 random(7);
    std::uniform_real_distribution<float> hiss(-0.002f, 0.002f);
    for (std::size_t i = 0; i < samples.size(); ++i)
        for (int c = 0; c < channels; ++c)
            frames[i * static_cast<std::size_t>(channels) + static_cast<std::size_t>(c)] =
                live >= 0 && c != live ? hiss(random) : samples[i];
    // Counted in frames, one sample per channel, not in single floats.
    const sf_count_t frame_count = static_cast<sf_count_t>(samples.size());
    if (sf_writef_float(file, frames.data(), frame_count) != frame_count) {
        sf_close(file);
        throw std::runtime_error("cannot write " + path);
    }
    sf_close(file);
}

}  // namespace tape_sound
