// -d DIR where a recording cannot be converted for want of a place: the
// recording is named on standard output, the reason on standard error,
// the others are converted, and the run fails. And a file in a folder
// that holds no recording at all: passed over, counted, not converted.
#include "files.hpp"
#include "recording.hpp"
#include "run.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// The folder given cannot be read itself (only its name may be looked
// at): it is told as an input that cannot be opened, not passed over as
// an empty folder.
TEST(BatchFailures, AFolderGivenThatCannotBeReadIsToldAndNothingIsMade) {
    // Root reads any folder: the run is then another user's.
    run_options options;
    options.user = unprivileged_user();
    const std::string program = options.user >= 0 ? runnable_by_anyone(CAS_TO_TAP) : CAS_TO_TAP;
    const scratch_folder scratch;
    const fs::path dir{scratch.path};
    fs::create_directories(dir / "in");
    fs::create_directory(dir / "out");
    write_file(dir / "in" / "a.cas", recording::make_recording(recording::sample_program()));
    fs::permissions(dir, fs::perms::all);
    fs::permissions(dir / "out", fs::perms::all);
    fs::permissions(dir / "in", fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec);
    const run_result result = run(program, {program, "-d", "out", "in"}, dir.string(), options);
    fs::permissions(dir / "in", fs::perms::owner_all);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, "in: Can't open input file\n");
    EXPECT_NE(result.err.find("cas-to-tap: in: Permission denied\n"), std::string::npos) << result.err;
    EXPECT_TRUE(names_in(dir / "out").empty());
}

// A file where an output's folder is to be made: that recording fails,
// named, and the file stays as it was.
TEST(BatchFailures, AFileInTheWayOfAnOutputsFolderFailsThatRecordingOnly) {
    const scratch_folder scratch;
    const fs::path dir{scratch.path};
    fs::create_directories(dir / "in" / "sub");
    fs::create_directory(dir / "out");
    write_file(dir / "in" / "a.cas", recording::make_recording(recording::sample_program()));
    write_file(dir / "in" / "sub" / "b.cas", recording::make_recording(recording::program_of_size(300)));
    const recording::bytes in_the_way = {'n', 'o', 't', 'e', 's', '\n'};
    write_file(dir / "out" / "sub", in_the_way);
    const std::string program = CAS_TO_TAP;
    const run_result result = run(program, {program, "-d", "out", "in"}, dir.string());
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, "in/sub/b.cas: Can't open output file\n");
    EXPECT_NE(result.err.find("cas-to-tap: out/sub/b.tap: "), std::string::npos) << result.err;
    EXPECT_NE(result.err.find("2 recordings: 1 converted, 0 with warnings, 1 failed"), std::string::npos) << result.err;
    EXPECT_FALSE(read_file(dir / "out" / "a.tap").empty());
    EXPECT_EQ(read_file(dir / "out" / "sub"), in_the_way);
}

// An empty file in a folder walked holds nothing to tell it by: it is no
// recording, and makes no output.
TEST(BatchTree, AnEmptyFileInAFolderIsPassedOver) {
    const scratch_folder scratch;
    const fs::path dir{scratch.path};
    fs::create_directories(dir / "in");
    fs::create_directory(dir / "out");
    write_file(dir / "in" / "a.cas", recording::make_recording(recording::sample_program()));
    write_file(dir / "in" / "empty.cas", {});
    const std::string program = CAS_TO_TAP;
    const run_result result = run(program, {program, "-d", "out", "in"}, dir.string());
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, "");
    EXPECT_NE(result.err.find("cas-to-tap: 1 recording: 1 converted"), std::string::npos) << result.err;
    EXPECT_NE(result.err.find("1 other file passed over"), std::string::npos) << result.err;
    EXPECT_EQ(names_in(dir / "out"), std::vector<std::string>{"a.tap"});
}

// A folder named with separators at its end is walked as the folder,
// however many there are: its files' names stay short enough to convert.
TEST(BatchTree, AFolderNamedWithSeparatorsAtItsEndIsWalkedAsItsName) {
    const scratch_folder scratch;
    const fs::path dir{scratch.path};
    fs::create_directories(dir / "in" / "sub");
    write_file(dir / "in" / "a.cas", recording::make_recording(recording::sample_program()));
    write_file(dir / "in" / "sub" / "b.cas", recording::make_recording(recording::program_of_size(300)));
    const std::string program = CAS_TO_TAP;
    for (const std::string& root : {std::string("in/"), std::string("in//"), "in" + std::string(4085, '/')}) {
        SCOPED_TRACE(root.size());
        fs::remove_all(dir / "out");
        fs::create_directory(dir / "out");
        const run_result result = run(program, {program, "-d", "out", root}, dir.string());
        EXPECT_EQ(result.status, 0) << result.out << result.err;
        EXPECT_NE(result.err.find("cas-to-tap: 2 recordings: 2 converted"), std::string::npos) << result.err;
        EXPECT_EQ(names_in(dir / "out"), (std::vector<std::string>{"a.tap", "sub"}));
        EXPECT_EQ(names_in(dir / "out" / "sub"), std::vector<std::string>{"b.tap"});
    }
}

