// The slips people make on a command line, and unusual surroundings: no
// recording is overwritten by a slip, nothing of the program's goes where
// it should not, and every message says which file and why.
#include "files.hpp"
#include "recording.hpp"
#include "run.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

using recording::bytes;

const std::string program = CAS_TO_TAP;
const std::string not_a_tap = "Output file is not a TAP file: not replaced (-f replaces it)\n";

class Safety : public ::testing::Test {
protected:
    void SetUp() override { write_file(dir / "in.cas", cas); }

    run_result cas_to_tap(const std::vector<std::string>& args, const run_options& options = {}) {
        std::vector<std::string> argv{program};
        argv.insert(argv.end(), args.begin(), args.end());
        return run(program, argv, dir.string(), options);
    }
    // Runs a shell command line in the scratch folder, with $P the program.
    run_result shell(const std::string& line) {
        return run("/bin/sh", {"sh", "-c", "P=\"$0\"; " + line, program}, dir.string());
    }
    // Runs a shell command line with $0 the argument.
    run_result shell(const std::string& line, const std::string& argument) {
        return run("/bin/sh", {"sh", "-c", line, argument}, dir.string());
    }

    const scratch_folder scratch;
    const fs::path dir{scratch.path};
    const bytes cas = recording::make_recording(recording::sample_program());
    const bytes tap = tap_block(payload_by_offset(recording::make_recording(recording::sample_program())));
};

// cas-to-tap *.cas with three recordings, or the names swapped: the second
// name is a recording, and stays one.
TEST_F(Safety, ARecordingGivenAsTheOutputIsKept) {
    write_file(dir / "b.cas", cas);
    write_file(dir / "c.cas", cas);
    for (const std::vector<std::string>& args : {std::vector<std::string>{"in.cas", "b.cas", "c.cas"},
                                                 {"b.cas", "in.cas"}}) {
        const run_result result = cas_to_tap(args);
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.out, not_a_tap);
        EXPECT_NE(result.err.find(": it holds other bytes than TAP blocks\n"), std::string::npos) << result.err;
        EXPECT_EQ(read_file(dir / args[1]), cas);
    }
    EXPECT_EQ(names_in(dir), (std::vector<std::string>{"b.cas", "c.cas", "in.cas"}));
    // -f replaces it all the same.
    EXPECT_EQ(cas_to_tap({"-f", "in.cas", "b.cas"}).status, 0);
    EXPECT_EQ(read_file(dir / "b.cas"), tap);
}

// An empty output, and TAP files of one block, of several and of more than
// one read holds, are replaced; a TAP cut short is not.
TEST_F(Safety, OnlyAnEmptyOutputOrATapIsReplaced) {
    bytes long_tap;
    for (int i = 0; i < 8; ++i) {  // 8 blocks of 1,000 bytes: past the first 4,096 read
        const bytes block = tap_block(bytes(996, static_cast<std::uint8_t>(i)));
        long_tap.insert(long_tap.end(), block.begin(), block.end());
    }
    bytes cut_tap = long_tap;
    cut_tap.pop_back();
    bytes two = tap_block({1, 2});
    two.insert(two.end(), tap.begin(), tap.end());
    const std::vector<std::pair<bytes, bool>> outputs = {
        {{}, true}, {tap, true}, {two, true}, {long_tap, true}, {cut_tap, false}, {{0x05}, false},
        {{0x02, 0x00, 0xFF}, false},
    };
    for (const auto& output : outputs) {
        write_file(dir / "out.tap", output.first);
        const run_result result = cas_to_tap({"in.cas", "out.tap"});
        EXPECT_EQ(result.status, output.second ? 0 : 1) << output.first.size();
        EXPECT_EQ(read_file(dir / "out.tap"), output.second ? tap : output.first);
    }
}

