// How the output is replaced, seen from outside: links, modes, devices,
// pipes, permissions and full disks.
#include "files.hpp"
#include "recording.hpp"
#include "run.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

using recording::bytes;

const std::string program = CAS_TO_TAP;

// An earlier output: a TAP, which the program replaces without -f.
const bytes old_tap = tap_block({'o', 'l', 'd'});

class Output : public ::testing::Test {
protected:
    void SetUp() override {
        write_file(dir / "in.cas", cas);
        fs::permissions(dir, fs::perms(0777));  // for a run as another user
    }

    run_result convert(const std::string& output, const run_options& options = {}) {
        return run(program, {program, "in.cas", output}, dir.string(), options);
    }

    static unsigned mode_of(const fs::path& path) {
        struct stat status;
        return stat(path.c_str(), &status) == 0 ? status.st_mode & 07777 : 0;
    }

    const bytes cas = recording::make_recording(recording::program_of_size(5000));
    const bytes tap = tap_block(recording::expected_payload(recording::program_of_size(5000)));
    const scratch_folder scratch;
    const fs::path dir{scratch.path};
};

TEST_F(Output, SymbolicLinkStaysALinkWhileItsTargetGetsTheTap) {
    fs::create_directory(dir / "sub");
    write_file(dir / "sub/target.tap", old_tap);
    fs::permissions(dir / "sub/target.tap", fs::perms(0604));
    fs::create_symlink("sub/target.tap", dir / "link.tap");
    fs::create_symlink("sub/new.tap", dir / "dangling.tap");

    EXPECT_EQ(convert("link.tap").status, 0);
    EXPECT_TRUE(fs::is_symlink(dir / "link.tap"));
    EXPECT_EQ(read_file(dir / "sub/target.tap"), tap);
    EXPECT_EQ(mode_of(dir / "sub/target.tap"), 0604u);

    // A link to nothing yet: its target is made.
    EXPECT_EQ(convert("dangling.tap").status, 0);
    EXPECT_TRUE(fs::is_symlink(dir / "dangling.tap"));
    EXPECT_EQ(read_file(dir / "sub/new.tap"), tap);
    EXPECT_EQ(names_in(dir), (std::vector<std::string>{"dangling.tap", "in.cas", "link.tap", "sub"}));
    EXPECT_EQ(names_in(dir / "sub"), (std::vector<std::string>{"new.tap", "target.tap"}));
}

// Links are followed as the system follows them, 40 deep: the TAP goes to
// the end of a chain of 40, and a chain of 41 is refused with the reason.
TEST_F(Output, AChainOfLinksIsFollowedAsFarAsTheSystemFollowsOne) {
    std::string previous = "out.tap";
    for (int i = 1; i <= 41; ++i) {
        const std::string link = "link" + std::to_string(i);
        fs::create_symlink(previous, dir / link);
        previous = link;
    }
    const run_result deepest = convert("link40");
    EXPECT_EQ(deepest.status, 0) << deepest.err;
    EXPECT_EQ(read_file(dir / "out.tap"), tap);
    fs::remove(dir / "out.tap");
    const run_result too_deep = convert("link41");
    EXPECT_EQ(too_deep.status, 1);
    EXPECT_EQ(too_deep.out, "Can't open output file\n");
    EXPECT_EQ(too_deep.err, "cas-to-tap: link41: Too many levels of symbolic links\n");
    EXPECT_FALSE(fs::exists(dir / "out.tap"));
}

TEST_F(Output, ReplacedOutputKeepsItsModeAndItsOldHardLinksTheOldBytes) {
    // Writable but not readable: the rename needs no reading of it. (-f:
    // without it, a user other than root could not read the old output to
    // tell that it is a TAP.)
    write_file(dir / "out.tap", old_tap);
    fs::create_hard_link(dir / "out.tap", dir / "old.tap");
    fs::permissions(dir / "out.tap", fs::perms(0200));
    EXPECT_EQ(run(program, {program, "-f", "in.cas", "out.tap"}, dir.string()).status, 0);
    EXPECT_EQ(mode_of(dir / "out.tap"), 0200u);
    fs::permissions(dir / "out.tap", fs::perms(0600));
    EXPECT_EQ(read_file(dir / "out.tap"), tap);
    fs::permissions(dir / "old.tap", fs::perms(0600));
    EXPECT_EQ(read_file(dir / "old.tap"), old_tap);
}

