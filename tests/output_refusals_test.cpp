// Outputs the program will not write, each told by its own reason: the
// reason is what a user acts on, so a refusal told by another one (a
// system error of a later call, the wrong descriptor's name) is a fault
// even where the run fails as it should.
#include "files.hpp"
#include "recording.hpp"
#include "run.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>

#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

using recording::bytes;

const std::string not_a_tap = "Output file is not a TAP file: not replaced (-f replaces it)\n";
const bytes notes = {'n', 'o', 't', 'e', 's', '\n'};

class OutputRefusals : public ::testing::Test {
protected:
    void SetUp() override {
        fs::permissions(dir, fs::perms::all);
        write_file(dir / "in.cas", cas);
        fs::permissions(dir / "in.cas", fs::perms(0644));
    }
    // Runs a shell command line in the scratch folder, with $P the program.
    run_result shell(const std::string& line) {
        return run("/bin/sh", {"sh", "-c", "P=\"$0\"; " + line, program}, dir.string());
    }

    const scratch_folder scratch;
    const fs::path dir{scratch.path};
    const bytes cas = recording::make_recording(recording::sample_program());
    const std::string program = CAS_TO_TAP;
};

// An existing output that may only be read, whatever forbids writing it
// (its mode, a program running from it, a read-only mount), is still read
// to tell what it holds: notes given as the output by a slip are kept as
// not a TAP, not refused for a reason that -f would not get round.
TEST_F(OutputRefusals, AnOutputThatMayOnlyBeReadIsStillToldAsNotATap) {
    struct refusal {
        const char* why;
        std::string output;
        std::string line;  // runs the program on in.cas and the output; "": run directly, as a user other than root
    };
    fs::create_directory(dir / "ro");
    fs::permissions(dir / "ro", fs::perms::all);
    const std::vector<refusal> refusals = {
        {"its mode, for a user other than root", "mode.tap", ""},
        // A program's file may not be written while it runs.
        {"a program running from it", "busy.tap", "./busy.tap 5 & n=0; until ! (: >>busy.tap) 2>/dev/null; do n=$((n+1)); [ $n -lt 1000 ] || exit 77; sleep 0.01; done; \"$P\" in.cas busy.tap; s=$?; kill $!; exit $s"},
        // Mounted read-only in namespaces of its own (any user may make
        // them where the system allows), gone with the run.
        {"a read-only mount", "ro/notes.tap",
         "unshare -rm true 2>/dev/null || exit 77; "
         "unshare -rm sh -c 'mount --bind ro ro && mount -o remount,bind,ro ro || exit 77; exec \"$0\" in.cas ro/notes.tap' "
         "\"$P\""},
    };
    for (const refusal& r : refusals) {
        SCOPED_TRACE(r.why);
        const fs::path output = dir / r.output;
        if (r.output == "busy.tap") {
            fs::copy_file("/bin/sleep", output);
            fs::permissions(output, fs::perms(0755));
        } else {
            write_file(output, notes);
            fs::permissions(output, fs::perms(r.line.empty() ? 0444 : 0644));
        }
        const bytes before = read_file(output);
        // Root may write any file: the run is then another user's.
        run_options other;
        other.user = unprivileged_user();
        const run_result result =
            r.line.empty() ? run(program, {program, "in.cas", r.output}, dir.string(), other) : shell(r.line);
        if (result.status == 77) {
            std::printf("passed over, it cannot be made here: %s %s\n", r.why, result.err.c_str());
            continue;
        }
        EXPECT_EQ(result.status, 1) << result.err;
        EXPECT_EQ(result.out, not_a_tap);
        EXPECT_NE(result.err.find(": it holds other bytes than TAP blocks\n"), std::string::npos) << result.err;
        EXPECT_EQ(read_file(output), before);
    }
}

// Standard error named as the output is refused wherever it goes, even
// where it keeps nothing (/dev/null, or closed when the program started).
TEST_F(OutputRefusals, StandardErrorByNameIsRefusedWhereverItGoes) {
    for (const std::string name : {"/dev/stderr", "/dev/fd/2"}) {
        for (const std::string errors : {"2>/dev/null", "2>&-"}) {
            SCOPED_TRACE(name + " " + errors);
            const run_result result = shell("exec \"$P\" in.cas " + name + " " + errors);
            EXPECT_EQ(result.status, 1);
            EXPECT_EQ(result.out, "Can't open output file\n");
        }
    }
}

