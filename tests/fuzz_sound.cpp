// libFuzzer: any bytes, as the sound of a tape. The first byte picks the
// sample rate; the second, how the rest is heard: as 16-bit samples (where
// 7FFF is a sample that is no number and 7FFE an infinity, as a float file
// may hold), or as tape bytes played as the cassette interface plays them,
// at a speed and a level the byte also picks, so that the fuzzer reaches
// the framers and the block merge with bytes of its own. The decoder must
// end, read nothing out of bounds, and give blocks that are blocks.
#include "audio/audio_decoder.hpp"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <vector>

namespace {

constexpr int rates[] = {8000, 11025, 16000, 22050, 44100, 48000, 96000, 4000};

// Bytes as a UART sends them (start bit 0, eight bits from the lowest, a
// stop bit 1), each bit one cycle of 1200 Hz for a 0 or two of 2400 Hz
// for a 1, at 1200 baud times `speed`.
void play(const std::uint8_t* bytes, std::size_t count, int rate, double speed, float level,
          std::vector<float>& samples) {
    constexpr double pi = 3.14159265358979323846;
    const double bit = rate / (1200.0 * speed);
    double phase = 0, at = 0;
    auto tone = [&](bool one) {
        const double step = 2 * pi * (one ? 2 : 1) / bit;
        for (const double end = at + bit; at < end; at += 1) {
            samples.push_back(level * static_cast<float>(std::sin(phase)));
            phase += step;
        }
    };
    for (int i = 0; i < 200; ++i)
        tone(true);
    for (std::size_t i = 0; i < count; ++i) {
        tone(false);
        for (int k = 0; k < 8; ++k)
            tone((bytes[i] >> k & 1) != 0);
        tone(true);
    }
    for (int i = 0; i < 200; ++i)
        tone(true);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* input, std::size_t size) {
    if (size < 2)
        return 0;
    const int rate = rates[input[0] % (sizeof rates / sizeof rates[0])];
    const std::uint8_t how = input[1];
    const std::uint8_t* rest = input + 2;
    const std::size_t count = size - 2;
    std::vector<float> samples;
    if ((how & 1) != 0) {
        // Speed 0.85 to 1.15, level 0.01 to 1; a block and a little more,
        // so that a run stays short.
        play(rest, count < 320 ? count : 320, rate, 0.85 + 0.3 * ((how >> 1) & 15) / 15.0, 0.01f + 0.99f * static_cast<float>(how >> 5) / 7.0f,
             samples);
    } else {
        for (std::size_t i = 0; i + 1 < count; i += 2) {
            const int value = rest[i] | rest[i + 1] << 8;
            samples.push_back(value == 0x7FFF   ? std::numeric_limits<float>::quiet_NaN()
                              : value == 0x7FFE ? std::numeric_limits<float>::infinity()
                                                : static_cast<float>(static_cast<std::int16_t>(value)) / 32768.0f);
        }
    }
    decoded_tape tape;
    decode_samples(samples.data(), samples.size(), rate, tape);
    for (const heard_block& block : tape.blocks)
        if (block.length < 1 || block.length > 256 || block.have > block.length || (block.good && block.have != block.length))
            std::abort();
    if (tape.good > tape.blocks.size())
        std::abort();
    return 0;
}
