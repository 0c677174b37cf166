// `.nas` dumps as a user gives them: told by their content, converted,
// checked, listed and decoded into a tape that the same memory comes back
// from.
#include "files.hpp"
#include "recording.hpp"
#include "run.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

using recording::bytes;

const std::string program = CAS_TO_TAP;

// `memory` from `address` as NAS-SYS's T tabulates it on its screen, each
// line ended with the cursor's moves; the check byte of line `spoilt`
// (from 1) made wrong.
bytes dump_of(const bytes& memory, unsigned address, int spoilt = -1) {
    return recording::nas_dump(memory, address, "T1000 2000", "\b\b\r", spoilt);
}

const bytes code = [] {
    bytes out(768);
    for (std::size_t i = 0; i < out.size(); ++i)
        out[i] = static_cast<std::uint8_t>(i * 37 + 5);
    return out;
}();
const bytes basic = recording::program_of_size(400);

class Dump : public ::testing::Test {
protected:
    run_result cas_to_tap(const std::vector<std::string>& args, const run_options& options = {}) {
        std::vector<std::string> all{program};
        all.insert(all.end(), args.begin(), args.end());
        return run(program, all, dir.string(), options);
    }
    const scratch_folder scratch;
    const fs::path dir{scratch.path};
};

TEST_F(Dump, ADumpConvertsToTheTapOfItsMemoryAndSaysWhatItRead) {
    write_file(dir / "life.nas", dump_of(code, 0x1000));
    const run_result check = cas_to_tap({"--check", "life.nas"});
    EXPECT_EQ(check.status, 0) << check.out << check.err;
    EXPECT_EQ(check.out, "life.nas: dump, 96 lines, 1 save\nlife.nas: intact, 1 save: code 1000-12FF, 3 blocks\n");
    EXPECT_EQ(cas_to_tap({"--check", "--scan", "life.nas"}).out, check.out);

    const run_result plain = cas_to_tap({"life.nas", "life.tap"});
    EXPECT_EQ(plain.status, 0);
    EXPECT_EQ(plain.out, "");
    EXPECT_EQ(plain.err, "cas-to-tap: life.nas: dump, 96 lines, 1 save, read by its blocks as --scan reads them\n");
    EXPECT_EQ(read_file(dir / "life.tap"), tap_block(code));
    const std::string listing = tzxlist(dir / "life.tap");
    if (listing != "tzxlist is not installed") {
        EXPECT_NE(listing.find("PASS"), std::string::npos) << listing;
    }

    // One line, one save.
    write_file(dir / "one.nas", dump_of(bytes(8, 0x01), 0x2000));
    EXPECT_EQ(cas_to_tap({"--check", "one.nas"}).out.rfind("one.nas: dump, 1 line, 1 save\n", 0), 0u);

    // Named otherwise, standard input, and -d: told by the content.
    write_file(dir / "life.txt", dump_of(code, 0x1000));
    EXPECT_EQ(cas_to_tap({"--scan", "life.txt", "txt.tap"}).status, 0);
    EXPECT_EQ(read_file(dir / "txt.tap"), tap_block(code));
    run_options piped;
    piped.stdin_is_pipe = true;
    const bytes dump = dump_of(code, 0x1000);
    piped.stdin_data.assign(dump.begin(), dump.end());
    EXPECT_EQ(cas_to_tap({"-", "piped.tap"}, piped).status, 0);
    EXPECT_EQ(read_file(dir / "piped.tap"), tap_block(code));
    fs::create_directory(dir / "taps");
    EXPECT_EQ(cas_to_tap({"-d", "taps", "--header", "life.nas"}).status, 0);
    const bytes with_header = read_file(dir / "taps" / "life.tap");
    ASSERT_EQ(with_header.size(), 21 + code.size() + 4);
    EXPECT_EQ(std::string(with_header.begin() + 4, with_header.begin() + 14), "life      ");
}

// A dump's text is about 4.4 times its bytes: through a pipe it is held by
// the most a dump may be, not by the largest tape image the offsets
// convert. A dump file past that most is called a dump, not a stream.
TEST_F(Dump, ADumpIsHeldByItsOwnLimit) {
    bytes memory(0xC000);
    for (std::size_t i = 0; i < memory.size(); ++i)
        memory[i] = static_cast<std::uint8_t>(i * 11 + (i >> 9));
    const bytes dump = dump_of(memory, 0x1000);
    ASSERT_GT(dump.size(), 71214u * 2);
    run_options piped;
    piped.stdin_is_pipe = true;
    piped.stdin_data.assign(dump.begin(), dump.end());
    const run_result from_pipe = cas_to_tap({"-", "piped.tap"}, piped);
    EXPECT_EQ(from_pipe.status, 0) << from_pipe.out << from_pipe.err;
    write_file(dir / "big.nas", dump);
    EXPECT_EQ(cas_to_tap({"big.nas", "file.tap"}).status, 0);
    EXPECT_EQ(read_file(dir / "piped.tap"), read_file(dir / "file.tap"));

    // Sparse: 65 MiB measured, of which only the first lines are written.
    fs::resize_file(dir / "big.nas", std::uintmax_t{65} << 20);
    const run_result huge = cas_to_tap({"--check", "big.nas"});
    EXPECT_EQ(huge.status, 1);
    EXPECT_EQ(huge.out, "big.nas: Input file too large for a TAP block\n");
    EXPECT_EQ(huge.err, "cas-to-tap: big.nas: it is a dump, which is read whole, and it holds more than 64 MiB\n");
}