TEST_F(Safety, ClosedStandardDescriptorsTakeNoFile) {
    bytes damaged = cas;
    damaged[600 % cas.size()] ^= 0x01;  // warnings to print
    write_file(dir / "bad.cas", damaged);
    for (const std::string closed : {"2>&-", "0<&- 2>&-", "0<&- 1>&- 2>&-"}) {
        SCOPED_TRACE(closed);
        fs::remove(dir / "out.tap");
        const run_result result = shell("exec \"$P\" bad.cas out.tap " + closed);
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(read_file(dir / "out.tap"), tap_block(payload_by_offset(damaged)));
    }
    // Only the standard three are filled: a closed descriptor past them
    // named as the input is no file.
    const run_result past = shell("exec \"$P\" /dev/fd/3 three.tap 3<&-");
    EXPECT_EQ(past.status, 1);
    EXPECT_EQ(past.out, "Can't open input file\n");
    EXPECT_EQ(past.err, "cas-to-tap: /dev/fd/3: No such file or directory\n");
    EXPECT_FALSE(fs::exists(dir / "three.tap"));
}

TEST_F(Safety, StandardOutputAndOtherDescriptorsAreWrittenInPlace) {
    for (const std::string name : {"-", "/dev/stdout", "/dev/fd/1", "/proc/self/fd/1"}) {
        SCOPED_TRACE(name);
        const run_result piped = shell("\"$P\" in.cas " + name + " | cat > piped.tap");
        EXPECT_EQ(piped.status, 0);
        EXPECT_EQ(read_file(dir / "piped.tap"), tap);
        // Appended to a log, as the shell opened it.
        write_file(dir / "log", {'l', 'o', 'g', '\n'});
        EXPECT_EQ(shell("\"$P\" in.cas " + name + " >> log").status, 0);
        EXPECT_EQ(read_file(dir / "log"), recording::joined({bytes{'l', 'o', 'g', '\n'}, tap}));
    }
    EXPECT_EQ(names_in(dir), (std::vector<std::string>{"in.cas", "log", "piped.tap"}));
    // Through a link of one's own to a descriptor: the pipe it leads to,
    // never a file named by the text of /proc's link ("pipe:[99644]").
    fs::create_symlink("/proc/self/fd/1", dir / "link.tap");
    EXPECT_EQ(shell("\"$P\" in.cas link.tap | cat > piped.tap").status, 0);
    EXPECT_EQ(read_file(dir / "piped.tap"), tap);
    EXPECT_EQ(names_in(dir), (std::vector<std::string>{"in.cas", "link.tap", "log", "piped.tap"}));
    // Standard output a terminal: no place for a tape image.
    if (on_path("script")) {
        const run_result terminal = shell("script -qec \"$0 in.cas -\" /dev/null", program);
        EXPECT_NE(terminal.out.find("Can't open output file"), std::string::npos) << terminal.out;
        EXPECT_NE(terminal.out.find("standard output is a terminal"), std::string::npos) << terminal.out;
        // Any other way to a terminal too: standard error's descriptor, and
        // the terminal by name.
        for (const char* output : {"/dev/stderr", "/dev/fd/2", "/dev/tty"}) {
            const run_result other = shell("script -qec \"$0 in.cas " + std::string(output) + "; echo status \\$?\" /dev/null",
                                           program);
            EXPECT_NE(other.out.find("Can't open output file"), std::string::npos) << output << other.out;
            EXPECT_NE(other.out.find("terminal"), std::string::npos) << output << other.out;
            EXPECT_NE(other.out.find("status 1"), std::string::npos) << output << other.out;
        }
    }
    // Standard error itself, or the file or pipe it writes to: the TAP
    // would hold the messages. Refused before anything is written.
    const bytes bad(400, 0x41);
    write_file(dir / "bad.cas", bad);
    const run_result into_log = shell("\"$P\" bad.cas - > joined.tap 2>&1; echo $? > status");
    const bytes status = read_file(dir / "status");
    EXPECT_EQ(std::string(status.begin(), status.end()), "1\n");
    const bytes joined = read_file(dir / "joined.tap");
    const std::string log(joined.begin(), joined.end());
    EXPECT_EQ(log.rfind("Can't open output file\n", 0), 0u) << log;
    EXPECT_EQ(log.find('\xFF'), std::string::npos) << log;
    const run_result into_pipe = shell("\"$P\" bad.cas - 2>&1 | cat");
    EXPECT_NE(into_pipe.out.find("standard error writes there too"), std::string::npos) << into_pipe.out;
    const run_result named = shell("\"$P\" bad.cas /dev/stderr 2> errors; echo $?");
    EXPECT_EQ(named.out, "Can't open output file\n1\n");
    fs::remove(dir / "joined.tap");
    fs::remove(dir / "status");
    fs::remove(dir / "errors");
    fs::remove(dir / "bad.cas");
    // Standard output closed: nothing to write to.
    const run_result closed = shell("exec \"$P\" in.cas - >&-");
    EXPECT_EQ(closed.status, 1);
}

