#include "audio/tape_speed.hpp"

#include "audio/setup_math.hpp"

#include <algorithm>
#include <cmath>

namespace {

constexpr double lowest_frequency = 700.0;
constexpr double bin_hertz = 5.0;

// The share of cycles at the tones' peaks that lets the search end early:
// a clean capture has half or more there, one under heavy noise a tenth.
constexpr double clean_enough = 0.35;

int bin_of(double frequency) {
    if (!(frequency >= lowest_frequency))  // and no number
        return -1;
    const int bin = static_cast<int>((frequency - lowest_frequency) / bin_hertz);
    return bin < tape_speed_finder::bins ? bin : -1;
}

// The cycle a period makes: 1 a 0's tone, 2 a 1's, 0 neither, for any
// speed from 0.85 to 1.15.
int kind_of(double frequency) {
    if (frequency > 850.0 && frequency < 1650.0)
        return 1;
    if (frequency > 1800.0 && frequency < 3300.0)
        return 2;
    return 0;
}

void end_run(tape_speed_finder& finder) {
    // At 1200 baud a 1 is two cycles of 2400 Hz and a 0 one of 1200 Hz; at
    // 300 baud eight and four.
    if (finder.run_kind == 2) {
        if (finder.run >= 1 && finder.run <= 5)
            ++finder.short_runs;
        else if (finder.run >= 6 && finder.run <= 10)
            ++finder.long_runs;
    } else if (finder.run_kind == 1) {
        if (finder.run <= 2)
            ++finder.short_runs;
        else if (finder.run <= 5)
            ++finder.long_runs;
    }
    finder.run = 0;
}

// The peak of the histogram between two frequencies, refined as the mean
// of the frequencies counted within 1 % of it.
bool peak_between(const tape_speed_finder& finder, double low, double high, double& peak, std::uint64_t& weight) {
    const int from = bin_of(low);
    int to = bin_of(high);
    if (from < 0)
        return false;
    if (to < 0)
        to = tape_speed_finder::bins - 1;
    int best = from;
    for (int bin = from; bin <= to; ++bin)
        if (finder.histogram[bin] > finder.histogram[best])
            best = bin;
    if (finder.histogram[best] == 0)
        return false;
    double sum = 0;
    weight = 0;
    const double centre = lowest_frequency + (best + 0.5) * bin_hertz;
    const int reach = static_cast<int>(centre * 0.01 / bin_hertz + 0.5);
    for (int bin = best - reach; bin <= best + reach; ++bin) {
        if (bin < 0 || bin >= tape_speed_finder::bins)
            continue;
        sum += finder.sums[bin];
        weight += finder.histogram[bin];
    }
    peak = sum / static_cast<double>(weight);
    return true;
}

}  // namespace

void reset_speed_finder(tape_speed_finder& finder, double rate) {
    finder = tape_speed_finder{};
    finder.rate = rate;
    // A 4th-order Butterworth low pass: two biquads, Q 0.541 and 1.307.
    const double qs[2] = {0.5412, 1.3066};
    const double w = 2.0 * setup_math::pi * std::min(1700.0, rate * 0.45) / rate;
    for (int i = 0; i < 2; ++i) {
        const double alpha = setup_math::sin_of(w) / (2.0 * qs[i]);
        const double a0 = 1.0 + alpha;
        const double c = setup_math::cos_of(w);
        double* f = finder.low_pass[i];
        f[0] = (1.0 - c) / 2.0 / a0;
        f[1] = (1.0 - c) / a0;
        f[2] = f[0];
        f[3] = -2.0 * c / a0;
        f[4] = (1.0 - alpha) / a0;
    }
}

void find_speed_in(tape_speed_finder& finder, const float* samples, std::size_t count, std::size_t stride) {
    // The mean follows hum and a DC offset, over about a millisecond.
    const double follow = 1.0 - setup_math::exp_of(-2.0 * setup_math::pi * 150.0 / finder.rate);
    double dc = finder.dc;
    double previous = finder.previous;
    for (std::size_t i = 0; i < count; ++i, ++finder.position) {
        double x = samples[i * stride];
        for (int b = 0; b < 2; ++b) {
            // Transposed direct form II.
            const double* f = finder.low_pass[b];
            double* z = finder.state[b];
            const double out = f[0] * x + z[0];
            z[0] = f[1] * x - f[3] * out + z[1];
            z[1] = f[2] * x - f[4] * out;
            x = out;
        }
        dc += (x - dc) * follow;
        const double y = x - dc;
        if (previous < 0 && y >= 0) {
            const double at = static_cast<double>(finder.position) - y / (y - previous);
            if (finder.last_crossing >= 0) {
                const double frequency = finder.rate / (at - finder.last_crossing);
                const int bin = bin_of(frequency);
                if (bin >= 0) {
                    ++finder.histogram[bin];
                    finder.sums[bin] += frequency;
                }
                const int kind = kind_of(frequency);
                if (kind != finder.run_kind) {
                    end_run(finder);
                    finder.run_kind = kind;
                }
                ++finder.run;
                ++finder.cycles;
            }
            finder.last_crossing = at;
        }
        previous = y;
    }
    finder.dc = dc;
    finder.previous = previous;
}

tape_speed speed_found(const tape_speed_finder& finder) {
    tape_speed found;
    double high = 0, low = 0;
    std::uint64_t high_weight = 0, low_weight = 0;
    const bool has_high = peak_between(finder, 2400.0 * 0.84, 2400.0 * 1.16, high, high_weight);
    const bool has_low = peak_between(finder, 1200.0 * 0.84, 1200.0 * 1.16, low, low_weight);
    if (!has_high && !has_low)
        return found;
    found.found = true;
    // The mark tone is the surer: the 1200 Hz cycles of a distorted wave
    // cross zero unevenly. Where both agree, both are taken.
    if (has_high && has_low && std::fabs(high / 2400.0 - low / 1200.0) < 0.03)
        found.speed = (high / 2400.0 * static_cast<double>(high_weight) + low / 1200.0 * static_cast<double>(low_weight)) /
                      static_cast<double>(high_weight + low_weight);
    else
        found.speed = has_high ? high / 2400.0 : low / 1200.0;
    found.baud = finder.long_runs > finder.short_runs ? 300 : 1200;
    if (finder.cycles > 0)
        found.clean = static_cast<double>((has_high ? high_weight : 0) + (has_low ? low_weight : 0)) /
                      static_cast<double>(finder.cycles);
    return found;
}

bool speed_settled(tape_speed_finder& finder, std::uint64_t cycles_a_look, std::uint64_t most) {
    if (finder.cycles >= most)
        return true;
    if (finder.cycles < finder.looked_at + cycles_a_look)
        return false;
    finder.looked_at = finder.cycles;
    const tape_speed now = speed_found(finder);
    // Within a twentieth of a percent: far less than a byte's timing takes
    // up, and than a tape's speed drifts within a file; and from tones
    // clean enough that most cycles lie at their peaks. Under noise an
    // estimate may hold from one look to the next by chance, far from the
    // speed: there all the cycles are counted.
    const bool held = now.found && finder.looked_baud == now.baud &&
                      std::fabs(now.speed - finder.looked_speed) < 0.0005 && now.clean >= clean_enough;
    finder.looked_baud = now.found ? now.baud : 0;
    finder.looked_speed = now.speed;
    return held;
}