// An output is named by its recording's file less the extension that a
// recording's file has, in any case, and only that.
TEST(BatchNames, EachOutputIsNamedByItsRecordingLessItsExtension) {
    const scratch_folder scratch;
    const fs::path dir{scratch.path};
    fs::create_directory(dir / "out");
    const std::vector<std::string> names = {"gameXcas", "LIFE.CAS", "a.b.cas", "tape.Nas", "cas", "x.cass"};
    const std::string program = CAS_TO_TAP;
    std::vector<std::string> args = {program, "-d", "out"};
    for (const std::string& name : names) {
        write_file(dir / name, recording::make_recording(recording::sample_program()));
        args.push_back(name);
    }
    const run_result result = run(program, args, dir.string());
    EXPECT_EQ(result.status, 0) << result.out << result.err;
    EXPECT_EQ(names_in(dir / "out"),
              (std::vector<std::string>{"LIFE.tap", "a.b.tap", "cas.tap", "gameXcas.tap", "tape.tap", "x.cass.tap"}));
}

// The output folder may not be a folder walked, whose outputs would be
// read again; a folder whose name only begins with the walked one's is
// another folder.
TEST(BatchTree, TheOutputFolderIsRefusedOnlyWhereItIsTheFolderWalked) {
    const scratch_folder scratch;
    const fs::path dir{scratch.path};
    fs::create_directories(dir / "in");
    fs::create_directories(dir / "inx");
    write_file(dir / "in" / "a.cas", recording::make_recording(recording::sample_program()));
    const std::string program = CAS_TO_TAP;
    const run_result same = run(program, {program, "-d", "in", "in"}, dir.string());
    EXPECT_EQ(same.status, 1);
    EXPECT_EQ(same.out, "in: Can't open output folder\n");
    EXPECT_EQ(same.err, "cas-to-tap: in: it lies in in, which is read: its outputs would be read again\n");
    EXPECT_EQ(names_in(dir / "in"), std::vector<std::string>{"a.cas"});
    const run_result beside = run(program, {program, "-d", "inx", "in"}, dir.string());
    EXPECT_EQ(beside.status, 0) << beside.out << beside.err;
    EXPECT_EQ(names_in(dir / "inx"), std::vector<std::string>{"a.tap"});
}

// A recording named on the command line whose output one found in a
// folder given before it makes already: refused, the first one's output
// kept.
TEST(BatchNames, AnOutputMadeByARecordingOfAFolderBeforeIsNotReplaced) {
    const scratch_folder scratch;
    const fs::path dir{scratch.path};
    fs::create_directories(dir / "in");
    fs::create_directories(dir / "x");
    fs::create_directory(dir / "out");
    write_file(dir / "in" / "a.cas", recording::make_recording(recording::sample_program()));
    write_file(dir / "x" / "a.cas", recording::make_recording(recording::program_of_size(300)));
    const std::string program = CAS_TO_TAP;
    const run_result result = run(program, {program, "-d", "out", "in", "x/a.cas"}, dir.string());
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, "x/a.cas: Another recording of this run gives the same output out/a.tap\n");
    EXPECT_NE(result.err.find("cas-to-tap: out/a.tap: in/a.cas gives it first, and is not replaced\n"), std::string::npos)
        << result.err;
    EXPECT_EQ(read_file(dir / "out" / "a.tap"),
              tap_block(payload_by_offset(recording::make_recording(recording::sample_program()))));
}

// A folder whose name reads as options is taken as the folder where it
// cannot be options: given as the value of --directory=, or after -d.
TEST(BatchNames, AFolderNamedLikeOptionsIsTakenWhereItCannotBeOptions) {
    const scratch_folder scratch;
    const fs::path dir{scratch.path};
    fs::create_directory(dir / "f");
    write_file(dir / "in.cas", recording::make_recording(recording::sample_program()));
    const std::string program = CAS_TO_TAP;
    for (const std::vector<std::string>& given :
         {std::vector<std::string>{"--directory=f"}, {"--dir=f"}, {"-d", "f"}}) {
        SCOPED_TRACE(given[0]);
        fs::remove(dir / "f" / "in.tap");
        std::vector<std::string> args = {program};
        args.insert(args.end(), given.begin(), given.end());
        args.push_back("in.cas");
        const run_result result = run(program, args, dir.string());
        EXPECT_EQ(result.status, 0) << result.out << result.err;
        EXPECT_EQ(names_in(dir / "f"), std::vector<std::string>{"in.tap"});
    }
}

// -d DIR --decode takes -f, as --decode does, and no --scan, --header or
// --name, which only a conversion takes.
TEST(BatchNames, ABatchDecodeTakesForceButNoConversionsOptions) {
    const scratch_folder scratch;
    const fs::path dir{scratch.path};
    fs::create_directory(dir / "out");
    write_file(dir / "in.cas", recording::make_recording(recording::sample_program()));
    write_file(dir / "out" / "in.cas", {'o', 'l', 'd'});
    const std::string program = CAS_TO_TAP;
    const run_result forced = run(program, {program, "-d", "out", "--decode", "-f", "in.cas"}, dir.string());
    EXPECT_EQ(forced.status, 0) << forced.out << forced.err;
    EXPECT_EQ(read_file(dir / "out" / "in.cas"), read_file(dir / "in.cas"));
    for (const std::string option : {"--scan", "--header"}) {
        SCOPED_TRACE(option);
        const run_result refused = run(program, {program, "-d", "out", "--decode", option, "in.cas"}, dir.string());
        EXPECT_EQ(refused.status, 1);
        EXPECT_NE(refused.err.find("cas-to-tap: --decode takes no --scan, --header or --name\n"), std::string::npos)
            << refused.err;
    }
}

}  // namespace
