#include "audio/tape_speed.hpp"

#include "files/math_library.hpp"

#include <algorithm>
#include <cmath>

#if defined(__SSE2__)
#include <xmmintrin.h>
#endif

namespace {

constexpr double pi = 3.14159265358979323846;

// Seconds a window of the search spans.
constexpr double window_seconds = 0.5;

// The share of a window's cycles kept that makes it tone, and the fewest:
// hiss has a few cycles that happen to agree with a neighbour.
constexpr double tone_share = 0.35;
constexpr double going_on_share = 0.25;
constexpr std::uint32_t fewest_kept = 100;
constexpr std::uint32_t fewest_steady = 20;

// How close to its neighbours' a cycle's period is for its speed to count.
constexpr double steady = 0.06;

// How far from the speeds' middle a cycle's may be and count.
constexpr double trimmed = 0.025;

// How far a window's speed may stand from its stretch's, and how many
// windows of no tone a stretch passes over (a dropout, a burst of noise).
constexpr double same_speed = 0.03;
constexpr std::int64_t quiet_passed_over = 2;

// The share of a window's cycles between the tones' periods that, where no
// cycle tells the speed, goes on with the stretch: hiss has its crossings
// spread far wider.
constexpr double between_share = 0.95;

// Windows in a row, at another rate or speed, that begin a stretch.
constexpr std::size_t windows_to_change = 4;

// The tone a period in samples makes at `rate`: 1 the 0's (1200 Hz), 2
// the 1's (2400 Hz), 0 neither, for any speed from 0.85 to 1.15.
int kind_of(double period, double rate) {
    if (!(period > 0))
        return 0;
    const double frequency = rate / period;
    if (frequency > 1200.0 * 0.83 && frequency < 1200.0 * 1.2)
        return 1;
    if (frequency > 2400.0 * 0.83 && frequency < 2400.0 * 1.2)
        return 2;
    return 0;
}

// Whether a neighbour's period agrees with a cycle's: the same tone
// within 12 %, or the other at twice or half the period.
bool agrees(double period, int kind, double neighbour, int neighbour_kind) {
    if (neighbour_kind == 0)
        return false;
    double ratio = neighbour / period;
    if (neighbour_kind != kind)
        ratio *= kind == 1 ? 2.0 : 0.5;
    return ratio > 0.88 && ratio < 1.12;
}

void end_run(tape_speed_finder& finder, tape_speed_finder::track& track) {
    // At 1200 baud a 1 is two cycles of 2400 Hz and a 0 one of 1200 Hz; at
    // 300 baud eight and four.
    if (track.run_kind == 2) {
        if (track.run >= 1 && track.run <= 5)
            ++finder.short_runs;
        else if (track.run >= 6 && track.run <= 10)
            ++finder.long_runs;
    } else if (track.run_kind == 1) {
        if (track.run <= 2)
            ++finder.short_runs;
        else if (track.run <= 5)
            ++finder.long_runs;
    }
    track.run = 0;
}

// The window's rate from its runs: 0 where it holds too few to tell (the
// idle tone alone).
int baud_of(std::uint32_t short_runs, std::uint32_t long_runs) {
    if (short_runs + long_runs < 8)
        return 0;
    return long_runs > short_runs ? 300 : 1200;
}

void close_stretch(tape_speed_finder& finder) {
    if (finder.open) {
        if (finder.building.baud == 0)
            finder.building.baud = baud_of(finder.building.short_runs, finder.building.long_runs);
        finder.stretches.push_back(finder.building);
    }
    finder.open = false;
}

int known_baud(const tape_stretch& s) {
    return s.baud != 0 ? s.baud : baud_of(s.short_runs, s.long_runs);
}

// Whether a window's tone goes with a stretch's: within 3 % of its speed,
// and at its rate where both are known.
bool goes_with(const tape_stretch& window, const tape_stretch& stretch) {
    const int a = known_baud(window), b = known_baud(stretch);
    return std::fabs(window.speed / stretch.speed - 1.0) < same_speed && (a == 0 || b == 0 || a == b);
}

void add_to(tape_stretch& stretch, const tape_stretch& window) {
    // A window that told no speed (bytes of 55 at 1200 baud) weighs nothing;
    // stretches begun of such windows alone keep the speed they were given.
    const double cycles = stretch.cycles + window.cycles;
    if (cycles > 0)
        stretch.speed = (stretch.speed * stretch.cycles + window.speed * window.cycles) / cycles;
    stretch.cycles = cycles;
    stretch.end = window.end;
    stretch.short_runs += window.short_runs;
    stretch.long_runs += window.long_runs;
}

// A window of tone into the stretches. One that does not go with the
// stretch being built waits: a few in a row that go with each other begin
// a stretch of their own (another save, at another rate or speed); one
// that the stretch's tone follows again was wow, and is taken in.
void add_window(tape_speed_finder& finder, const tape_stretch& window) {
    finder.quiet = 0;
    if (!finder.open) {
        finder.open = true;
        finder.building = window;
        return;
    }
    std::vector<tape_stretch>& waiting = finder.waiting;
    if (goes_with(window, finder.building)) {
        for (const tape_stretch& w : waiting)
            add_to(finder.building, w);
        waiting.clear();
        add_to(finder.building, window);
        return;
    }
    waiting.push_back(window);
    if (waiting.size() < windows_to_change)
        return;
    tape_stretch next = waiting.front();
    bool together = true;
    for (std::size_t i = 1; i < waiting.size(); ++i) {
        together = together && goes_with(waiting[i], next);
        add_to(next, waiting[i]);
    }
    if (together) {
        close_stretch(finder);
        finder.open = true;
        finder.building = next;
        waiting.clear();
    } else {
        add_to(finder.building, waiting.front());
        waiting.erase(waiting.begin());
    }
}

// Ends the window that ends at `end`: tone or not, and into a stretch.
void end_window(tape_speed_finder& finder, std::int64_t end) {
    std::vector<float>& speeds = finder.speeds;
    const std::uint32_t kept = finder.kept;
    const auto steady_cycles = static_cast<std::uint32_t>(speeds.size());
    // A stretch goes on with less than it takes to begin one: noise
    // loses more of the cycles of a fast tape's 1s than of its leader.
    const double share = finder.open ? going_on_share : tone_share;
    const std::uint32_t fewest = finder.open ? fewest_steady / 2 : fewest_steady;
    const bool tone = kept >= (finder.open ? fewest_kept / 2 : fewest_kept) && static_cast<double>(kept) >= share * finder.crossings &&
                      steady_cycles >= fewest;
    if (tone) {
        // The periods' middle, then their mean near it, twice: the cycles
        // of a tone's own period gather there, and the few that noise or
        // a click moved lie elsewhere, and are trimmed. The periods are
        // averaged, not the speeds they say: a mean of 1 / period is
        // pulled up by their spread (0.7 % at 8,000 samples a second).
        const std::size_t middle = steady_cycles / 2;
        std::nth_element(speeds.begin(), speeds.begin() + static_cast<std::ptrdiff_t>(middle), speeds.end());
        double period = speeds[middle];
        double weight = 0;
        for (int round = 0; round < 3; ++round) {
            double sum = 0;
            weight = 0;
            for (const float said : speeds)
                if (std::fabs(said - period) < trimmed * period) {
                    sum += said;
                    weight += 1;
                }
            if (weight > 0)
                period = sum / weight;
        }
        const double speed = 1.0 / period;
        tape_stretch window;
        window.start = finder.window_start;
        window.end = end;
        window.speed = speed;
        window.cycles = weight;
        window.short_runs = finder.short_runs;
        window.long_runs = finder.long_runs;
        add_window(finder, window);
    } else if (finder.open && finder.crossings >= fewest_kept && finder.between >= between_share * finder.crossings) {
        // Tone, but hardly a cycle of it lies between two of its own: bytes
        // whose every 0 stands alone between 1s (55s at 1200 baud), whose
        // crossings the filter moves to periods between the tones'. It
        // tells no speed, and goes on at the stretch's.
        tape_stretch window;
        window.start = finder.window_start;
        window.end = end;
        window.speed = finder.building.speed;
        window.cycles = 0;
        window.short_runs = finder.short_runs;
        window.long_runs = finder.long_runs;
        add_window(finder, window);
    } else if (finder.open && ++finder.quiet > quiet_passed_over) {
        for (const tape_stretch& w : finder.waiting)
            add_to(finder.building, w);
        finder.waiting.clear();
        close_stretch(finder);
    }
    speeds.clear();
    finder.crossings = 0;
    finder.between = 0;
    finder.kept = 0;
    finder.short_runs = 0;
    finder.long_runs = 0;
    finder.window_start = end;
}

// The middle of a track's last three periods told by its neighbours.
void tell_cycle(tape_speed_finder& finder, tape_speed_finder::track& track) {
    const double period = track.periods[1];
    const int kind = track.kinds[1];
    int kept = 0;
    if (kind != 0 && (agrees(period, kind, track.periods[0], track.kinds[0]) ||
                      agrees(period, kind, track.periods[2], track.kinds[2]))) {
        kept = kind;
        ++finder.kept;
        // Its speed counts where both neighbours are of its own tone and
        // close to its period: a cycle beside a change of tone is drawn
        // out or cut short by the recorder's filters, which shift the two
        // tones' phases apart.
        if (track.kinds[0] == kind && track.kinds[2] == kind && std::fabs(track.periods[0] / period - 1.0) < steady &&
            std::fabs(track.periods[2] / period - 1.0) < steady) {
            const double own = finder.rate / (kind == 1 ? 1200.0 : 2400.0);
            finder.speeds.push_back(static_cast<float>(period / own));
        }
    }
    // A run counts only between two changes of tone, from one kept cycle
    // to one of the other tone, with at most one cycle between them (the
    // change's own, drawn out or cut short): one that cycles lost to noise
    // cut short would say the other rate. A single cycle lost within a run
    // is taken as one of it.
    if (kept == 0) {
        if (++track.lost > 1) {
            track.run_kind = 0;
            track.bounded = false;
        }
        return;
    }
    if (kept != track.run_kind) {
        const bool clean_change = track.run_kind != 0 && track.lost <= 1;
        if (clean_change && track.bounded)
            end_run(finder, track);
        track.bounded = clean_change;
        track.run_kind = kept;
        track.run = 0;
    }
    track.run += 1 + (track.run > 0 ? track.lost : 0);
    track.lost = 0;
}

// A crossing at `at` on a track: a cycle ends there.
void cross(tape_speed_finder& finder, tape_speed_finder::track& track, double at) {
    if (track.last_crossing >= 0) {
        const double period = at - track.last_crossing;
        track.periods[0] = track.periods[1];
        track.periods[1] = track.periods[2];
        track.periods[2] = period;
        track.kinds[0] = track.kinds[1];
        track.kinds[1] = track.kinds[2];
        track.kinds[2] = kind_of(period, finder.rate);
        ++finder.crossings;
        const double frequency = finder.rate / period;
        if (frequency > 1200.0 * 0.83 && frequency < 2400.0 * 1.2)
            ++finder.between;
        tell_cycle(finder, track);
    }
    track.last_crossing = at;
}

}  // namespace

