// -d DIR: a whole folder of recordings in one run, each converted as its
// single conversion converts it, whatever fails beside it.
#include "files.hpp"
#include "recording.hpp"
#include "run.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

using recording::bytes;

// CAS_TO_TAP comes from the build as the path of the converter under test, which runs as a
// separate process, so the tests see its exit status, its two output streams and the files it
// leaves.
const std::string program = CAS_TO_TAP;

class Batch : public ::testing::Test {
protected:
    // The program's own path goes first as argv[0], then the arguments. The run starts in the
    // scratch folder, so relative names like "out" resolve there and come back unchanged in the
    // messages compared.
    run_result cas_to_tap(const std::vector<std::string>& args, const run_options& options = {}) {
        std::vector<std::string> argv{program};
        argv.insert(argv.end(), args.begin(), args.end());
        return run(program, argv, dir.string(), options);
    }
    // Must stay declared before dir: members are initialised in the order of declaration, and dir
    // is built from scratch.path.
    const scratch_folder scratch;
    const fs::path dir{scratch.path};
};

TEST_F(Batch, EachRecordingBecomesWhatItsSingleConversionMakes) {
    fs::create_directories(dir / "in" / "sub");
    fs::create_directory(dir / "out");
    fs::create_directory(dir / "single");
    bytes damaged = recording::make_recording(recording::program_of_size(900));
    // One flipped bit spoils a byte of the recording without changing its length. The recording is
    // still converted, but draws a warning.
    damaged[700] ^= 0x01;
    bytes no_leader = recording::make_recording(recording::program_of_size(300));
    // Takes out 256 bytes, offsets 4 to 259, and leaves the first four in place before what
    // follows the gap.
    no_leader.erase(no_leader.begin() + 4, no_leader.begin() + 260);
    write_file(dir / "in" / "a.cas", recording::make_recording(recording::sample_program()));
    write_file(dir / "in" / "sub" / "B.CAS", damaged);
    write_file(dir / "in" / "prog.bas", no_leader);
    write_file(dir / "in" / "big.Cas", recording::make_recording(recording::program_of_size(20000)));
    // The stems a, B, prog.bas and big share no start, so with --header the batch has nothing to
    // cut from them and its headers can equal those of the single conversions.
    const std::vector<std::pair<std::string, std::string>> names = {
        {"in/a.cas", "a.tap"}, {"in/sub/B.CAS", "B.tap"}, {"in/prog.bas", "prog.bas.tap"}, {"in/big.Cas", "big.tap"}};

    // The first element spells out its type because a nested braced list has none to deduce. The
    // second round writes into the same out folder: outputs left by an earlier run are replaced,
    // and only two recordings of one run may not share an output.
    for (const std::vector<std::string>& flags : {std::vector<std::string>{}, {"--scan", "--header"}}) {
        std::vector<std::string> args{"-d", "out"};
        args.insert(args.end(), flags.begin(), flags.end());
        for (const auto& n : names)
            args.push_back(n.first);
        const run_result result = cas_to_tap(args);
        EXPECT_EQ(result.status, 0) << result.out;
        EXPECT_EQ(result.out, "");
        // Without --scan two recordings draw warnings, and the summary tells that one of them
        // would be read right by --scan. With --scan that one draws none, so the count falls to 1
        // and the clause is gone.
        const std::string summary = flags.empty() ? "cas-to-tap: 4 recordings: 4 converted, 2 with warnings, 0 failed; "
                                                    "1 read right only by --scan\n"
                                                  : "cas-to-tap: 4 recordings: 4 converted, 1 with warnings, 0 failed\n";
        // Warnings about single recordings come before the summary, so the comparison starts at
        // the last place its opening words stand and runs to the end: nothing may follow it. Were
        // the summary absent, rfind would give npos and substr would throw, which fails the test
        // too.
        EXPECT_EQ(result.err.substr(result.err.rfind("cas-to-tap: 4 recordings")), summary);
        for (const auto& n : names) {
            std::vector<std::string> single = flags;
            single.push_back(n.first);
            single.push_back("single/" + n.second);
            cas_to_tap(single);
            EXPECT_EQ(read_file(dir / "out" / n.second), read_file(dir / "single" / n.second)) << n.second;
            // Equality alone would also hold if both conversions had made empty files.
            EXPECT_FALSE(read_file(dir / "out" / n.second).empty());
        }
        EXPECT_EQ(names_in(dir / "out"), (std::vector<std::string>{"B.tap", "a.tap", "big.tap", "prog.bas.tap"}));
    }
}