// A terminal named by another descriptor than standard output's is told
// as a terminal, not as standard output.
TEST_F(OutputRefusals, ATerminalIsToldByTheDescriptorNamed) {
    if (!on_path("script"))
        GTEST_SKIP() << "script (util-linux) is not installed";
    for (const std::string name : {"/dev/fd/0", "/proc/self/fd/0"}) {
        SCOPED_TRACE(name);
        const run_result result = shell("script -qec \"$P in.cas " + name + "; echo status \\$?\" /dev/null");
        EXPECT_NE(result.out.find("Can't open output file"), std::string::npos) << result.out;
        EXPECT_NE(result.out.find("cas-to-tap: " + name + ": it is a terminal, no place for a tape image"), std::string::npos)
            << result.out;
        EXPECT_EQ(result.out.find("standard output"), std::string::npos) << result.out;
        EXPECT_NE(result.out.find("status 1"), std::string::npos) << result.out;
    }
}

// An output in a folder that is not there: the run says so, in each way
// of converting (--scan opens the output only once it has found a save).
TEST_F(OutputRefusals, AnOutputInAMissingFolderIsToldInEveryMode) {
    for (const std::string mode : {"", "--scan ", "--scan --header ", "--decode "}) {
        SCOPED_TRACE(mode);
        const std::string output = mode == "--decode " ? "missing/out.cas" : "missing/out.tap";
        const run_result result = shell("exec \"$P\" " + mode + "in.cas " + output);
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.out, "Can't open output file\n");
        EXPECT_NE(result.err.find("cas-to-tap: " + output + ": No such file or directory\n"), std::string::npos)
            << result.err;
    }
    EXPECT_EQ(names_in(dir), (std::vector<std::string>{"in.cas"}));
}

// A name that leads to a device when looked at, and elsewhere by the time
// it is opened (a link changed meanwhile; strace holds the opening back):
// what was opened is checked again, and refused for its own reason.
TEST_F(OutputRefusals, ANameThatLeadsElsewhereOnceOpenedIsCheckedAgain) {
    if (!on_path("strace") || shell("strace -qq -o /dev/null true").status != 0)
        GTEST_SKIP() << "strace is not installed or may not trace here";
    struct swap {
        const char* mode;
        const char* to;      // what link.tap leads to once looked at
        std::string out;
        std::string reason;  // on standard error
    };
    const std::vector<swap> swaps = {
        {"--scan ", "in.cas", "Input and output are the same file\n", "cas-to-tap: link.tap: it is the recording itself\n"},
        {"", "log.txt", "Can't open output file\n",
         "cas-to-tap: link.tap: standard error writes there too: the tape image would hold its messages\n"},
    };
    for (const swap& s : swaps) {
        SCOPED_TRACE(s.to);
        write_file(dir / "log.txt", notes);
        fs::remove(dir / "link.tap");
        fs::create_symlink("/dev/null", dir / "link.tap");
        const run_result result =
            shell("ASAN_OPTIONS=detect_leaks=0 strace -qq -o /dev/null -P link.tap -e inject=openat:delay_enter=500000 \"$P\" " +
                  std::string(s.mode) + "in.cas link.tap 2>>log.txt & sleep 0.2; ln -sfn " + s.to +
                  " link.tap; wait $!");
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.out, s.out);
        const bytes log = read_file(dir / "log.txt");
        const std::string text(log.begin(), log.end());
        EXPECT_EQ(text.rfind("notes\n", 0), 0u) << text;
        EXPECT_NE(text.find(s.reason), std::string::npos) << text;
        EXPECT_EQ(read_file(dir / "in.cas"), cas);
    }
}

// A folder with no inode free for the temporary file (a file system full
// of files) still takes the output in place, as a folder that refuses new
// files does: the old output is not refused for want of room it needs not.
TEST_F(OutputRefusals, AFolderWithNoFreeInodeHasItsOutputWrittenInPlace) {
    fs::create_directory(dir / "full");
    write_file(dir / "old.tap", tap_block({1, 2, 3}));
    // Two inodes: the folder's own and the old output's; mounted in
    // namespaces of its own, as any user may where the system allows. What
    // the run leaves is copied out before the mount goes.
    const run_result result = shell(
        "unshare -rm true 2>/dev/null || exit 77; "
        "unshare -rm sh -c 'mount -t tmpfs -o size=1m,nr_inodes=2 none full || exit 77; cp old.tap full/out.tap || exit 77; "
        "\"$0\" in.cas full/out.tap; s=$?; cat full/out.tap > after.tap; ls -a full > names; exit $s' \"$P\"");
    if (result.status == 77)
        GTEST_SKIP() << "no file system may be mounted here: " << result.err;
    EXPECT_EQ(result.status, 0) << result.out << result.err;
    EXPECT_EQ(read_file(dir / "after.tap"), tap_block(payload_by_offset(cas)));
    const bytes names = read_file(dir / "names");
    EXPECT_EQ(std::string(names.begin(), names.end()), ".\n..\nout.tap\n");
}