// A run again over the same recordings: an output that holds the TAP
// already is kept, not rewritten and renamed over (the rewrite of every
// output cost a re-run of a batch a third more than cp's), its times set
// to now as a rewrite would. One that holds anything else, or that -f
// opens for writing alone, is replaced as ever.
TEST_F(Output, AnOutputThatHoldsTheTapAlreadyIsKeptWithItsTimesSetToNow) {
    struct stat before {}, after {};
    const auto hour_ago = fs::file_time_type::clock::now() - std::chrono::hours(1);
    const auto set_up = [&](const bytes& content) {
        write_file(dir / "out.tap", content);
        fs::permissions(dir / "out.tap", fs::perms(0640));
        fs::last_write_time(dir / "out.tap", hour_ago);
        ASSERT_EQ(stat((dir / "out.tap").c_str(), &before), 0);
    };
    set_up(tap);
    ASSERT_EQ(convert("out.tap").status, 0);
    ASSERT_EQ(stat((dir / "out.tap").c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_GT(fs::last_write_time(dir / "out.tap"), hour_ago + std::chrono::minutes(59));
    EXPECT_EQ(read_file(dir / "out.tap"), tap);
    EXPECT_EQ(mode_of(dir / "out.tap"), 0640u);
    EXPECT_EQ(names_in(dir), (std::vector<std::string>{"in.cas", "out.tap"}));

    // The TAP and another block after it, the TAP with one byte changed,
    // another TAP: replaced.
    bytes longer = tap;
    longer.insert(longer.end(), old_tap.begin(), old_tap.end());
    bytes changed = tap;
    changed[changed.size() / 2] ^= 1;
    for (const bytes& other : {longer, changed, old_tap}) {
        set_up(other);
        ASSERT_EQ(convert("out.tap").status, 0);
        ASSERT_EQ(stat((dir / "out.tap").c_str(), &after), 0);
        EXPECT_NE(after.st_ino, before.st_ino) << other.size();
        EXPECT_EQ(read_file(dir / "out.tap"), tap);
        EXPECT_EQ(mode_of(dir / "out.tap"), 0640u);
    }
    // With -f the old output is not read: it is replaced, whatever it holds.
    set_up(tap);
    ASSERT_EQ(run(program, {program, "-f", "in.cas", "out.tap"}, dir.string()).status, 0);
    ASSERT_EQ(stat((dir / "out.tap").c_str(), &after), 0);
    EXPECT_NE(after.st_ino, before.st_ino);
    EXPECT_EQ(read_file(dir / "out.tap"), tap);
}

TEST_F(Output, NewOutputTakesItsModeFromTheUmask) {
    for (const unsigned mask : {022u, 077u}) {
        const mode_t before = umask(mask);
        EXPECT_EQ(convert("new.tap").status, 0);
        umask(before);
        EXPECT_EQ(mode_of(dir / "new.tap"), 0666u & ~mask);
        fs::remove(dir / "new.tap");
    }
}

TEST_F(Output, AnOutputThatMayNotBeWrittenIsRefused) {
    write_file(dir / "out.tap", old_tap);
    fs::permissions(dir / "out.tap", fs::perms(0444));
    run_options other;
    other.user = unprivileged_user();
    const run_result result = convert("out.tap", other);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, "Can't open output file\n");
    EXPECT_EQ(result.err, "cas-to-tap: out.tap: Permission denied\n");
    EXPECT_EQ(read_file(dir / "out.tap"), old_tap);
    EXPECT_EQ(names_in(dir), (std::vector<std::string>{"in.cas", "out.tap"}));
    // One that may only be read is still read to tell what it holds;
    // with -f it is not looked at, and the system's reason is told.
    const bytes notes = {'n', 'o', 't', 'e', 's', '\n'};
    const struct {
        bool force;
        bytes old;
        const char* out;
        const char* err;
    } cases[] = {
        {false, notes, "Output file is not a TAP file: not replaced (-f replaces it)\n",
         "cas-to-tap: out.tap: it holds other bytes than TAP blocks\n"},
        {false, {}, "Can't open output file\n", "cas-to-tap: out.tap: Permission denied\n"},
        {true, old_tap, "Can't open output file\n", "cas-to-tap: out.tap: Permission denied\n"},
        {true, notes, "Can't open output file\n", "cas-to-tap: out.tap: Permission denied\n"},
    };
    for (const auto& c : cases) {
        fs::permissions(dir / "out.tap", fs::perms(0644));
        write_file(dir / "out.tap", c.old);
        fs::permissions(dir / "out.tap", fs::perms(0444));
        std::vector<std::string> args{program, "in.cas", "out.tap"};
        if (c.force)
            args.insert(args.begin() + 1, "-f");
        const run_result refused = run(program, args, dir.string(), other);
        EXPECT_EQ(refused.status, 1) << c.out << c.force;
        EXPECT_EQ(refused.out, c.out) << c.force;
        EXPECT_EQ(refused.err, c.err) << c.force;
        EXPECT_EQ(read_file(dir / "out.tap"), c.old) << c.out << c.force;
    }
}

TEST_F(Output, AFolderThatRefusesNewFilesHasItsOutputWrittenInPlace) {
    write_file(dir / "out.tap", tap_block(bytes(9000, 0x77)));  // longer than the new TAP
    fs::permissions(dir / "out.tap", fs::perms(0666));
    fs::permissions(dir, fs::perms(0555));
    run_options other;
    other.user = unprivileged_user();
    const run_result result = convert("out.tap", other);
    fs::permissions(dir, fs::perms(0755));
    EXPECT_EQ(result.status, 0) << result.out;
    EXPECT_EQ(read_file(dir / "out.tap"), tap);
    EXPECT_EQ(names_in(dir), (std::vector<std::string>{"in.cas", "out.tap"}));
}

TEST_F(Output, ADeviceIsWrittenInPlaceAndNeverRemoved) {
    EXPECT_EQ(convert("/dev/null").status, 0);
    EXPECT_TRUE(fs::is_character_file("/dev/null"));
}

TEST_F(Output, APipeWhoseReaderGoesIsAFailedWriteAndStays) {
    const fs::path fifo = dir / "out.fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // A reader that takes nothing, with room for only a page: the program
    // fills it, and then the reader goes.
    const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    ASSERT_GT(fcntl(reader, F_SETPIPE_SZ, 4096), 0);
    run_options options;
    options.while_running = [reader] {
        int waiting = 0;
        for (int i = 0; i < 5000 && (ioctl(reader, FIONREAD, &waiting) != 0 || waiting < 4096); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        close(reader);
    };
    const run_result result = convert("out.fifo", options);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, "Can't write output file\n");
    EXPECT_TRUE(fs::is_fifo(fifo));
}

TEST_F(Output, AFullDiskLeavesTheOldOutput) {
    if (geteuid() != 0)
        GTEST_SKIP() << "mounting a small file system takes root";
    const fs::path disk = dir / "disk";
    fs::create_directory(disk);
    if (std::system(("mount -t tmpfs -o size=16k tmpfs '" + disk.string() + "' 2>/dev/null").c_str()) != 0)
        GTEST_SKIP() << "no tmpfs can be mounted here";
    write_file(disk / "out.tap", old_tap);
    write_file(disk / "filler", bytes(8192, 0x00));
    const run_result result = convert("disk/out.tap");
    const std::vector<std::string> left = names_in(disk);
    const bytes old = read_file(disk / "out.tap");
    EXPECT_EQ(std::system(("umount '" + disk.string() + "'").c_str()), 0);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, "Can't write output file\n");
    EXPECT_EQ(old, old_tap);
    EXPECT_EQ(left, (std::vector<std::string>{"filler", "out.tap"}));
}

}  // namespace