// A descriptor or device that is no place for a tape image is refused
// with its own reason, in a plain conversion as with --scan: a terminal
// however it is reached, and where the messages go, standard error closed
// (and so /dev/null) included.
TEST_F(Safety, EachPlaceThatTakesNoTapeIsRefusedWithItsReason) {
    if (!fs::exists("/dev/ptmx"))
        GTEST_SKIP() << "no /dev/ptmx to stand for a terminal";
    const std::string terminal = ": it is a terminal, no place for a tape image\n";
    const struct {
        const char* line;
        std::string err;
    } cases[] = {
        {"exec \"$P\" in.cas /dev/fd/0 0<>/dev/ptmx", "cas-to-tap: /dev/fd/0" + terminal},
        {"exec \"$P\" in.cas /dev/fd/5 5<>/dev/ptmx", "cas-to-tap: /dev/fd/5" + terminal},
        {"exec \"$P\" in.cas /dev/ptmx", "cas-to-tap: /dev/ptmx" + terminal},
        {"exec \"$P\" --scan in.cas /dev/ptmx", "cas-to-tap: /dev/ptmx" + terminal},
        {"exec \"$P\" --scan in.cas /dev/fd/0 0<>/dev/ptmx", "cas-to-tap: /dev/fd/0" + terminal},
        {"exec \"$P\" in.cas /dev/fd/3 3>&2",
         "cas-to-tap: /dev/fd/3: standard error writes there too: the tape image would hold its messages\n"},
        {"exec \"$P\" in.cas /dev/stderr 2>&-", ""},
        {"exec \"$P\" --scan in.cas /dev/stderr 2>&-", ""},
    };
    for (const auto& c : cases) {
        const run_result result = shell(c.line);
        EXPECT_EQ(result.status, 1) << c.line;
        EXPECT_EQ(result.out, "Can't open output file\n") << c.line;
        EXPECT_EQ(result.err, c.err) << c.line;
    }
    EXPECT_EQ(names_in(dir), std::vector<std::string>{"in.cas"});
}

// Standard error under any other spelling, or the file it was sent to by
// name: a log is never replaced by the TAP, nor does the TAP hold the
// messages; with -f as without. Standard output so spelt is the data, as
// `-` is: the messages go to standard error.
TEST_F(Safety, EveryNameOfStandardErrorIsRefused) {
    fs::create_symlink("/dev/stderr", dir / "link.tap");
    const std::vector<std::string> names = {"/dev/./stderr", "//dev/stderr", "/proc/thread-self/fd/2",
                                            "/proc/$$/fd/2", "link.tap", "log.txt"};
    for (const std::string& name : names) {
        for (const std::string force : {"", "-f "}) {
            SCOPED_TRACE(force + name);
            // A shell of its own that becomes the program: $$ is then the
            // program's own number.
            const std::string exec = "sh -c 'exec \"$0\" " + force + "in.cas " + name + "' \"$P\"";
            write_file(dir / "log.txt", {'o', 'l', 'd', '\n'});
            const run_result to_log = shell(exec + " 2>>log.txt");
            EXPECT_EQ(to_log.status, 1);
            EXPECT_EQ(to_log.out, "Can't open output file\n");
            const bytes log = read_file(dir / "log.txt");
            const std::string text(log.begin(), log.end());
            EXPECT_EQ(text.rfind("old\ncas-to-tap: ", 0), 0u) << text;
            EXPECT_NE(text.find("standard error writes there too"), std::string::npos) << text;
            const run_result to_pipe = shell(exec + " 2>&1 | od -c | grep -c 377");
            EXPECT_EQ(to_pipe.out, "0\n");
        }
    }
    for (const std::string name : {"/dev/./stdout", "/proc/$$/fd/1"}) {
        SCOPED_TRACE(name);
        const std::string exec = "sh -c 'exec \"$0\" $1 " + name + "' \"$P\"";
        const run_result piped = shell(exec + " in.cas | cat > piped.tap");
        EXPECT_EQ(piped.status, 0);
        EXPECT_EQ(read_file(dir / "piped.tap"), tap);
        const bytes bad(400, 0x41);
        write_file(dir / "bad.cas", bad);
        const run_result failed = shell(exec + " \"--scan bad.cas\" 2>&1 >piped.tap");
        EXPECT_NE(failed.out.find("No good block found"), std::string::npos) << failed.out;
                EXPECT_EQ(read_file(dir / "piped.tap").size(), 0u);
    }
}

