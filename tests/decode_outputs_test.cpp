// --decode into an output that cannot be one: refused before anything is
// written, with the message and the system's reason, and the recording and
// the folder as they were.
#include "files.hpp"
#include "recording.hpp"
#include "run.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

const std::string program = CAS_TO_TAP;

TEST(DecodeOutputs, AnOutputThatCannotBeOneIsRefusedWithItsReason) {
    const scratch_folder scratch;
    const fs::path dir{scratch.path};
    const recording::bytes cas = recording::make_recording(recording::sample_program());
    write_file(dir / "in.cas", cas);
    // The folder serves three cases: it is an output that is a directory, with and without the
    // slash, and the step that "./folder/../in.cas" passes through, a path that would not resolve
    // if it were missing.
    fs::create_directory(dir / "folder");
    const struct {
        const char* output;
        const char* message;  // on standard output
        const char* reason;   // on standard error, after the output's name
    } cases[] = {
        {"none/out.cas", "Can't open output file\n", "No such file or directory"},
        {"folder", "Can't open output file\n", "Is a directory"},
        {"folder/", "Can't open output file\n", "Is a directory"},
        {"in.cas", "Input and output are the same file\n", "it is the recording itself"},
        {"./folder/../in.cas", "Input and output are the same file\n", "it is the recording itself"},
    };
    // The cases share one scratch folder, so anything a refused run left behind would fail the
    // checks of its own case and of those after it.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.output);
        const run_result result = run(program, {program, "--decode", "in.cas", c.output}, scratch.path);
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.out, c.message);
        // Searched for rather than compared whole, so other text on standard error does not fail
        // the case.
        EXPECT_NE(result.err.find(std::string("cas-to-tap: ") + c.output + ": " + c.reason + "\n"), std::string::npos)
            << result.err;
        EXPECT_EQ(read_file(dir / "in.cas"), cas);
        // The exact list of names also catches a stray temporary file, or a "none" folder made on
        // the way to none/out.cas.
        EXPECT_EQ(names_in(dir), (std::vector<std::string>{"folder", "in.cas"}));
        EXPECT_TRUE(names_in(dir / "folder").empty());
    }
}

}  // namespace

namespace {

// Without -f, --decode writes over nothing but an empty file: one byte is
// something already. With -f, over anything.
TEST(DecodeOutputs, OnlyAnEmptyOutputIsReplacedWithoutForce) {
    const scratch_folder scratch;
    const fs::path dir{scratch.path};
    const recording::bytes cas = recording::make_recording(recording::sample_program());
    write_file(dir / "in.cas", cas);
    // This run gives the bytes that a replaced output is compared with below, so the test stops
    // here if it fails.
    ASSERT_EQ(run(program, {program, "--decode", "in.cas", "fresh.cas"}, scratch.path).status, 0);
    const recording::bytes decoded = read_file(dir / "fresh.cas");
    // The third case holds the very bytes a decode would write, and is still refused: what counts
    // is that the file is not empty, not what it holds.
    const struct {
        recording::bytes old;
        bool force;
        bool replaced;
    } cases[] = {
        {{}, false, true}, {{'x'}, false, false}, {decoded, false, false}, {{'x'}, true, true},
    };
    for (const auto& c : cases) {
        // Written anew for each case, as the first one leaves the decoded recording in out.cas.
        write_file(dir / "out.cas", c.old);
        std::vector<std::string> args{program, "--decode", "in.cas", "out.cas"};
        // Goes in after the program's own name: program -f --decode in.cas out.cas.
        if (c.force)
            args.insert(args.begin() + 1, "-f");
        const run_result result = run(program, args, scratch.path);
        SCOPED_TRACE(std::to_string(c.old.size()) + (c.force ? " -f" : ""));
        EXPECT_EQ(result.status, c.replaced ? 0 : 1);
        // Where the old content is the decoded recording, both outcomes leave the same bytes, so
        // only the status and the messages tell a refusal there.
        EXPECT_EQ(read_file(dir / "out.cas"), c.replaced ? decoded : c.old);
        if (!c.replaced) {
            EXPECT_EQ(result.out, "Output file is not empty: not replaced (-f replaces it)\n");
            EXPECT_EQ(result.err, "cas-to-tap: out.cas: it holds something already\n");
        }
    }
}

}  // namespace

namespace {

// A merge of recordings one of which cannot be opened writes nothing, and
// says which and why.
TEST(DecodeOutputs, AMergeWithARecordingThatCannotBeOpenedWritesNothing) {
    const scratch_folder scratch;
    const fs::path dir{scratch.path};
    write_file(dir / "in.cas", recording::make_recording(recording::sample_program()));
    fs::create_directory(dir / "folder");
    const struct {
        const char* recording;
        const char* reason;
    } cases[] = {{"missing.cas", "No such file or directory"}, {"folder", "Is a directory"}};
    for (const auto& c : cases) {
        // The last name is the output and those before it are merged, so in.cas is a good
        // recording and only the second one can cause the failure.
        const run_result result = run(program, {program, "--decode", "in.cas", c.recording, "out.cas"}, scratch.path);
        EXPECT_EQ(result.status, 1) << c.recording;
        EXPECT_EQ(result.out, "Can't open input file\n") << c.recording;
        EXPECT_EQ(result.err, std::string("cas-to-tap: ") + c.recording + ": " + c.reason + "\n");
        // No case creates out.cas beforehand, so finding it would mean that the output was made
        // before all the recordings were opened.
        EXPECT_FALSE(fs::exists(dir / "out.cas")) << c.recording;
    }
}

}  // namespace
