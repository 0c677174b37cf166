// Samples as a platform's decoder hands them on, made floats to the bit as
// the Linux build's reader (libsndfile) makes the same bytes of a WAV file.
#include "audio/sample_kinds.hpp"

#include "audio/sound_file.hpp"
#include "scratch_file.hpp"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <cstring>
#include <random>
#include <vector>

namespace {

struct kind_case {
    sample_kind kind;
    int format;  // libsndfile's, in a WAV file
    const char* name;
};

class SampleKinds : public testing::TestWithParam<kind_case> {};

TEST_P(SampleKinds, AsTheLinuxReaderMakesThem) {
    const kind_case& c = GetParam();
    const std::size_t width = sample_width(c.kind);
    // Every byte at random (in float samples: NaNs, infinities, huge and
    // tiny numbers among them), then the extremes of each byte.
    std::vector<std::uint8_t> bytes(width * 60000);
    std::mt19937 random(11);
    for (std::uint8_t& b : bytes)
        b = static_cast<std::uint8_t>(random());
    for (std::uint8_t fill : {0x00, 0x7F, 0x80, 0xFF})
        bytes.insert(bytes.end(), width, fill);
    const std::size_t count = bytes.size() / width;

    os_file file = scratch_file();
    ASSERT_TRUE(file);
    SF_INFO info{};
    info.samplerate = 44100;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | c.format;
    SNDFILE* out = sf_open_fd(file.get(), SFM_WRITE, &info, SF_FALSE);
    ASSERT_NE(out, nullptr) << sf_strerror(nullptr);
    ASSERT_EQ(sf_write_raw(out, bytes.data(), static_cast<sf_count_t>(bytes.size())),
              static_cast<sf_count_t>(bytes.size()));
    ASSERT_EQ(sf_close(out), 0);

    sound_file sound;
    ASSERT_TRUE(open_sound(file, sound)) << sound.why;
    std::vector<float> linux_samples(count);
    ASSERT_EQ(read_sound(sound, linux_samples.data(), static_cast<std::int64_t>(count)),
              static_cast<std::int64_t>(count));
    std::vector<float> ours(count);
    samples_to_floats(bytes.data(), count, c.kind, ours.data());
    std::size_t differ = 0;
    for (std::size_t i = 0; i < count; ++i)
        differ += std::memcmp(&ours[i], &linux_samples[i], sizeof(float)) != 0 ? 1 : 0;
    EXPECT_EQ(differ, 0u) << "of " << count << " samples";
}

INSTANTIATE_TEST_SUITE_P(Kinds, SampleKinds,
                         testing::Values(kind_case{sample_kind::unsigned8, SF_FORMAT_PCM_U8, "unsigned8"},
                                         kind_case{sample_kind::signed16, SF_FORMAT_PCM_16, "signed16"},
                                         kind_case{sample_kind::signed24, SF_FORMAT_PCM_24, "signed24"},
                                         kind_case{sample_kind::signed32, SF_FORMAT_PCM_32, "signed32"},
                                         kind_case{sample_kind::float32, SF_FORMAT_FLOAT, "float32"},
                                         kind_case{sample_kind::float64, SF_FORMAT_DOUBLE, "float64"}),
                         [](const testing::TestParamInfo<kind_case>& info) { return info.param.name; });

}  // namespace