namespace {

// Written in place, the output is emptied only once the input has been
// read whole: a read that fails leaves it as it was.
TEST_F(Output, InPlaceTheOutputIsKeptWhereTheInputCannotBeRead) {
    const std::string short_file = file_shorter_than_measured();
    run_options other;
    other.user = unprivileged_user();
    if (short_file.empty() || other.user < 0)
        GTEST_SKIP() << "needs root (to run as another user) and a file that reads shorter than its size";
    write_file(dir / "out.tap", old_tap);
    fs::permissions(dir / "out.tap", fs::perms(0666));
    fs::permissions(dir, fs::perms(0555));  // no new file here
    const run_result result = run(program, {program, short_file, "out.tap"}, dir.string(), other);
    fs::permissions(dir, fs::perms(0755));
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, "Can't read input file\n");
    EXPECT_EQ(read_file(dir / "out.tap"), old_tap);
}

// Where no temporary file can be made beside the output, but the output
// can be written: a name too long for the temporary's, a sticky folder
// where another's file may be written but not renamed over.
TEST_F(Output, WhereNoTemporaryFileMayBeItsOutputIsWrittenInPlace) {
    const std::string long_name = std::string(247, 'a') + ".tap";  // 251 bytes: the temporary's would be 259
    EXPECT_EQ(convert(long_name).status, 0);
    EXPECT_EQ(read_file(dir / long_name), tap);
    EXPECT_EQ(names_in(dir), (std::vector<std::string>{long_name, "in.cas"}));

    run_options other;
    other.user = unprivileged_user();
    if (other.user < 0)
        GTEST_SKIP() << "a sticky folder keeps another's file from being renamed over only for a user not root";
    fs::create_directory(dir / "sticky");
    fs::permissions(dir / "sticky", fs::perms(01777));
    write_file(dir / "sticky" / "out.tap", old_tap);  // root's, but anyone's to write
    fs::permissions(dir / "sticky" / "out.tap", fs::perms(0666));
    const run_result result = run(program, {program, "in.cas", "sticky/out.tap"}, dir.string(), other);
    EXPECT_EQ(result.status, 0) << result.out << result.err;
    EXPECT_EQ(read_file(dir / "sticky" / "out.tap"), tap);
    EXPECT_EQ(names_in(dir / "sticky"), std::vector<std::string>{"out.tap"});
}

}  // namespace

