// The manual page lists every message the program prints, as it prints it,
// and no other; it is read as a user reads it, rendered to plain text.
#include "recording.hpp"
#include "run.hpp"
#if CAS_TO_TAP_READS_SOUND
#include "tape_sound.hpp"

#include <sndfile.h>
#endif

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

const std::string program = CAS_TO_TAP;

std::size_t indent_of(const std::string& line) {
    return line.find_first_not_of(' ') == std::string::npos ? 0 : line.find_first_not_of(' ');
}

// The tags of the DIAGNOSTICS section: lines at the section's indent that
// the indented description follows.
std::vector<std::string> documented_messages() {
    const run_result page =
        run("/bin/sh", {"sh", "-c", "groff -man -Tascii -P-cbou \"$0\"", MAN_PAGE});
    std::istringstream text(page.out);
    std::vector<std::string> lines;
    bool inside = false;
    for (std::string line; std::getline(text, line);) {
        if (!line.empty() && line[0] != ' ')
            inside = line == "DIAGNOSTICS";
        else if (inside)
            lines.push_back(line);
    }
    std::vector<std::string> tags;
    for (std::size_t i = 0; i + 1 < lines.size(); ++i)
        if (indent_of(lines[i]) == 7 && indent_of(lines[i + 1]) > 7)
            tags.push_back(lines[i].substr(7));
    std::sort(tags.begin(), tags.end());
    return tags;
}

TEST(Manual, RendersWithoutWarnings) {
    if (!on_path("groff"))
        GTEST_SKIP() << "groff is not installed";
    const run_result checked = run("/bin/sh", {"sh", "-c", "groff -man -ww -z \"$0\" 2>&1", MAN_PAGE});
    EXPECT_EQ(checked.status, 0);
    EXPECT_EQ(checked.out, "");
}

TEST(Manual, DiagnosticsAreWhatTheProgramPrints) {
    if (!on_path("groff"))
        GTEST_SKIP() << "groff is not installed";
    const std::string short_file = file_shorter_than_measured();
    if (short_file.empty())
        GTEST_SKIP() << "no file that reads shorter than its size";

    const scratch_folder scratch;
    const std::string& dir = scratch.path;
    std::ofstream(dir + "/in.cas", std::ios::binary) << std::string(2000, 'x');
    std::ofstream(dir + "/big.cas", std::ios::binary) << std::string(71215, 'x');
    // A sound file whose header is cut short, and a CAS that holds something.
    std::ofstream(dir + "/cut.wav", std::ios::binary) << std::string("RIFF\x24\0\0\0WAVEfmt ", 16);
    std::ofstream(dir + "/kept.cas", std::ios::binary) << std::string(10, 'x');
    // Two programs at the same addresses, which are not one tape.
    const auto w_tape = [](unsigned seed) {
        recording::bytes memory(300);
        for (std::size_t i = 0; i < memory.size(); ++i)
            memory[i] = static_cast<std::uint8_t>(i * 7 + seed);
        return recording::joined({recording::leader_nulls(), recording::monitor_blocks(memory, 0x1000)});
    };
    const recording::bytes one = w_tape(1), two = w_tape(2);
    std::ofstream(dir + "/one.cas", std::ios::binary).write(reinterpret_cast<const char*>(one.data()),
                                                            static_cast<std::streamsize>(one.size()));
    std::ofstream(dir + "/two.cas", std::ios::binary).write(reinterpret_cast<const char*>(two.data()),
                                                            static_cast<std::streamsize>(two.size()));
#if CAS_TO_TAP_READS_SOUND
    tape_sound::faults faults;
    faults.rate = 11025;
    tape_sound::write_sound(dir + "/one.wav", tape_sound::play(one, faults), faults.rate,
                            SF_FORMAT_WAV | SF_FORMAT_PCM_16);
#endif

    run_options piped;
    piped.stdin_is_pipe = true;
    run_options small_files;
    small_files.file_size_limit = 100;

    struct scenario {
        std::vector<std::string> args;
        run_options options;
    };
    const scenario scenarios[] = {
        {{"cas-to-tap"}, {}},
        {{program, "missing.cas", "out.tap"}, {}},
        {{program, "in.cas", "./in.cas"}, {}},
        {{program, "big.cas", "out.tap"}, {}},
        {{program, "in.cas", "missing/out.tap"}, {}},
        {{program, short_file, "out.tap"}, {}},
        {{program, "in.cas", "out.tap"}, small_files},
        {{program, "in.cas", "big.cas"}, {}},
        {{program, "--scan", "in.cas", "out.tap"}, {}},
        {{program, "cut.wav", "out.tap"}, {}},
        {{program, "--decode", "in.cas", "kept.cas"}, {}},
        {{program, "--decode", "one.cas", "two.cas", "out.cas"}, {}},
        {{program, "--decode", "in.cas", "in.cas", "out.cas"}, {}},
#if CAS_TO_TAP_READS_SOUND
        {{program, "--check", "--labels", "kept.cas", "one.wav"}, {}},
#endif
        // A batch's messages follow the recording's name (or the folder's).
        {{program, "-d", "missing", "in.cas"}, {}},
        {{program, "-d", ".", "in.cas", "sub/in.cas"}, {}},
    };
    std::filesystem::create_directory(dir + "/sub");
    std::ofstream(dir + "/sub/in.cas", std::ios::binary) << std::string(2000, 'x');
    std::vector<std::string> printed;
    for (const scenario& s : scenarios) {
        const run_result result = run(program, s.args, dir, s.options);
        EXPECT_EQ(result.status, 1) << result.out;
        ASSERT_FALSE(result.out.empty());
        EXPECT_EQ(result.out.back(), '\n');
        // The first line: the usage goes on with the other forms.
        std::string line = result.out.substr(0, result.out.find('\n'));
        // A batch's: the name before, and the output's name after.
        if (s.args.size() > 1 && s.args[1] == "-d") {
            line = line.substr(line.find(": ") + 2);
            if (line.rfind("Another", 0) == 0)
                line = line.substr(0, line.rfind(' '));
        }
        printed.push_back(line);
    }
    std::sort(printed.begin(), printed.end());
    std::vector<std::string> documented = documented_messages();
#if !CAS_TO_TAP_READS_SOUND
    // Labels are of a sound, which this build cannot read.
    documented.erase(std::remove(documented.begin(), documented.end(), "Can't write label file"), documented.end());
#endif
    EXPECT_EQ(documented, printed);
}

}  // namespace