// An output is named by its input's name less a recording's extension,
// of any case: only a whole extension after a dot, and never the whole name.
TEST_F(Batch, AnOutputIsNamedByItsInputLessItsExtension) {
    const bytes cas = recording::make_recording(recording::sample_program());
    fs::create_directory(dir / "out");
    // abcas has no dot, .cas would be left with no name, and u.flac. does not end in its
    // extension, so these keep everything; y.tar.cas loses only the last part. The outputs must
    // all differ, or the run would refuse the second of a pair and fail.
    const std::vector<std::pair<std::string, std::string>> names = {
        {"abcas", "abcas.tap"}, {"banas", "banas.tap"}, {"x.CAS", "x.tap"},  {"y.tar.cas", "y.tar.tap"},
        {"z.nas", "z.tap"},     {".cas", ".cas.tap"},   {"c", "c.tap"},      {"s.wav", "s.tap"},
        {"w.FLAC", "w.tap"},    {"q.aif", "q.tap"},     {"r.aiff", "r.tap"}, {"o.ogg", "o.tap"},
        {"u.flac.", "u.flac..tap"}};
    std::vector<std::string> args{"-d", "out"};
    std::vector<std::string> outputs;
    for (const auto& [input, output] : names) {
        // The same tape bytes go under each name, so s.wav or w.FLAC converts by its content
        // although it holds no sound.
        write_file(dir / input, cas);
        args.push_back(input);
        outputs.push_back(output);
    }
    const run_result result = cas_to_tap(args);
    EXPECT_EQ(result.status, 0) << result.out << result.err;
    // The table is in no order, while names_in is compared as a sorted list.
    std::sort(outputs.begin(), outputs.end());
    EXPECT_EQ(names_in(dir / "out"), outputs);
}

TEST_F(Batch, OneFailureNeverStopsTheRest) {
    fs::create_directory(dir / "out");
    fs::create_directory(dir / "folder.cas");
    fs::create_directory(dir / "sub");
    write_file(dir / "good.cas", recording::make_recording(recording::sample_program()));
    write_file(dir / "a.cas", recording::make_recording(recording::sample_program()));
    write_file(dir / "sub" / "a.CAS", recording::make_recording(recording::program_of_size(400)));
    write_file(dir / "x.cas", recording::make_recording(recording::sample_program()));
    // This file is both the place where x.cas would be written and the last recording named, so
    // x.cas has to be refused before its output's turn as an input comes.
    write_file(dir / "out" / "x.tap", tap_block({1, 2, 3}));
    const run_result result =
        cas_to_tap({"-d", "out", "missing.cas", "folder.cas", "good.cas", "a.cas", "sub/a.CAS", "x.cas", "out/x.tap"});
    EXPECT_EQ(result.status, 1);
    // folder.cas is a folder: walked, and it holds nothing.
    EXPECT_EQ(result.out, "missing.cas: Can't open input file\n"
                          "sub/a.CAS: Another recording of this run gives the same output out/a.tap\n"
                          "x.cas: Input and output are the same file\n");
    EXPECT_NE(result.err.find("cas-to-tap: out/x.tap: it is another recording of this run\n"), std::string::npos)
        << result.err;
    EXPECT_NE(result.err.find("cas-to-tap: out/a.tap: a.cas gives it first, and is not replaced\n"), std::string::npos)
        << result.err;
    // Seven names give six recordings, as the empty folder.cas adds none. Converted are good.cas,
    // a.cas and out/x.tap; failed are missing.cas, sub/a.CAS and x.cas. The count of other files
    // appears, though it is 0, because a folder was walked.
    EXPECT_EQ(result.err.substr(result.err.rfind("cas-to-tap: 6 recordings")),
              "cas-to-tap: 6 recordings: 3 converted, 1 with warnings, 3 failed; 0 read right only by --scan; 0 other "
              "files passed over\n");
    // The first a.tap stands; x.tap, an input, is as it was (and is
    // converted as a recording, one that draws warnings).
    EXPECT_EQ(read_file(dir / "out" / "a.tap"), read_file(dir / "out" / "good.tap"));
    EXPECT_EQ(read_file(dir / "out" / "x.tap"), tap_block({1, 2, 3}));
}

