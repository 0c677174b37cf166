// Every kind of recording through the one way in: a tape image in a file
// and on a pipe, a sound in a file and on a pipe, a dump in a file and on
// a pipe each give the tape bytes, the way of reading, the description
// and the places a mode is given; and two recordings stay apart when open
// at once.
#include "source/open_recording.hpp"

#include "recording.hpp"
#if defined(HAVE_TAPE_SOUND)
#include "tape_sound.hpp"

#include <sndfile.h>
#endif

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using bytes = std::vector<std::uint8_t>;

// A file of its own in a fresh folder, removed with the folder.
struct scratch {
    scratch() {
        char name[] = "/tmp/cas-to-tap-source-XXXXXX";
        if (mkdtemp(name) != nullptr)
            folder = name;
    }
    ~scratch() {
        for (const std::string& file : files)
            std::remove(file.c_str());
        rmdir(folder.c_str());
    }
    std::string file(const std::string& name, const bytes& content) {
        const std::string path = folder + "/" + name;
        std::FILE* out = std::fopen(path.c_str(), "wb");
        if (out != nullptr) {
            if (!content.empty())
                std::fwrite(content.data(), 1, content.size(), out);
            std::fclose(out);
        }
        files.push_back(path);
        return path;
    }
    std::string folder;
    std::vector<std::string> files;
};

// A pipe whose other end is written with `content` from a thread of its
// own, and closed, while the recording is opened by the name of its end.
// What is not read when it goes is not waited for.
struct pipe_in {
    explicit pipe_in(const bytes& content) {
        std::signal(SIGPIPE, SIG_IGN);
        if (pipe(ends) != 0)
            return;
        writer = std::thread([this, content] {
            std::size_t done = 0;
            while (done < content.size()) {
                const ssize_t wrote = write(ends[1], content.data() + done, content.size() - done);
                if (wrote <= 0)
                    break;
                done += static_cast<std::size_t>(wrote);
            }
            close(ends[1]);
        });
        name = "/dev/fd/" + std::to_string(ends[0]);
    }
    ~pipe_in() {
        close(ends[0]);
        if (writer.joinable())
            writer.join();
    }
    int ends[2] = {-1, -1};
    std::thread writer;
    std::string name;
};

// What a mode is given of a recording.
struct seen {
    input_result opened = input_result::cannot_open;
    bytes tape;
    tape_layout layout = tape_layout::fixed;
    std::string described;
    std::int64_t notes = 0;
    std::string first_place;  // of the first block's header
    std::string why;
};

seen open_and_read(const std::string& name, std::int64_t most = most_stream_bytes) {
    recording_input input;
    seen out;
    out.opened = open_recording(name.c_str(), input, most);
    out.why = input.why;
    if (out.opened != input_result::done)
        return out;
    EXPECT_TRUE(read_recording(input, [&](const std::uint8_t* data, std::size_t count) {
        out.tape.insert(out.tape.end(), data, data + count);
        return true;
    })) << name;
    out.layout = input.layout;
    out.described = input.described;
    out.notes = source_notes(input).count;
    out.first_place = shown_offset(input, 256 + 5).text;
    return out;
}

// 768 bytes of machine code.
bytes code() {
    bytes out(768);
    for (std::size_t i = 0; i < out.size(); ++i)
        out[i] = static_cast<std::uint8_t>(i * 7 + 3);
    return out;
}

// The tape the monitor's W writes of `code()` at 1000: what a sound or a
// dump of it turns into.
bytes code_tape() {
    return recording::joined({recording::leader_nulls(), recording::monitor_blocks(code(), 0x1000)});
}

// The monitor's T listing of `memory` from `address`, with check bytes.
bytes dump_of(const bytes& memory, unsigned address) {
    std::string out = "T1000 1300\b\b\r";
    char field[16];
    for (std::size_t at = 0; at < memory.size(); at += 8) {
        const unsigned line = (address + at) & 0xFFFF;
        std::snprintf(field, sizeof field, "%04X", line);
        out += field;
        unsigned sum = (line & 0xFF) + (line >> 8);
        for (std::size_t i = at; i < at + 8; ++i) {
            std::snprintf(field, sizeof field, " %02X", memory[i]);
            out += field;
            sum += memory[i];
        }
        std::snprintf(field, sizeof field, " %02X\b\b\r", sum & 0xFF);
        out += field;
    }
    out += ".\b\b\r";
    return bytes(out.begin(), out.end());
}