TEST_F(Dump, ABadCheckByteIsToldByItsLineAndTheBytesAreKept) {
    write_file(dir / "bad.nas", dump_of(code, 0x1000, 5));
    const run_result check = cas_to_tap({"--check", "bad.nas"});
    EXPECT_EQ(check.status, 1);
    EXPECT_NE(check.out.find("bad.nas: line 5: the check byte of the line at 1018 is "), std::string::npos)
        << check.out;
    const run_result plain = cas_to_tap({"bad.nas", "bad.tap"});
    EXPECT_EQ(plain.status, 0);
    EXPECT_NE(plain.err.find("cas-to-tap: bad.nas: line 5: the check byte of the line at 1018"), std::string::npos)
        << plain.err;
    EXPECT_EQ(read_file(dir / "bad.tap"), tap_block(code));
}

// Dump, then --decode's CAS, then --scan: the same memory, for each kind
// of save.
TEST_F(Dump, EachKindOfSaveComesBackThroughItsTape) {
    struct save_case {
        const char* name;
        bytes dump;
        bytes tap;
    };
    const bytes memory = recording::memory_of(basic);
    bytes two = dump_of(code, 0x1000);
    two.resize(two.size() - 4);  // less the end mark: another area follows
    const bytes second = dump_of(bytes(code.begin(), code.begin() + 64), 0x4400);
    two.insert(two.end(), second.begin() + 13, second.end());  // less its command
    const save_case cases[] = {
        {"machine code", dump_of(code, 0x1000), tap_block(code)},
        {"BASIC from 10D6", dump_of(memory, 0x10D6), tap_block(basic)},
        {"two areas", two,
         recording::joined({tap_block(code), tap_block(bytes(code.begin(), code.begin() + 64))})},
    };
    for (const save_case& c : cases) {
        write_file(dir / "in.nas", c.dump);
        const run_result decoded = cas_to_tap({"--decode", "-f", "in.nas", "out.cas"});
        EXPECT_EQ(decoded.status, 0) << c.name << decoded.out << decoded.err;
        EXPECT_EQ(cas_to_tap({"--scan", "out.cas", "out.tap"}).status, 0) << c.name;
        EXPECT_EQ(read_file(dir / "out.tap"), c.tap) << c.name;
        const run_result again = cas_to_tap({"--check", "--scan", "out.cas"});
        EXPECT_EQ(again.status, 0) << c.name << again.out;
    }
    // A BASIC dump lists as its program.
    write_file(dir / "prog.nas", dump_of(memory, 0x10D6));
    write_file(dir / "prog.cas", recording::make_recording(basic));
    const run_result listed = cas_to_tap({"--list", "prog.nas"});
    EXPECT_EQ(listed.status, 0) << listed.err;
    EXPECT_EQ(listed.out, cas_to_tap({"--list", "prog.cas"}).out);
}

// A BASIC save from a dump is named as CSAVE "NAME" names it, by its
// first character: the file name's first letter or digit, in upper case.
TEST_F(Dump, ABasicSaveIsNamedByTheFilesFirstLetterOrDigit) {
    const bytes memory = recording::memory_of(basic);
    const struct {
        const char* file;
        std::uint8_t name;
    } cases[] = {{"0prog.nas", '0'}, {"9.nas", '9'}, {"zed.nas", 'Z'}, {"a.nas", 'A'}, {"_-Mix.nas", 'M'},
                 {"..nas", 'N'}, {"__.txt", 'T'}, {"~", 'A'}};
    for (const auto& c : cases) {
        write_file(dir / c.file, dump_of(memory, 0x10D6));
        const run_result decoded = cas_to_tap({"--decode", "-f", c.file, "out.cas"});
        EXPECT_EQ(decoded.status, 0) << c.file << decoded.err;
        const bytes cas = read_file(dir / "out.cas");
        ASSERT_GT(cas.size(), 4u) << c.file;
        EXPECT_EQ(bytes(cas.begin(), cas.begin() + 4), (bytes{0xD3, 0xD3, 0xD3, c.name})) << c.file;
    }
}

// A tape whose program holds text that reads as a dump is still a tape.
TEST_F(Dump, ATapeHoldingDumpTextIsATape) {
    const std::string text = "1000 21 D0 12 CD EF 11 DD 21 DE\r";
    bytes program = recording::raw_program({{10, bytes(text.begin(), text.end())}});
    write_file(dir / "text.cas", recording::make_recording(program));
    const run_result check = cas_to_tap({"--check", "text.cas"});
    EXPECT_EQ(check.out.find("dump"), std::string::npos) << check.out;
    EXPECT_NE(check.out.find("text.cas: intact, name"), std::string::npos) << check.out;
}

}  // namespace