namespace {

// A replaced output keeps its access control list, and so its group's
// rights: without the list, the group bits (the list's mask) would give
// the owning group more than it had.
TEST_F(Output, AReplacedOutputKeepsItsAccessControlList) {
    if (!on_path("setfacl") || !on_path("getfacl"))
        GTEST_SKIP() << "setfacl is not installed (Debian package acl)";
    write_file(dir / "out.tap", old_tap);
    fs::permissions(dir / "out.tap", fs::perms(0640));
    const std::string set = "setfacl -m u:nobody:rw \"$0\" 2>/dev/null && getfacl -c \"$0\"";
    const run_result before = run("/bin/sh", {"sh", "-c", set, (dir / "out.tap").string()});
    if (before.status != 0)
        GTEST_SKIP() << "this file system keeps no access control lists";
    ASSERT_EQ(convert("out.tap").status, 0);
    EXPECT_EQ(read_file(dir / "out.tap"), tap);
    const run_result after = run("/bin/sh", {"sh", "-c", "getfacl -c \"$0\"", (dir / "out.tap").string()});
    EXPECT_EQ(after.out, before.out);
    EXPECT_NE(after.out.find("group::r--"), std::string::npos) << after.out;

    // Lists longer than a fixed buffer would take: 64 and 70 named users.
    for (const int users : {64, 70}) {
        std::string entries;
        for (int u = 0; u < users; ++u)
            entries += (u > 0 ? "," : "") + std::string("u:") + std::to_string(20000 + u) + ":r";
        const run_result many = run("/bin/sh", {"sh", "-c", "setfacl -m \"$1\" \"$0\" && getfacl -cn \"$0\"",
                                                (dir / "out.tap").string(), entries});
        ASSERT_EQ(many.status, 0) << many.err;
        const run_result replaced = convert("out.tap");
        EXPECT_EQ(replaced.status, 0) << users << " users: " << replaced.out << replaced.err;
        EXPECT_EQ(run("/bin/sh", {"sh", "-c", "getfacl -cn \"$0\"", (dir / "out.tap").string()}).out, many.out)
            << users << " users";
    }
    write_file(dir / "out.tap", old_tap);
    fs::permissions(dir / "out.tap", fs::perms(0640));
    ASSERT_EQ(run("/bin/sh", {"sh", "-c", set, (dir / "out.tap").string()}).status, 0);

    // Where the list cannot be set on the new file, its group bits are the
    // owning group's rights (r), not the old mask's (rw).
    if (!on_path("strace"))
        return;
    const run_result narrowed = run("/bin/sh",
                                    // A sanitized program's leak check cannot run under ptrace: off where traced.
                                    {"sh", "-c", "ASAN_OPTIONS=detect_leaks=0 strace -qq -o /dev/null -e inject=fsetxattr:error=EPERM \"$0\" in.cas out.tap",
                                     program},
                                    dir.string());
    EXPECT_EQ(narrowed.status, 0) << narrowed.out << narrowed.err;
    EXPECT_EQ(mode_of(dir / "out.tap") & 070, 040u);
}

}  // namespace