// An output reached through a chain of links is followed as the system
// follows it: 40 links to the file and the file gets the TAP, the links
// staying links; one more, and the output is refused for the system's
// reason, nothing written.
TEST_F(OutputRefusals, AChainOfLinksIsFollowedAsFarAsTheSystemFollowsIt) {
    const bytes old_tap = tap_block({1, 2, 3});
    write_file(dir / "out.tap", old_tap);
    std::string previous = "out.tap";
    for (int i = 1; i <= 41; ++i) {
        const std::string link = "link" + std::to_string(i);
        fs::create_symlink(previous, dir / link);
        previous = link;
    }
    const run_result refused = shell("exec \"$P\" in.cas link41");
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.out, "Can't open output file\n");
    EXPECT_EQ(refused.err, "cas-to-tap: link41: Too many levels of symbolic links\n");
    EXPECT_EQ(read_file(dir / "out.tap"), old_tap);
    const run_result followed = shell("exec \"$P\" in.cas link40");
    EXPECT_EQ(followed.status, 0) << followed.err;
    EXPECT_EQ(read_file(dir / "out.tap"), tap_block(payload_by_offset(cas)));
    EXPECT_TRUE(fs::is_symlink(dir / "link40"));
    EXPECT_TRUE(fs::is_symlink(dir / "link1"));
}

// An existing output whose name is too long for the temporary file's
// beside it, the whole name near the longest a name may be: written in
// place, as one whose last part is too long is.
TEST_F(OutputRefusals, AnOutputWhoseWholeNameLeavesNoRoomForATemporaryIsWrittenInPlace) {
    // 4,090 bytes: no room left for the temporary's dot and suffix.
    std::string folder;
    while (folder.size() + 201 + 7 <= 4090)
        folder += std::string(200, 'd') + "/";
    folder += std::string(4090 - 7 - folder.size() - 1, 'e') + "/";
    const std::string name = folder + "out.tap";
    ASSERT_EQ(name.size(), 4090u);
    // Made, read and removed through names relative to the scratch folder:
    // the whole path from the root would be too long for the system.
    write_file(dir / "old.tap", tap_block({1, 2, 3}));
    const run_result result = shell("mkdir -p " + folder + " && cp old.tap " + name + " && \"$P\" in.cas " + name +
                                    "; s=$?; cp " + name + " new.tap; ls " + folder + " > names; rm -rf " + std::string(200, 'd') +
                                    "; exit $s");
    EXPECT_EQ(result.status, 0) << result.out << result.err;
    EXPECT_EQ(read_file(dir / "new.tap"), tap_block(payload_by_offset(cas)));
    const bytes names = read_file(dir / "names");
    EXPECT_EQ(std::string(names.begin(), names.end()), "out.tap\n");
}

// An existing output with a byte that no block takes (a file of one byte,
// a TAP with one more) is no TAP: kept, and told so.
// And one whose blocks are all whole is a TAP, however it lies against
// the pieces it is read in: a block of the largest length, so that the
// next one's length (over 255, both its bytes counting) straddles the
// first 64 KiB.
TEST_F(OutputRefusals, AnOutputOfWholeBlocksIsATapWhereverTheyLie) {
    write_file(dir / "out.tap", recording::joined({tap_block(bytes(65531, 0x55)), tap_block(bytes(300, 0x66))}));
    const run_result result = shell("exec \"$P\" in.cas out.tap");
    EXPECT_EQ(result.status, 0) << result.out << result.err;
    EXPECT_EQ(read_file(dir / "out.tap"), tap_block(payload_by_offset(cas)));
}

TEST_F(OutputRefusals, AnOutputWithABytePastItsBlocksIsNoTap) {
    for (const bytes& held : {bytes{'A'}, recording::joined({tap_block({1, 2, 3}), bytes{'A'}})}) {
        SCOPED_TRACE(held.size());
        write_file(dir / "out.tap", held);
        const run_result result = shell("exec \"$P\" in.cas out.tap");
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.out, not_a_tap);
        EXPECT_EQ(result.err, "cas-to-tap: out.tap: it holds other bytes than TAP blocks\n");
        EXPECT_EQ(read_file(dir / "out.tap"), held);
    }
}

}  // namespace
