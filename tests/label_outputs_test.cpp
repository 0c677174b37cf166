// The label track --labels writes beside a check or a decode of a sound:
// an existing file is replaced only where it is empty or a label track
// already; anything else is kept, and told, unless -f.
#include "files.hpp"
#include "recording.hpp"
#include "run.hpp"
#include "tape_sound.hpp"

#include <gtest/gtest.h>

#include <sndfile.h>

#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

using recording::bytes;

TEST(LabelOutputs, OnlyAnEmptyFileOrALabelTrackIsReplaced) {
    const scratch_folder scratch;
    const fs::path dir{scratch.path};
    // Two blocks of machine code, played clean.
    tape_sound::faults clean;
    clean.rate = 22050;
    clean.snr_db = 35;
    const bytes tape = recording::joined({recording::leader_nulls(), recording::monitor_blocks(bytes(300, 7), 0x0C80)});
    tape_sound::write_sound((dir / "take.wav").string(), tape_sound::play(tape, clean), clean.rate,
                            SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    const std::string program = CAS_TO_TAP;
    struct existing_case {
        const char* what;
        std::string text;
        bool replaced;
    };
    const std::vector<existing_case> cases = {
        {"an empty file", "", true},
        {"a label track", "1.5\t2.5\tblock 3 1300 good\n", true},
        {"notes", "notes\n", false},
        // Past the 1 MiB a label track is read whole within, not read.
        {"a label track past 1 MiB", [] {
             std::string big;
             while (big.size() <= (1u << 20))
                 big += "1.5\t2.5\tblock 3 1300 good\n";
             return big;
         }(), false},
    };
    for (const existing_case& c : cases) {
        SCOPED_TRACE(c.what);
        write_file(dir / "labels.txt", bytes(c.text.begin(), c.text.end()));
        const run_result result = run(program, {program, "--check", "--labels", "labels.txt", "take.wav"}, dir.string());
        const bytes after = read_file(dir / "labels.txt");
        const std::string text(after.begin(), after.end());
        if (c.replaced) {
            EXPECT_EQ(result.status, 0) << result.out << result.err;
            EXPECT_NE(text.find("\tblock 1 0C80 good\n"), std::string::npos) << text;
        } else {
            EXPECT_EQ(result.status, 1);
            EXPECT_NE(result.out.find("Can't write label file\n"), std::string::npos) << result.out;
            EXPECT_NE(result.err.find("cas-to-tap: labels.txt: it holds something other than a label track"),
                      std::string::npos)
                << result.err;
            EXPECT_EQ(text, c.text);
        }
    }
}

// Of several recordings, each one's labels lie beside it, named by its
// stem: a name that is only a dot and a word (a hidden file) is its own
// stem.
TEST(LabelOutputs, LabelsBesideARecordingAreNamedByItsStem) {
    const scratch_folder scratch;
    const fs::path dir{scratch.path};
    tape_sound::faults clean;
    clean.rate = 22050;
    clean.snr_db = 35;
    const bytes tape = recording::joined({recording::leader_nulls(), recording::monitor_blocks(bytes(300, 7), 0x0C80)});
    for (const char* name : {"take.wav", ".second"})
        tape_sound::write_sound((dir / name).string(), tape_sound::play(tape, clean), clean.rate,
                                SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    const std::string program = CAS_TO_TAP;
    const run_result result = run(program, {program, "--check", "--labels", "l.txt", "take.wav", ".second"}, dir.string());
    EXPECT_EQ(result.status, 0) << result.out << result.err;
    EXPECT_EQ(names_in(dir), (std::vector<std::string>{".second", ".second.l.txt", "take.l.txt", "take.wav"}));
}

}  // namespace