TEST_F(Batch, TheFolderMustBeOne) {
    write_file(dir / "a.cas", recording::make_recording(recording::sample_program()));
    write_file(dir / "file", {1});
    const std::pair<std::string, std::string> folders[] = {{"missing", "no such folder"},
                                                           {"file", "it is not a folder"}};
    for (const auto& [folder, why] : folders) {
        const run_result result = cas_to_tap({"-d", folder, "a.cas"});
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.out, folder + ": Can't open output folder\n");
        EXPECT_EQ(result.err, "cas-to-tap: " + folder + ": " + why + "\n");
    }
    // The missing folder was not created on the way to the refusal.
    EXPECT_EQ(names_in(dir), (std::vector<std::string>{"a.cas", "file"}));
    // First -d without its folder, then a folder with no recording named: both are errors.
    EXPECT_EQ(cas_to_tap({"-d"}).status, 1);
    EXPECT_EQ(cas_to_tap({"-d", "."}).status, 1);

    run_options other;
    other.user = unprivileged_user();
    // The skip leaves the test at once, so the checks that any user can run have to stand above
    // it.
    if (other.user < 0)
        GTEST_SKIP() << "a read-only folder is read-only only for a user other than root";
    fs::permissions(dir, fs::perms(0777));  // for a run as another user
    fs::create_directory(dir / "closed");
    // Readable and searchable but not writable: the folder itself is accepted, and the failure is
    // told against the recording whose output cannot be made.
    fs::permissions(dir / "closed", fs::perms(0555));
    const run_result closed = cas_to_tap({"-d", "closed", "a.cas"}, other);
    EXPECT_EQ(closed.status, 1);
    EXPECT_EQ(closed.out, "a.cas: Can't open output file\n");
    EXPECT_TRUE(fs::is_empty(dir / "closed"));
}

TEST_F(Batch, TenThousandNamesInOneRun) {
    fs::create_directory(dir / "out");
    write_file(dir / "r.cas", recording::make_recording(recording::program_of_size(8)));
    std::vector<std::string> args{"-d", "out"};
    for (int i = 0; i < 10000; ++i) {
        const std::string name = "r" + std::to_string(i) + ".cas";
        // Hard links give ten thousand names to one small file without copying it. The names
        // differ, so the outputs r0.tap to r9999.tap do too, and sharing one input file is no
        // clash.
        fs::create_hard_link(dir / "r.cas", dir / name);
        args.push_back(name);
    }
    const run_result result = cas_to_tap(args);
    EXPECT_EQ(result.status, 0) << result.out.substr(0, 200);
    // The whole of standard error is compared, so a run without trouble prints the summary and no
    // line for each recording.
    EXPECT_EQ(result.err,
              "cas-to-tap: 10000 recordings: 10000 converted, 0 with warnings, 0 failed; 0 read right only by --scan\n");
    // The last name's output is checked against a block built from the program's own bytes, not
    // against another run of the converter.
    EXPECT_EQ(read_file(dir / "out" / "r9999.tap"), tap_block(recording::expected_payload(recording::program_of_size(8))));
}

}  // namespace

