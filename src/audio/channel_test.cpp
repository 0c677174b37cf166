// The decoder on sound it did not make: tapes recorded through a model of
// a whole cassette channel (tests/channel_sound.hpp). Every block that no
// damage touched is heard, and right; no block heard good is wrong.
#include "audio/audio_decoder.hpp"

#include "channel_sound.hpp"
#include "recording.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

using recording::bytes;

// Machine code of `size` bytes from `address`, as `W` writes it.
bytes code_of(std::size_t size, unsigned seed) {
    bytes out(size);
    for (std::size_t i = 0; i < out.size(); ++i)
        out[i] = static_cast<std::uint8_t>((i * 13 + seed * 71) ^ (i >> 3) ^ (i * i >> 5));
    return out;
}

struct heard {
    decoded_tape tape;
    bool read = false;
    std::string why;
};

heard decode_file(const std::string& path) {
    heard result;
    file_identity identity;
    std::int64_t size = -1;
    const os_file file = open_for_reading(path.c_str(), identity, size);
    sound_file sound;
    if (!file || !open_sound(file, sound)) {
        result.why = "cannot open " + path;
        return result;
    }
    const char* why = "";
    result.read = decode_sound(sound, result.tape, why);
    result.why = why;
    return result;
}

struct tally {
    std::size_t right = 0;  // blocks heard good and as recorded
    std::size_t wrong = 0;  // heard good, not as recorded
    std::size_t clean_missed = 0;  // blocks no damage touched, not heard right
};

// Compares what was heard with the code recorded from `address`.
tally tally_of(const heard& result, const bytes& code, std::uint16_t address,
               const std::vector<channel_sound::block>& recorded) {
    tally t;
    std::vector<bool> found(recorded.size(), false);
    for (const heard_block& block : result.tape.blocks) {
        if (!block.good)
            continue;
        const std::size_t from = static_cast<std::size_t>(static_cast<std::uint16_t>(block.address - address));
        const bool right = from % 256 == 0 && from + block.length <= code.size() &&
                           (from + block.length == code.size() || block.length == 256) &&
                           block.number == (code.size() - from - 1) / 256 &&
                           std::memcmp(block.data, code.data() + from, block.length) == 0;
        ++(right ? t.right : t.wrong);
        for (std::size_t i = 0; i < recorded.size(); ++i)
            if (right && recorded[i].address == block.address)
                found[i] = true;
    }
    for (std::size_t i = 0; i < recorded.size(); ++i)
        if (!recorded[i].damaged && !found[i])
            ++t.clean_missed;
    return t;
}

TEST(ChannelSound, AGoodRecorderGivesEveryBlock) {
    const bytes code = code_of(700, 1);
    const bytes cas = recording::joined({recording::leader_nulls(), recording::monitor_blocks(code, 0x1000)});
    channel_sound::sound sound;
    RECORD_THROUGH_CHANNEL(cas, (std::vector<std::string>{"--preset", "good", "--seed", "1"}), sound);
    ASSERT_EQ(sound.blocks.size(), 3u);
    const heard result = decode_file(sound.path);
    ASSERT_TRUE(result.read) << result.why;
    const tally t = tally_of(result, code, 0x1000, sound.blocks);
    EXPECT_EQ(t.right, 3u);
    EXPECT_EQ(t.wrong, 0u);
    EXPECT_EQ(t.clean_missed, 0u);
}

}  // namespace