namespace {

// Written in place, every byte out, but the close fails: the output is
// left as written, and the reason says it may be complete.
TEST_F(Output, InPlaceAFailedCloseLeavesTheOutputAsWritten) {
    run_options other;
    other.user = unprivileged_user();
    if (other.user < 0 || !on_path("strace"))
        GTEST_SKIP() << "needs root (to run as another user) and strace";
    write_file(dir / "out.tap", old_tap);
    fs::permissions(dir / "out.tap", fs::perms(0666));
    fs::permissions(dir, fs::perms(0555));  // no new file here: in place
    const std::string traced = "ASAN_OPTIONS=detect_leaks=0 strace -qq -u nobody -o /dev/stdout \"$0\" in.cas out.tap | grep -c '^close('";
    const std::string anyones = runnable_by_anyone(program);
    const run_result closes = run("/bin/sh", {"sh", "-c", traced, anyones}, dir.string());
    write_file(dir / "out.tap", old_tap);
    // The output's close is the last.
    const std::string inject = "ASAN_OPTIONS=detect_leaks=0 strace -qq -u nobody -o /dev/null -e inject=close:error=EIO:when=" +
                               std::to_string(std::stoi(closes.out)) + " \"$0\" in.cas out.tap";
    const run_result result = run("/bin/sh", {"sh", "-c", inject, anyones}, dir.string());
    fs::permissions(dir, fs::perms(0755));
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, "Can't write output file\n");
    EXPECT_NE(result.err.find("out.tap: closing it failed (Input/output error): it was written in place, and may be "
                              "complete"),
              std::string::npos)
        << result.err;
    EXPECT_EQ(read_file(dir / "out.tap"), tap);
}

}  // namespace

namespace {

// Files that look like TAPs and are not: each is kept without -f, and is
// told so at once, whatever its size.
TEST(OutputLooksLikeATap, IsToldInBoundedTime) {
    const scratch_folder scratch;
    const fs::path dir{scratch.path};
    write_file(dir / "in.cas", recording::make_recording(recording::sample_program()));
    struct look_case {
        const char* name;
        bytes content;
        std::uintmax_t sparse_size;  // made this large with no data, where not 0
    };
    const look_case cases[] = {
        {"ten megabytes of zeros", bytes(10 << 20, 0x00), 0},
        {"blocks of length 0", bytes{0, 0, 0, 0, 0, 0}, 0},
        {"a block of length 1", bytes{1, 0, 0xFF, 2, 0, 0xFF, 0xFF}, 0},
        {"a sparse file of 2 GiB", {}, std::uintmax_t{2} << 30},
    };
    const std::string program = CAS_TO_TAP;
    for (const look_case& c : cases) {
        write_file(dir / "out.tap", c.content);
        if (c.sparse_size > 0)
            fs::resize_file(dir / "out.tap", c.sparse_size);
        const auto started = std::chrono::steady_clock::now();
        const run_result result = run(program, {program, "in.cas", "out.tap"}, dir.string());
        const auto took = std::chrono::steady_clock::now() - started;
        EXPECT_EQ(result.status, 1) << c.name;
        EXPECT_EQ(result.out, "Output file is not a TAP file: not replaced (-f replaces it)\n") << c.name;
        EXPECT_LT(took, std::chrono::seconds(2)) << c.name;
        EXPECT_EQ(fs::file_size(dir / "out.tap"), c.sparse_size > 0 ? c.sparse_size : c.content.size()) << c.name;
    }
    // A TAP of the smallest blocks is one.
    write_file(dir / "out.tap", bytes{2, 0, 0xFF, 0xFF, 2, 0, 0x00, 0x00});
    EXPECT_EQ(run(program, {program, "in.cas", "out.tap"}, dir.string()).status, 0);
}

}  // namespace