namespace {

// The Spectrum header's name: its 10 bytes in the first block of a TAP.
std::string header_name_in(const fs::path& tap) {
    const bytes b = read_file(tap);
    // A TAP block opens with two length bytes, then the flag, 0x00 for a header, then the type, so
    // the name fills offsets 4 to 13 and 14 bytes are needed. The name is returned with its
    // padding; "(no header)" has 11 characters and can equal no name.
    if (b.size() < 14 || b[2] != 0x00)
        return "(no header)";
    return std::string(b.begin() + 4, b.begin() + 14);
}

class Tree : public Batch {};

// A folder given to -d is walked in name order; its recordings, told by
// their content, are converted into the same places under DIR; other
// files and links out of it are passed over and counted.
TEST_F(Tree, AFolderIsWalkedAndItsFoldersMadeAgain) {
    const bytes sample = recording::make_recording(recording::sample_program());
    const bytes code = recording::joined({recording::leader_nulls(), recording::monitor_blocks(bytes(300, 1), 0x0C80)});
    fs::create_directories(dir / "in" / "sub" / "deeper");
    fs::create_directory(dir / "out");
    write_file(dir / "in" / "a.cas", sample);
    write_file(dir / "in" / "sub" / "a.cas", code);
    write_file(dir / "in" / "sub" / "deeper" / "GAME", code);  // told by its content, whatever its name
    write_file(dir / "in" / "notes.txt", bytes(400, 'x'));
    write_file(dir / "outside.cas", sample);
    // A link's target is resolved from the folder the link lies in. This one stays inside the tree
    // and is converted under its own name, as inside.tap; the next one leads out of it and is
    // passed over.
    fs::create_symlink("sub/a.cas", dir / "in" / "inside.cas");
    fs::create_symlink("../outside.cas", dir / "in" / "leaves.cas");
    fs::create_directory_symlink("..", dir / "in" / "sub" / "up");  // back to the root: walked once
    const run_result result = cas_to_tap({"-d", "out", "--scan", "in"});
    EXPECT_EQ(result.status, 0) << result.out << result.err;
    EXPECT_EQ(result.out, "");
    // The four are a.cas, sub/a.cas, GAME and inside.cas; the two passed over are notes.txt and
    // leaves.cas. The folder link up is in neither count.
    EXPECT_EQ(result.err, "cas-to-tap: 4 recordings: 4 converted, 0 with warnings, 0 failed; 2 other files passed over\n");
    const std::vector<std::pair<std::string, std::string>> made = {
        {"in/a.cas", "out/a.tap"}, {"in/sub/a.cas", "out/sub/a.tap"},
        {"in/sub/deeper/GAME", "out/sub/deeper/GAME.tap"}, {"in/inside.cas", "out/inside.tap"}};
    for (const auto& [input, output] : made) {
        // An assertion that stops the test, since single.tap is used again each round and a failed
        // conversion would leave the previous one's bytes to compare.
        ASSERT_EQ(cas_to_tap({"--scan", input, "single.tap"}).status, 0);
        EXPECT_EQ(read_file(dir / output), read_file(dir / "single.tap")) << output;
    }
    EXPECT_EQ(names_in(dir / "out"), (std::vector<std::string>{"a.tap", "inside.tap", "sub"}));
    EXPECT_EQ(names_in(dir / "out" / "sub"), (std::vector<std::string>{"a.tap", "deeper"}));

    // Two trees that give one output: the first, in name order, keeps it.
    fs::create_directory(dir / "in2");
    // Its content differs from in/a.cas, yet the clash is judged by the output's name alone. The
    // out/a.tap of the run before does not count as a clash.
    write_file(dir / "in2" / "a.cas", code);
    const run_result twice = cas_to_tap({"-d", "out", "--scan", "in", "in2"});
    EXPECT_EQ(twice.status, 1);
    EXPECT_EQ(twice.out, "in2/a.cas: Another recording of this run gives the same output out/a.tap\n");
    EXPECT_NE(twice.err.find("cas-to-tap: out/a.tap: in/a.cas gives it first"), std::string::npos) << twice.err;

    // An output folder inside the tree read would be read again.
    const run_result within = cas_to_tap({"-d", "in/sub", "in"});
    EXPECT_EQ(within.status, 1);
    EXPECT_EQ(within.out, "in/sub: Can't open output folder\n");
}

// -d DIR --decode writes each recording's tape into DIR/NAME.cas, as the
// single --decode writes it.
TEST_F(Tree, DecodeWritesEachIntoTheFolder) {
    const bytes code = recording::joined({recording::leader_nulls(), recording::monitor_blocks(bytes(300, 1), 0x0C80)});
    fs::create_directories(dir / "in" / "sub");
    fs::create_directory(dir / "out");
    write_file(dir / "in" / "a.cas", code);
    write_file(dir / "in" / "sub" / "b.cas", recording::make_recording(recording::sample_program()));
    const run_result result = cas_to_tap({"-d", "out", "--decode", "in"});
    EXPECT_EQ(result.status, 0) << result.out << result.err;
    EXPECT_EQ(result.err, "cas-to-tap: 2 recordings: 2 decoded, 0 failed; 0 other files passed over\n");
    for (const std::string name : {"a", "sub/b"}) {
        // The second round writes over the single.cas of the first, hence -f.
        ASSERT_EQ(cas_to_tap({"--decode", "-f", "in/" + name + ".cas", "single.cas"}).status, 0);
        EXPECT_EQ(read_file(dir / "out" / (name + ".cas")), read_file(dir / "single.cas")) << name;
    }
    const run_result missing = cas_to_tap({"-d", "out", "--decode", "missing.cas"});
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.out, "missing.cas: Can't open input file\n");
}

