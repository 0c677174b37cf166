/*
 * Turns raw little-endian sample bytes into floats, one sample at a time. The width of a kind sets
 * the step through the input, and each sample is then put together from its bytes by shifts, so
 * neither the host's byte order nor the input's alignment matters. No state is kept between calls.
 */
#include "audio/sample_kinds.hpp"

#include "audio/sound_file.hpp"

#include <algorithm>
#include <cstring>

std::size_t sample_width(sample_kind kind) {
    switch (kind) {
    case sample_kind::unsigned8:
        return 1;
    case sample_kind::signed16:
        return 2;
    case sample_kind::signed24:
        return 3;
    case sample_kind::signed32:
    case sample_kind::float32:
        return 4;
    case sample_kind::float64:
        return 8;
    }
    return 1;
}

namespace {

// One sample, as libsndfile scales it: 8 and 16 bits as 16 over 32768;
// 24 in the top three bytes of 32, and 32, made a float and then scaled,
// so that a 32-bit sample rounds once, as there.
float sample_at(const std::uint8_t* in, sample_kind kind) {
    switch (kind) {
    case sample_kind::unsigned8:
        // 128 is the midpoint: 0 gives -1, 128 gives 0 and 255 gives 32512 / 32768 = 0.9921875.
        return static_cast<float>((in[0] - 128) * 256) * (1.0f / 32768.0f);
    case sample_kind::signed16: {
        const auto bits = static_cast<std::uint16_t>(in[0] | in[1] << 8);
        std::int16_t value;
        std::memcpy(&value, &bits, sizeof value);
        return static_cast<float>(value) * (1.0f / 32768.0f);
    }
    case sample_kind::signed24:
    case sample_kind::signed32: {
        const bool wide = kind == sample_kind::signed32;
        // With 24 bits the lowest byte stays zero and the sample's sign bit lands in bit 31, so no
        // sign extension is needed: bytes 00 00 80 give -1.
        const std::uint32_t bits = (wide ? static_cast<std::uint32_t>(in[0]) : 0) |
                                   static_cast<std::uint32_t>(in[wide ? 1 : 0]) << 8 |
                                   static_cast<std::uint32_t>(in[wide ? 2 : 1]) << 16 |
                                   static_cast<std::uint32_t>(in[wide ? 3 : 2]) << 24;
        std::int32_t value;
        std::memcpy(&value, &bits, sizeof value);
        // The cast rounds to 24 significant bits, so 0x7FFFFFFF becomes exactly 1.
        return static_cast<float>(value) * (1.0f / 2147483648.0f);
    }
    case sample_kind::float32: {
        const std::uint32_t bits = static_cast<std::uint32_t>(in[0]) | static_cast<std::uint32_t>(in[1]) << 8 |
                                   static_cast<std::uint32_t>(in[2]) << 16 | static_cast<std::uint32_t>(in[3]) << 24;
        float value;
        std::memcpy(&value, &bits, sizeof value);
        // Only a NaN differs from itself; without this test the clamp would turn it into
        // -sound_loudest.
        return value == value ? std::min(sound_loudest, std::max(-sound_loudest, value)) : 0.0f;
    }
    case sample_kind::float64: {
        std::uint64_t bits = 0;
        // From the last byte down, so that in[7] ends in the top bits.
        for (int i = 7; i >= 0; --i)
            bits = bits << 8 | in[i];
        double value;
        std::memcpy(&value, &bits, sizeof value);
        // Clamped while still a double, since a value beyond float's range must not reach the
        // cast.
        return value == value
                   ? static_cast<float>(std::min<double>(sound_loudest, std::max<double>(-sound_loudest, value)))
                   : 0.0f;
    }
    }
    return 0.0f;
}

}  // namespace

// `count` is of single samples over all channels, so `in` must hold count * width bytes.
void samples_to_floats(const std::uint8_t* in, std::size_t count, sample_kind kind, float* out) {
    const std::size_t width = sample_width(kind);
    for (std::size_t i = 0; i < count; ++i)
        out[i] = sample_at(in + i * width, kind);
}