// A FIFO waits for its writer, as cat's does, and is then read as a pipe;
// --check writes each recording's lines before it opens the next.
TEST_F(Safety, AFifoInputWaitsForItsWriter) {
    ASSERT_EQ(mkfifo((dir / "in.fifo").c_str(), 0600), 0);
    write_file(dir / "in.cas", cas);
    const run_result result = shell("(sleep 0.3; cat in.cas > in.fifo) & timeout 10 \"$P\" in.fifo out.tap; s=$?; wait; exit $s");
    EXPECT_EQ(result.status, 0) << result.out << result.err;
    EXPECT_EQ(read_file(dir / "out.tap"), tap);
    const run_result scanned =
        shell("(sleep 0.3; cat in.cas > in.fifo) & timeout 10 \"$P\" --scan in.fifo scan.tap; s=$?; wait; exit $s");
    EXPECT_EQ(scanned.status, 0) << scanned.out << scanned.err;
    EXPECT_EQ(read_file(dir / "scan.tap").size() > 4, true);
    // The check of the first name is out before the FIFO is opened; the
    // writer reads it first.
    const run_result checked = shell(
        "mkfifo lines; timeout 10 \"$P\" --check in.cas in.fifo > lines & exec 3< lines; "
        "read -r first <&3; echo \"$first\"; cat in.cas > in.fifo; cat <&3; wait $!");
    EXPECT_EQ(checked.status, 0) << checked.out << checked.err;
    EXPECT_EQ(checked.out.rfind("in.cas: intact, ", 0), 0u) << checked.out;
    EXPECT_NE(checked.out.find("\nin.fifo: intact, "), std::string::npos) << checked.out;
}

TEST_F(Safety, ADeviceIsTheSameThroughAnyNode) {
    if (mknod((dir / "null2").c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0)
        GTEST_SKIP() << "no device nodes may be made here (needs root)";
    const run_result result = cas_to_tap({"/dev/null", "null2"});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, "Input and output are the same file\n");
}

TEST_F(Safety, ASignalThatEndsTheRunRemovesTheTemporaryFile) {
    if (!on_path("strace"))
        GTEST_SKIP() << "strace is not installed";
    // The write is held back for a second, while the temporary file
    // exists; the signal comes then. (A shell starts a job in the
    // background with interrupts ignored: env gives them back.)
    for (const std::string signal : {"TERM", "INT", "HUP"}) {
        SCOPED_TRACE(signal);
        const run_result result = shell(
            // A sanitized program's leak check cannot run under ptrace: off where traced.
            "ASAN_OPTIONS=detect_leaks=0 strace -qq -o /dev/null -e inject=write:delay_enter=1000000:when=1 "
            "env --default-signal \"$P\" in.cas out.tap & "
            "sleep 0.5; pkill -" + signal + " -f 'cas-to-tap in.cas out.tap' -P $!; wait $!; echo $?");
        EXPECT_EQ(names_in(dir), std::vector<std::string>{"in.cas"}) << result.out << result.err;
        fs::remove(dir / "out.tap");
    }
}

TEST_F(Safety, TemporaryNamesComeFromTheSystemsRandomSource) {
    if (!on_path("strace") || !on_path("setarch"))
        GTEST_SKIP() << "strace or setarch is not installed";
    // With address-space randomisation off, as where it is turned off for
    // all, the names still differ from run to run.
    const std::string traced = "ASAN_OPTIONS=detect_leaks=0 setarch -R strace -qq -e trace=openat -o /dev/stdout \"$P\" in.cas out.tap "
                               "| grep -o '\\.out\\.tap\\.[a-z0-9]*'";
    const run_result first = shell(traced);
    const run_result second = shell(traced);
    ASSERT_FALSE(first.out.empty()) << first.err;
    EXPECT_NE(first.out, second.out);
}

