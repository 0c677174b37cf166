// Samples as a platform's own decoder hands them on (PCM or float,
// little-endian, the channels interleaved), made floats from -1 to 1 as
// the Linux build's libsndfile makes them, to the bit: so that a sound
// decoded by either gives the same tape.
#pragma once

#include <cstddef>
#include <cstdint>

enum class sample_kind { unsigned8, signed16, signed24, signed32, float32, float64 };

// The bytes of one sample of `kind`.
std::size_t sample_width(sample_kind kind);

// Makes `count` samples at `in` floats at `out`, integers scaled (not
// clipped) and float samples held within sound_loudest, one that is no
// number read as silence, as read_sound gives them.
void samples_to_floats(const std::uint8_t* in, std::size_t count, sample_kind kind, float* out);
