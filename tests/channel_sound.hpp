// The sound of a tape made by a model of a whole cassette channel that
// this project did not write (a recorder's level control and equalisation,
// tape saturation, head losses, wow and flutter, dropouts, hum, hiss, the
// sound card): tape_channel.py, found beside the source tree or through
// CAS_TO_TAP_TAPE_CHANNEL. It needs python3 with numpy. Where it is not
// found, a test skips with the reason.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace channel_sound {

// A block as the model's sidecar tells it: where it lies in the sound, and
// whether damage (a dropout, a click) came within a byte of it.
struct block {
    int save = 0;
    int number = 0;
    std::uint16_t address = 0;
    int length = 0;    // 1 to 256
    double start = 0;  // seconds: from the 00 before the four FF ...
    double end = 0;    // ... to the end of its data checksum
    bool damaged = false;
};

struct sound {
    sound() = default;
    ~sound();  // removes its scratch folder, and the sound in it
    sound(const sound&) = delete;
    sound& operator=(const sound&) = delete;

    std::string folder;  // scratch, made for it
    std::string path;    // the sound file
    int rate = 0;
    int channels = 0;
    double duration = 0;  // seconds
    double speed = 1;     // the tape's, on average: 1.02 runs 2 % fast
    std::vector<block> blocks;
};

// Where the model is, or "" where it cannot be run (`why` says why).
std::string model_path(std::string& why);

// Records `cas` through the model with its `options` ("--preset", "bad",
// "--seed", "3", ...) into `out` (a WAV, or `extension` where given: sox
// makes the others). False, with `why`, where the model is not found or
// fails: the test skips on the first, fails on the second (`missing`).
bool record(const std::vector<std::uint8_t>& cas, const std::vector<std::string>& options, sound& out,
            std::string& why, bool& missing, const std::string& extension = ".wav");

// A tape and how to record it.
struct recording {
    std::vector<std::uint8_t> cas;
    std::vector<std::string> options;
};

// Records each tape into `out` (as many sounds, made by the caller), all
// at once: the model takes a second or so for each.
bool record_all(const std::vector<recording>& tapes, std::vector<sound>& out, std::string& why, bool& missing);

}  // namespace channel_sound

// Records into `sound` (or, for RECORD_ALL_THROUGH_CHANNEL, each tape
// into its sound), or skips the test where the model is missing and fails
// it where the model fails.
#define RECORD_THROUGH_CHANNEL(cas, options, sound)                                  \
    do {                                                                             \
        std::string channel_why_;                                                    \
        bool channel_missing_ = false;                                               \
        if (!channel_sound::record((cas), (options), (sound), channel_why_, channel_missing_)) { \
            if (channel_missing_)                                                    \
                GTEST_SKIP() << channel_why_;                                        \
            FAIL() << channel_why_;                                                  \
        }                                                                            \
    } while (false)

#define RECORD_ALL_THROUGH_CHANNEL(tapes, sounds)                                    \
    do {                                                                             \
        std::string channel_why_;                                                    \
        bool channel_missing_ = false;                                               \
        if (!channel_sound::record_all((tapes), (sounds), channel_why_, channel_missing_)) { \
            if (channel_missing_)                                                    \
                GTEST_SKIP() << channel_why_;                                        \
            FAIL() << channel_why_;                                                  \
        }                                                                            \
    } while (false)