std::size_t skip_same_sign_plain(const float* samples, std::size_t from, std::size_t until, bool below) {
    std::size_t k = from;
    while (k < until && (samples[k] < 0) == below)
        ++k;
    return k;
}

std::size_t skip_same_sign(const float* samples, std::size_t from, std::size_t until, bool below) {
#if defined(__SSE2__)
    // Four samples at a time: most stretches between crossings are several
    // samples long (a cycle of the 1's tone is 18 at 44.1 kHz).
    const __m128 zero = _mm_setzero_ps();
    const int same = below ? 0xf : 0;
    std::size_t k = from;
    for (; k + 4 <= until; k += 4) {
        const int signs = _mm_movemask_ps(_mm_cmplt_ps(_mm_loadu_ps(samples + k), zero));
        if (signs != same)
            return k + static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(signs ^ same)));
    }
    return skip_same_sign_plain(samples, k, until, below);
#else
    return skip_same_sign_plain(samples, from, until, below);
#endif
}

void reset_speed_finder(tape_speed_finder& finder, double rate) {
    finder = tape_speed_finder{};
    finder.rate = rate;
    finder.window = std::max<std::int64_t>(1, static_cast<std::int64_t>(rate * window_seconds));
    finder.speeds.reserve(static_cast<std::size_t>(window_seconds * 2400.0 * 1.3));
    // A 2nd-order Butterworth low pass at 1800 Hz: most of the 0's tone's
    // 2nd harmonic out, and little of the 1's tone at the highest speed.
    const double w = 2.0 * pi * std::min(1800.0, rate * 0.45) / rate;
    const math_calls& math = math_library();
    const double c = math.cos(w);
    const double alpha = math.sin(w) / (2.0 * 0.7071);
    const double a0 = 1.0 + alpha;
    double* f = finder.low_pass;
    f[0] = (1.0 - c) / 2.0 / a0;
    f[1] = (1.0 - c) / a0;
    f[2] = f[0];
    f[3] = -2.0 * c / a0;
    f[4] = (1.0 - alpha) / a0;
}