TEST_F(Safety, NamesAreShownWithoutTheirControlCharacters) {
    write_file(dir / "y\n.cas", cas);
    write_file(dir / "e\x1b[31m.cas", {});
    const run_result result = cas_to_tap({"--check", "y\n.cas", "e\x1b[31m.cas"});
    EXPECT_EQ(result.out.rfind("y?.cas: intact", 0), 0u) << result.out;
    EXPECT_NE(result.out.find("\ne?[31m.cas: offset 0: "), std::string::npos) << result.out;
    EXPECT_EQ(result.out.find('\x1b'), std::string::npos);
}

// An option where a file name stands is no file name; `--` makes the rest
// names.
TEST_F(Safety, OptionsAreNeverFileNames) {
    const std::vector<std::vector<std::string>> wrong = {
        {"in.cas", "--check", "--list"}, {"--help", "extra"}, {"--version", "--help"}, {"in.cas", "--scan"},
        {"--list"}, {"-d"}, {"--bogus", "in.cas", "out.tap"}, {"--check", "--header", "in.cas"},
        {"in.cas", "out.tap", "--bogus"}, {"-df", "out", "in.cas"}, {"--version", "x"},
    };
    for (const std::vector<std::string>& args : wrong) {
        SCOPED_TRACE(args[0] + " " + (args.size() > 1 ? args[1] : ""));
        const run_result result = cas_to_tap(args);
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.out, usage_of(program));
        EXPECT_EQ(result.err.rfind("cas-to-tap: ", 0), 0u) << result.err;
    }
    EXPECT_EQ(names_in(dir), std::vector<std::string>{"in.cas"});
    write_file(dir / "--check", cas);
    EXPECT_EQ(cas_to_tap({"--", "--check", "out.tap"}).status, 0);
    EXPECT_EQ(read_file(dir / "out.tap"), tap);
}

}  // namespace

namespace {

// Where what the program prints is its product, a failure to print it is
// a failure of the run.
TEST_F(Safety, AFailedPrintFailsTheRun) {
    if (!fs::is_character_file("/dev/full"))
        GTEST_SKIP() << "no /dev/full on this system";
    for (const std::string args : {"--version", "--help", "--check in.cas", "--list in.cas", "--check --scan in.cas"}) {
        SCOPED_TRACE(args);
        EXPECT_EQ(shell("exec \"$P\" " + args + " > /dev/full").status, 1);
    }
}

// --decode keeps any output that holds something, a TAP too, unless -f;
// and an input that holds no tape block (text, a TAP, /dev/null, a closed
// standard input) is no tape: nothing is written for it, and it fails.
TEST_F(Safety, DecodeWritesOnlyATapeIntoAnEmptyPlace) {
    write_file(dir / "out.cas", tap);
    const run_result kept = cas_to_tap({"--decode", "in.cas", "out.cas"});
    EXPECT_EQ(kept.status, 1);
    EXPECT_EQ(kept.out, "Output file is not empty: not replaced (-f replaces it)\n");
    EXPECT_EQ(read_file(dir / "out.cas"), tap);
    EXPECT_EQ(cas_to_tap({"--decode", "-f", "in.cas", "out.cas"}).status, 0);
    EXPECT_EQ(read_file(dir / "out.cas"), cas);
    fs::remove(dir / "out.cas");

    write_file(dir / "text.txt", bytes(3000, 'x'));
    write_file(dir / "in.tap", tap);
    for (const std::string input : {"text.txt", "in.tap", "/dev/null", "- <&-", "- </dev/null"}) {
        SCOPED_TRACE(input);
        const run_result result = shell("exec \"$P\" --decode " + input.substr(0, input.find(' ')) + " out.cas" +
                                        (input.find(' ') != std::string::npos ? input.substr(input.find(' ')) : ""));
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.out, "No good block found: the file holds no recorded program\n");
        EXPECT_NE(result.err.find("no block of the monitor's with checksums that hold"), std::string::npos) << result.err;
        EXPECT_FALSE(fs::exists(dir / "out.cas"));
    }
    EXPECT_EQ(names_in(dir), (std::vector<std::string>{"in.cas", "in.tap", "text.txt"}));
}