namespace {

// An output written in place (here, one whose name leaves no room for a
// temporary file's) stays as it was until the whole new TAP is known to be
// good: whatever fails later leaves it whole, and a signal does not cut
// its rewrite short.
TEST(OutputInPlace, SurvivesEachLaterFailure) {
    const scratch_folder scratch;
    const fs::path dir{scratch.path};
    const std::string program = CAS_TO_TAP;
    const std::string out = std::string(247, 'o') + ".tap";  // no room for a temporary's name
    const bytes old_tap = tap_block(bytes(100, 0x77));
    // A save, then one too large for a TAP block: 256 blocks from 0000.
    const bytes first = recording::monitor_blocks(bytes(300, 0x11), 0x1000);
    const bytes huge = recording::monitor_blocks(bytes(65536, 0x22), 0x0000);
    write_file(dir / "two.cas", recording::joined({recording::leader_nulls(), first, recording::leader_nulls(), huge}));
    write_file(dir / "big.cas", recording::make_recording(recording::program_of_size(40000)));
    // A small save, then one that goes on past the first 16 KiB read.
    write_file(dir / "late.cas", recording::joined({recording::leader_nulls(), first, recording::leader_nulls(),
                                                    recording::monitor_blocks(bytes(30000, 0x33), 0x4000)}));
    struct failure_case {
        const char* name;
        std::string command;  // run by sh, with $0 the program and $1 the output
        const char* message;
    };
    std::vector<failure_case> cases = {
        {"a later save too large", "\"$0\" --scan two.cas \"$1\"", "Input file too large for a TAP block\n"},
    };
    if (on_path("strace")) {
        // The input's second read (of 16 KiB pieces) fails: after the
        // first save, and after the first piece of the program.
        const std::string fail_second_read =
            "ASAN_OPTIONS=detect_leaks=0 strace -qq -o /dev/null -P big.cas -e inject=read:error=EIO:when=2 ";
        cases.push_back({"a read error after the first piece", fail_second_read + "\"$0\" big.cas \"$1\"",
                         "Can't read input file\n"});
        cases.push_back({"a read error in a scan, after its first save",
                         "ASAN_OPTIONS=detect_leaks=0 strace -qq -o /dev/null -P late.cas -e inject=read:error=EIO:when=2 "
                         "\"$0\" --scan late.cas \"$1\"",
                         "Can't read input file\n"});
    }
    for (const failure_case& c : cases) {
        write_file(dir / out, old_tap);
        const run_result result = run("/bin/sh", {"sh", "-c", c.command, program, out}, dir.string());
        EXPECT_EQ(result.status, 1) << c.name << result.err;
        EXPECT_EQ(result.out, c.message) << c.name << result.err;
        EXPECT_EQ(read_file(dir / out), old_tap) << c.name;
    }

    // A signal while the output is rewritten: the rewrite ends whole.
    if (!on_path("strace"))
        return;
    write_file(dir / out, old_tap);
    const run_result signalled = run(
        "/bin/sh",
        {"sh", "-c",
         "ASAN_OPTIONS=detect_leaks=0 strace -qq -o /dev/null -P \"$1\" -e inject=write:delay_enter=500000:when=1 "
         "env \"$0\" big.cas \"$1\" & sleep 0.25; kill -TERM $(pgrep -n -f \"$0 big.cas\"); wait",
         program, out},
        dir.string());
    EXPECT_EQ(run(program, {program, "big.cas", "whole.tap"}, dir.string()).status, 0);
    EXPECT_EQ(read_file(dir / out), read_file(dir / "whole.tap")) << signalled.err;
}

}  // namespace

