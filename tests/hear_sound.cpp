// Tells what the decoder hears in a sound file, for measuring it against
// what was recorded: hear-sound SOUND
//   tape RATE CHANNELS CHANNEL BAUD SPEED
//   block SECONDS GOOD NUMBER ADDRESS LENGTH DATA-IN-HEX
// Status 1 where nothing is heard, with the reason.
#include "audio/audio_decoder.hpp"
#include "files/file_io.hpp"

#include <cstdio>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: hear-sound SOUND\n");
        return 2;
    }
    file_identity identity;
    std::int64_t size = -1;
    const os_file file = open_for_reading(argv[1], identity, size);
    sound_file sound;
    if (!file || !open_sound(file, sound)) {
        std::fprintf(stderr, "%s: cannot be opened as sound\n", argv[1]);
        return 1;
    }
    decoded_tape tape;
    const char* why = "";
    if (!decode_sound(sound, tape, why)) {
        std::fprintf(stderr, "%s: %s\n", argv[1], why);
        return 1;
    }
    std::printf("tape %d %d %d %d %.5f\n", tape.rate, tape.channels, tape.channel, tape.baud, tape.speed);
    for (const heard_block& block : tape.blocks) {
        std::printf("block %.3f %d %u %u %u ", static_cast<double>(block.at) / tape.rate, block.good ? 1 : 0,
                    static_cast<unsigned>(block.number), static_cast<unsigned>(block.address),
                    static_cast<unsigned>(block.length));
        for (unsigned i = 0; i < block.have; ++i)
            std::printf("%02x", block.data[i]);
        std::printf("\n");
    }
    return 0;
}