// A standard output closed from the start loses what these modes print:
// status 1, and standard error says why.
TEST_F(Safety, AClosedStandardOutputFailsTheModesThatPrint) {
    for (const std::string args :
         {"--list in.cas", "--list in.cas in.cas", "--version", "--help", "--check in.cas", "--check --scan in.cas"}) {
        SCOPED_TRACE(args);
        const run_result result = shell("exec \"$P\" " + args + " >&-");
        EXPECT_EQ(result.status, 1);
        EXPECT_NE(result.err.find("cas-to-tap: standard output: it is closed"), std::string::npos) << result.err;
    }
}

// The name the program was invoked by is shown as any name is: no control
// byte of it reaches the terminal, in the usage or the help.
TEST_F(Safety, TheInvokedNameIsShownWithoutControlCharacters) {
    const std::string invoked = "cas\x1b]0;x\x07-\x9b" "2J";
    const std::string shown = "cas?]0;x?-?2J";
    for (const std::vector<std::string>& args : {std::vector<std::string>{invoked, "--help"}, {invoked}}) {
        const run_result result = run(program, args, dir.string());
        EXPECT_EQ(result.out.substr(0, usage_of(shown).size()), usage_of(shown));
        EXPECT_EQ(result.out.find_first_of("\x1b\x07\x9b"), std::string::npos);
    }
    // An argument named in a usage error, too.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{program, "--\x1b[2J"}, {program, "-f\x9b" "2J", "in.cas", "out.tap"}}) {
        const run_result result = run(program, args, dir.string());
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.err.find_first_of("\x1b\x9b"), std::string::npos) << result.err;
        EXPECT_NE(result.err.find("?"), std::string::npos) << result.err;
    }
}

// Root replacing another user's output leaves it that user's, with its
// mode.
TEST_F(Safety, AReplacedOutputKeepsItsOwner) {
    const long other = unprivileged_user();
    if (other < 0)
        GTEST_SKIP() << "only root may give a file to another user";
    write_file(dir / "out.tap", tap_block({1}));
    ASSERT_EQ(chown((dir / "out.tap").c_str(), static_cast<uid_t>(other), static_cast<gid_t>(other)), 0);
    fs::permissions(dir / "out.tap", fs::perms(0604));
    ASSERT_EQ(cas_to_tap({"in.cas", "out.tap"}).status, 0);
    struct stat status;
    ASSERT_EQ(stat((dir / "out.tap").c_str(), &status), 0);
    EXPECT_EQ(status.st_uid, static_cast<uid_t>(other));
    EXPECT_EQ(status.st_gid, static_cast<gid_t>(other));
    EXPECT_EQ(status.st_mode & 07777, 0604u);
    EXPECT_EQ(read_file(dir / "out.tap"), tap);
}

}  // namespace

namespace {

// A loop device is the file it is backed by: neither may be written as
// the other's output, either way round.
TEST(SafetyLoopDevice, IsTheFileThatBacksIt) {
    if (geteuid() != 0 || !on_path("losetup"))
        GTEST_SKIP() << "a loop device can be made only by root, with losetup (util-linux)";
    const scratch_folder scratch;
    const fs::path dir{scratch.path};
    const bytes cas = recording::make_recording(recording::program_of_size(1500));
    write_file(dir / "rec.cas", cas);
    const run_result attached = run("/bin/sh", {"sh", "-c", "losetup -f --show \"$0\"", (dir / "rec.cas").string()});
    if (attached.status != 0)
        GTEST_SKIP() << "no loop device may be made here: " << attached.err;
    const std::string device = attached.out.substr(0, attached.out.find('\n'));
    const std::string program = CAS_TO_TAP;
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{program, "--scan", "rec.cas", device}, {program, "rec.cas", device},
          {program, "-f", "--scan", device, "rec.cas"}}) {
        const run_result result = run(program, args, dir.string());
        EXPECT_EQ(result.status, 1) << args[args.size() - 1];
        EXPECT_EQ(result.out, "Input and output are the same file\n") << args[args.size() - 1] << result.err;
    }
    run("/bin/sh", {"sh", "-c", "losetup -d \"$0\"", device});
    EXPECT_EQ(read_file(dir / "rec.cas"), cas);
}