namespace {

// A new TAP that cannot fit where the output is written in place (past the
// file-size limit, more than the disk has left) is known not to before the
// old output is emptied: the old one is kept whole.
TEST(OutputInPlace, WhatCannotFitLeavesTheOldOutput) {
    const scratch_folder scratch;
    const fs::path dir{scratch.path};
    const std::string program = CAS_TO_TAP;
    const std::string out = std::string(247, 'o') + ".tap";  // no room for a temporary's name
    const bytes old_tap = tap_block(bytes(100, 0x77));
    write_file(dir / "big.cas", recording::make_recording(recording::program_of_size(40000)));
    write_file(dir / out, old_tap);
    run_options limited;
    limited.file_size_limit = 20000;
    const run_result too_large = run(program, {program, "big.cas", out}, dir.string(), limited);
    EXPECT_EQ(too_large.status, 1);
    EXPECT_EQ(too_large.out, "Can't write output file\n");
    EXPECT_NE(too_large.err.find("File too large"), std::string::npos) << too_large.err;
    EXPECT_EQ(read_file(dir / out), old_tap);

    if (geteuid() != 0)
        GTEST_SKIP() << "mounting a small file system takes root";
    const fs::path disk = dir / "disk";
    fs::create_directory(disk);
    if (std::system(("mount -t tmpfs -o size=64k tmpfs '" + disk.string() + "' 2>/dev/null").c_str()) != 0)
        GTEST_SKIP() << "no tmpfs can be mounted here";
    write_file(disk / out, old_tap);
    write_file(disk / "filler", bytes(32768, 0x00));
    const run_result full = run(program, {program, "big.cas", "disk/" + out}, dir.string());
    const bytes kept = read_file(disk / out);
    EXPECT_EQ(std::system(("umount '" + disk.string() + "'").c_str()), 0);
    EXPECT_EQ(full.status, 1);
    EXPECT_EQ(full.out, "Can't write output file\n");
    EXPECT_NE(full.err.find("No space left on device"), std::string::npos) << full.err;
    EXPECT_EQ(kept, old_tap);
}

}  // namespace

namespace {

// In a sticky folder another user's output cannot be renamed over, and the
// TAP is copied into it: where the copy cannot fit, the old output is
// kept whole, and the reason told is the copy's, not the rename's.
TEST(OutputStickyCopy, WhatCannotFitLeavesTheOldOutput) {
    run_options other;
    other.user = unprivileged_user();
    if (other.user < 0)
        GTEST_SKIP() << "a sticky folder keeps root's file from being renamed over only by another user";
    const scratch_folder scratch;
    const fs::path dir{scratch.path};
    const fs::path disk = dir / "disk";
    fs::create_directory(disk);
    if (std::system(("mount -t tmpfs -o size=128k,mode=1777 tmpfs '" + disk.string() + "' 2>/dev/null").c_str()) != 0)
        GTEST_SKIP() << "no tmpfs can be mounted here";
    const std::string program = runnable_by_anyone(CAS_TO_TAP);
    write_file(dir / "big.cas", recording::make_recording(recording::program_of_size(40000)));
    fs::permissions(dir, fs::perms(0755));
    fs::permissions(dir / "big.cas", fs::perms(0644));
    const bytes old_tap = tap_block(bytes(100, 0x77));
    write_file(disk / "out.tap", old_tap);  // root's, but anyone's to write
    fs::permissions(disk / "out.tap", fs::perms(0666));
    // Room for the temporary file's 40 KB, not for a second copy beside it.
    write_file(disk / "filler", bytes(64 * 1024, 0x00));
    const run_result result = run(program, {program, "big.cas", "disk/out.tap"}, dir.string(), other);
    const bytes kept = read_file(disk / "out.tap");
    const std::vector<std::string> left = names_in(disk);
    EXPECT_EQ(std::system(("umount '" + disk.string() + "'").c_str()), 0);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, "Can't write output file\n");
    EXPECT_NE(result.err.find("No space left on device"), std::string::npos) << result.err;
    EXPECT_EQ(kept, old_tap);
    EXPECT_EQ(left, (std::vector<std::string>{"filler", "out.tap"}));
}

}  // namespace