TEST(RecordingSource, EachKindInAFileOrOnAPipeGivesTheSameTape) {
    scratch dir;
    const bytes cas = recording::make_recording(recording::sample_program());
    const bytes dump = dump_of(code(), 0x1000);
    struct kind {
        const char* name;
        bytes content;
        bytes tape;
        tape_layout layout;
        const char* described;
        const char* place;
    };
    std::vector<kind> kinds = {
        {"cas", cas, cas, tape_layout::fixed, "", "offset 261"},
        {"dump", dump, code_tape(), tape_layout::by_blocks, "dump, 96 lines, 1 save", "line 2"},
    };
#if defined(HAVE_TAPE_SOUND)
    tape_sound::faults clean;
    const std::string made = dir.file("made.wav", {});
    tape_sound::write_sound(made, tape_sound::play(code_tape(), clean), clean.rate, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    std::FILE* in = std::fopen(made.c_str(), "rb");
    bytes sound;
    for (int c; in != nullptr && (c = std::fgetc(in)) != EOF;)
        sound.push_back(static_cast<std::uint8_t>(c));
    if (in != nullptr)
        std::fclose(in);
    kinds.push_back({"sound", sound, code_tape(), tape_layout::by_blocks,
                     "audio, 1200 baud, speed +0.0 %, channel 1 of 1", "2.7 s"});
#endif
    for (const kind& k : kinds) {
        const seen from_file = open_and_read(dir.file(std::string("in.") + k.name, k.content));
        pipe_in piped(k.content);
        const seen from_pipe = open_and_read(piped.name);
        for (const seen* s : {&from_file, &from_pipe}) {
            const char* const how = s == &from_file ? " from a file" : " from a pipe";
            ASSERT_EQ(s->opened, input_result::done) << k.name << how << ": " << s->why;
            EXPECT_EQ(s->tape, k.tape) << k.name << how;
            EXPECT_EQ(s->layout, k.layout) << k.name << how;
            EXPECT_EQ(s->described, k.described) << k.name << how;
            EXPECT_EQ(s->notes, 0) << k.name << how;
            EXPECT_EQ(s->first_place, k.place) << k.name << how;
        }
    }
}

// A stream is held within the most its kind may hold: a tape image no more
// than the caller reads, a dump however long its text is beside its bytes.
TEST(RecordingSource, AStreamIsHeldWithinTheMostOfItsKind) {
    bytes memory(0xE000);
    for (std::size_t i = 0; i < memory.size(); ++i)
        memory[i] = static_cast<std::uint8_t>(i ^ (i >> 8));
    const bytes dump = dump_of(memory, 0x1000);
    ASSERT_GT(dump.size(), 200000u);
    pipe_in dump_pipe(dump);
    const seen from_dump = open_and_read(dump_pipe.name, 71214);
    EXPECT_EQ(from_dump.opened, input_result::done) << from_dump.why;
    EXPECT_EQ(from_dump.layout, tape_layout::by_blocks);

    const bytes cas(80000, 0x41);
    pipe_in cas_pipe(cas);
    const seen from_cas = open_and_read(cas_pipe.name, 71214);
    EXPECT_EQ(from_cas.opened, input_result::too_large);
    EXPECT_EQ(from_cas.layout, tape_layout::fixed);
}

// Two recordings open at once keep each its own bytes, read forward in
// turns, and each its own way of showing a place.
TEST(RecordingSource, TwoRecordingsOpenAtOnceStayApart) {
    scratch dir;
    bytes big(3 * recording_input::piece_bytes + 123);
    for (std::size_t i = 0; i < big.size(); ++i)
        big[i] = static_cast<std::uint8_t>(i * 13);
    const bytes other(big.rbegin(), big.rend());
    const std::string tape = dir.file("big.cas", big);
    const std::string dump = dir.file("code.nas", dump_of(code(), 0x1000));
    const std::string other_tape = dir.file("other.cas", other);

    recording_input first;
    recording_input second;
    recording_input third;
    ASSERT_EQ(open_recording(tape.c_str(), first), input_result::done);
    ASSERT_EQ(open_recording(dump.c_str(), second), input_result::done);
    ASSERT_EQ(open_recording(other_tape.c_str(), third), input_result::done);
    EXPECT_STREQ(shown_offset(first, 261).text, "offset 261");
    EXPECT_STREQ(shown_offset(second, 261).text, "line 2");

    // The other is read whole while a piece of the first waits to be taken.
    bytes got_first;
    bytes got_third;
    bool third_read = false;
    ASSERT_TRUE(read_recording(first, [&](const std::uint8_t* data, std::size_t count) {
        if (!third_read) {
            third_read = true;
            EXPECT_TRUE(read_recording(third, [&](const std::uint8_t* more, std::size_t n) {
                got_third.insert(got_third.end(), more, more + n);
                return true;
            }));
        }
        got_first.insert(got_first.end(), data, data + count);
        return true;
    }));
    EXPECT_EQ(got_first, big);
    EXPECT_EQ(got_third, other);

    // A recording moved keeps what it holds.
    recording_input moved = std::move(second);
    bytes got_dump;
    ASSERT_TRUE(read_recording(moved, [&](const std::uint8_t* data, std::size_t count) {
        got_dump.insert(got_dump.end(), data, data + count);
        return true;
    }));
    EXPECT_EQ(got_dump, code_tape());
    EXPECT_STREQ(moved.described, "dump, 96 lines, 1 save");
}

}  // namespace
