// A tape read from its sound: the stages put together. For each channel,
// the sound's rate and speed are found first (tape_speed.hpp); then, in a
// second pass over the sound, one tone detector (tone_detector.hpp) feeds
// several framers, each deciding bits its own way (bit_framer.hpp), each
// framer's bytes go through the monitor's block reader, and the copies of
// each block that the passes heard are merged (block_merge.hpp). Of the
// channels, the one that gives the most good blocks is kept.
//
// The sound is read a piece at a time: what is held does not grow with
// its length, but for the blocks heard.
#pragma once

#include "audio/block_merge.hpp"
#include "audio/sound_file.hpp"

#include <cstdint>
#include <vector>

struct decoded_tape {
    int baud = 0;
    double speed = 1.0;
    int channel = 0;        // kept, from 0
    int channels = 0;
    int rate = 0;
    std::uint32_t good = 0;     // blocks heard good
    std::uint32_t refused = 0;  // good copies heard that no rule could trust
    std::vector<heard_block> blocks;  // in order of time
};

// Decodes the open sound. False, with `why`, where it cannot be read or no
// block is heard in it; a sound cut off part-way is decoded as far as it
// goes.
bool decode_sound(sound_file& sound, decoded_tape& tape, const char*& why);

// The same, on samples in memory (one channel), for tests of the stages
// together.
void decode_samples(const float* samples, std::size_t count, int rate, decoded_tape& tape);