// Through any stack of loop devices, each over a range of what is under
// it: a device whose range overlaps the recording's is the recording; one
// over another range of the same file is not.
TEST(SafetyLoopDevice, AStackIsFollowedToTheRangeItReaches) {
    if (geteuid() != 0 || !on_path("losetup"))
        GTEST_SKIP() << "a loop device can be made only by root, with losetup (util-linux)";
    const scratch_folder scratch;
    const fs::path dir{scratch.path};
    const bytes cas = recording::make_recording(recording::program_of_size(1500));
    bytes image(2 << 20, 0x00);  // the recording in its first MiB, room in its second
    std::copy(cas.begin(), cas.end(), image.begin());
    write_file(dir / "image", image);
    // Attaches a loop device and prints its name; "" where none may be made.
    const auto attach = [&](const std::string& options) {
        const run_result made = run("/bin/sh", {"sh", "-c", "losetup -f --show " + options}, dir.string());
        return made.status == 0 ? made.out.substr(0, made.out.find('\n')) : std::string();
    };
    const std::string first = attach("--sizelimit 1048576 image");
    if (first.empty())
        GTEST_SKIP() << "no loop device may be made here";
    const std::string second = attach(first);       // a loop device on the first
    const std::string third = attach(second);       // and one on that
    const std::string apart = attach("--offset 1048576 image");  // the image's second MiB
    const std::string program = CAS_TO_TAP;
    struct stack_case {
        std::string input, output;
        bool same;
    };
    const std::vector<stack_case> cases = {
        {"image", first, true},  {"image", second, true}, {"image", third, true}, {third, "image", true},
        {third, first, true},    {first, apart, false},   {third, apart, false},  {apart, "image", true},
    };
    for (const stack_case& c : cases) {
        if (c.input.empty() || c.output.empty())
            continue;
        const run_result result = run(program, {program, "-f", "--scan", c.input, c.output}, dir.string());
        EXPECT_EQ(result.status, c.same ? 1 : 0) << c.input << " " << c.output << "\n" << result.out << result.err;
        EXPECT_EQ(result.out, c.same ? "Input and output are the same file\n" : "") << c.input << " " << c.output;
    }
    for (const std::string& device : {apart, third, second, first})
        if (!device.empty())
            run("/bin/sh", {"sh", "-c", "losetup -d \"$0\"", device});
    const bytes after = read_file(dir / "image");
    EXPECT_TRUE(std::equal(cas.begin(), cas.end(), after.begin()));
}

}  // namespace

namespace {

// Where the rename is refused (a sticky folder), the TAP is copied into
// the output in place: a link to the recording swapped in for the output
// meanwhile is refused, and the recording keeps its bytes.
TEST(SafetyStickyCopy, ALinkSwappedInIsNeverWrittenThrough) {
    if (!on_path("strace"))
        GTEST_SKIP() << "strace is not installed";
    const scratch_folder scratch;
    const fs::path dir{scratch.path};
    const bytes cas = recording::make_recording(recording::sample_program());
    write_file(dir / "in.cas", cas);
    write_file(dir / "out.tap", tap_block({1, 2, 3}));
    const std::string program = CAS_TO_TAP;
    const run_result result = run(
        "/bin/sh",
        {"sh", "-c",
         "ASAN_OPTIONS=detect_leaks=0 strace -qq -o /dev/null "
         "-e inject=rename,renameat,renameat2:error=EPERM:delay_exit=400000 \"$0\" in.cas out.tap & "
         "sleep 0.2; ln -s in.cas link.tap; mv -T link.tap out.tap; wait $!",
         program},
        dir.string());
    EXPECT_EQ(result.status, 1) << result.out << result.err;
    EXPECT_EQ(read_file(dir / "in.cas"), cas);
    EXPECT_TRUE(fs::is_symlink(dir / "out.tap"));
}

}  // namespace