void find_speed_in(tape_speed_finder& finder, const float* samples, std::size_t count) {
    finder.smoothed.resize(std::max(finder.smoothed.size(), count));
    float* const smoothed = finder.smoothed.data();
    {
        // The coefficients held apart from the finder, so that the stores
        // of the loop do not make them be read again at every sample.
        const double f0 = finder.low_pass[0], f1 = finder.low_pass[1], f2 = finder.low_pass[2];
        const double f3 = finder.low_pass[3], f4 = finder.low_pass[4];
        double z0 = finder.state[0], z1 = finder.state[1];
        for (std::size_t i = 0; i < count; ++i) {
            // Transposed direct form II, each state's sum taken with what
            // is known before the output: the output waits on a multiply
            // and two adds of the last, not three.
            const double x = samples[i];
            const double y = f0 * x + z0;
            z0 = (f1 * x + z1) - f3 * y;
            z1 = f2 * x - f4 * y;
            smoothed[i] = static_cast<float>(y);
        }
        finder.state[0] = z0;
        finder.state[1] = z1;
    }
    // From crossing to crossing: between them, each sample is only looked
    // at for its sign.
    float previous = finder.previous;
    const std::int64_t first = finder.position;
    std::size_t i = 0;
    while (i < count) {
        const std::int64_t window_end = finder.window_start + finder.window;
        const std::size_t until =
            static_cast<std::size_t>(std::min<std::int64_t>(static_cast<std::int64_t>(count), window_end - first));
        std::size_t k = skip_same_sign(smoothed, i, until, previous < 0);
        if (k > i)
            previous = smoothed[k - 1];
        if (k < until) {
            const double y = smoothed[k];
            const double at = static_cast<double>(first + static_cast<std::int64_t>(k)) - y / (y - previous);
            cross(finder, finder.tracks[y < 0 ? 1 : 0], at);
            previous = smoothed[k];
            i = k + 1;
            continue;
        }
        i = k;
        if (first + static_cast<std::int64_t>(i) == window_end) {
            finder.position = window_end;
            end_window(finder, window_end);
        }
    }
    finder.position = first + static_cast<std::int64_t>(count);
    finder.previous = previous;
}

void end_speed_search(tape_speed_finder& finder) {
    if (finder.position > finder.window_start)
        end_window(finder, finder.position);
    for (const tape_stretch& w : finder.waiting)
        add_to(finder.building, w);
    finder.waiting.clear();
    close_stretch(finder);
}

tape_speed speed_of(const tape_stretch& stretch) {
    tape_speed found;
    found.found = stretch.cycles > 0;
    found.baud = stretch.baud != 0 ? stretch.baud : 1200;
    found.speed = stretch.speed;
    return found;
}

tape_speed speed_found(const tape_speed_finder& finder) {
    const tape_stretch* longest = nullptr;
    for (const tape_stretch& stretch : finder.stretches)
        if (longest == nullptr || stretch.cycles > longest->cycles)
            longest = &stretch;
    return longest != nullptr ? speed_of(*longest) : tape_speed{};
}
