// Writes the samples the program reads from a sound file, as raw floats,
// twice over (the second time after going back to the start, as the
// decoder does), so that the Windows build's reader can be held to the
// Linux build's to the bit:
//   sound-samples SOUND OUT.raw
#include "audio/sound_file.hpp"

#include <cstdio>
#include <vector>

int main(int argc, char* argv[]) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: sound-samples SOUND OUT.raw\n");
        return 2;
    }
    file_identity identity;
    std::int64_t size = -1;
    const os_file file = open_for_reading(argv[1], identity, size);
    sound_file sound;
    if (!file || !open_sound(file, sound)) {
        std::fprintf(stderr, "sound-samples: %s: %s\n", argv[1], file ? sound.why : "cannot be opened");
        return 1;
    }
    std::FILE* out = std::fopen(argv[2], "wb");
    if (out == nullptr) {
        std::fprintf(stderr, "sound-samples: %s: cannot be written\n", argv[2]);
        return 1;
    }
    constexpr std::int64_t piece = 4099;  // frames: pieces that do not fall on the decoder's own
    std::vector<float> samples(static_cast<std::size_t>(piece * sound.channels));
    bool written = std::fprintf(out, "%d Hz, %d channels\n", sound.rate, sound.channels) > 0;
    for (int pass = 0; pass < 2 && written; ++pass) {
        if (!rewind_sound(sound)) {
            std::fprintf(stderr, "sound-samples: %s: cannot go back to its start\n", argv[1]);
            return 1;
        }
        for (std::int64_t got; (got = read_sound(sound, samples.data(), piece)) != 0;) {
            if (got < 0) {
                std::fprintf(stderr, "sound-samples: %s: %s\n", argv[1], sound.why);
                return 1;
            }
            const auto count = static_cast<std::size_t>(got * sound.channels);
            written = written && std::fwrite(samples.data(), sizeof(float), count, out) == count;
        }
    }
    if (std::fclose(out) != 0 || !written) {
        std::fprintf(stderr, "sound-samples: %s: cannot be written\n", argv[2]);
        return 1;
    }
    return 0;
}