// The header's name: --name's; else in a batch the stem past the start
// all the batch's stems share; from standard input, the output's stem.
TEST_F(Tree, HeaderNamesTellAnArchivesProgramsApart) {
    // All three stems start with "nhp-mbasic-", which is cut. lunar2 and life also share an l, but
    // star-trek does not, so the cut ends at the dash. The recording named on the command line
    // counts along with those found in the folder.
    const bytes code = recording::joined({recording::leader_nulls(), recording::monitor_blocks(bytes(300, 1), 0x0C80)});
    fs::create_directories(dir / "in" / "sub");
    fs::create_directory(dir / "out");
    write_file(dir / "in" / "nhp-mbasic-lunar2.cas", code);
    write_file(dir / "in" / "sub" / "nhp-mbasic-life.cas", code);
    write_file(dir / "nhp-mbasic-star-trek.cas", code);
    ASSERT_EQ(cas_to_tap({"-d", "out", "--scan", "--header", "in", "nhp-mbasic-star-trek.cas"}).status, 0);
    EXPECT_EQ(header_name_in(dir / "out" / "nhp-mbasic-lunar2.tap"), "lunar2    ");
    EXPECT_EQ(header_name_in(dir / "out" / "sub" / "nhp-mbasic-life.tap"), "life      ");
    EXPECT_EQ(header_name_in(dir / "out" / "nhp-mbasic-star-trek.tap"), "star-trek ");
    // One recording shares its start with none.
    ASSERT_EQ(cas_to_tap({"-d", "out", "--scan", "--header", "nhp-mbasic-star-trek.cas"}).status, 0);
    // The full stem is too long for the field and is cut to its first ten characters.
    EXPECT_EQ(header_name_in(dir / "out" / "nhp-mbasic-star-trek.tap"), "nhp-mbasic");
    ASSERT_EQ(cas_to_tap({"-d", "out", "--scan", "--header", "--name", "TREK", "nhp-mbasic-star-trek.cas"}).status, 0);
    EXPECT_EQ(header_name_in(dir / "out" / "nhp-mbasic-star-trek.tap"), "TREK      ");
    run_options piped;
    piped.stdin_is_pipe = true;
    // Built from iterators, so the leader's null bytes are kept and do not end the string.
    piped.stdin_data = std::string(code.begin(), code.end());
    ASSERT_EQ(cas_to_tap({"--scan", "--header", "-", "game.tap"}, piped).status, 0);
    EXPECT_EQ(header_name_in(dir / "game.tap"), "game      ");
}

}  // namespace
