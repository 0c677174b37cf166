// --list: programs built byte by byte, listed as the ROM's LIST lists
// them, whatever their links, line order and bytes.
#include "files.hpp"
#include "recording.hpp"
#include "run.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

using recording::bytes;

const std::string program = CAS_TO_TAP;

// The keywords of the bytes 0x80 to 0xCF, in the ROM's order.
const char* const keyword_list =
    "END FOR NEXT DATA INPUT DIM READ LET GOTO RUN IF RESTORE GOSUB RETURN REM STOP OUT ON NULL WAIT "
    "DEF POKE DOKE SCREEN LINES CLS WIDTH MONITOR SET RESET PRINT CONT LIST CLEAR CLOAD CSAVE NEW TAB( "
    "TO FN SPC( THEN NOT STEP + - * / ^ AND OR > = < SGN INT ABS USR FRE INP POS SQR RND LOG EXP COS "
    "SIN TAN ATN PEEK DEEK POINT LEN STR$ VAL ASC CHR$ LEFT$ RIGHT$ MID$";

// The characters are stored as they are, not turned into tokens: the = of "A=1" stays a plain
// character and is listed as one, not as the keyword byte B4.
bytes text(const std::string& s) { return bytes(s.begin(), s.end()); }

// Lets a line mix token bytes and text. A braced {0x9E} is one byte of that value, unlike
// bytes(300, 0xC9), which is a count and a value.
bytes cat(std::initializer_list<bytes> parts) { return recording::joined(parts); }

// Each test gets a fixture of its own, and so a folder of its own; calls of list() within one test
// share it.
class List : public ::testing::Test {
protected:
    // Each call overwrites in.cas. The program runs inside the folder, so its messages name the
    // file as plain in.cas, which the tests compare.
    run_result list(const bytes& tape) {
        write_file(dir / "in.cas", tape);
        return run(program, {program, "--list", "in.cas"}, dir.string());
    }
    const scratch_folder scratch;
    // Must stay below scratch: members are initialised in the order they are declared, and this
    // one reads scratch.path.
    const fs::path dir{scratch.path};
};

TEST_F(List, EveryByteIsShownAsListShowsIt) {
    bytes all_keywords;
    std::string keywords;
    std::istringstream words(keyword_list);
    std::uint8_t token = 0x80;
    for (std::string word; words >> word; ++token) {
        all_keywords.push_back(token);
        keywords += word;
    }
    // 80 words from 0x80 up end at 0xD0. A keyword lost or added in the list would shift the later
    // ones, so the test stops here.
    ASSERT_EQ(token, 0xD0);
    const bytes image = recording::raw_program({
        {10, all_keywords},
        {20, cat({{0x9E}, text("\""), {0x80, 0x9E, 0xCF}, text("\"")})},     // PRINT "..." with tokens inside
        {30, cat({{0x8E}, text(" A"), {0xA5, 0xD0}})},                         // REM
        {40, cat({{0x83}, text(" 1,"), {0x8D}, text(":"), {0x9E}})},          // DATA, then a statement
        {0, cat({{0x01, 0x1F, 0x7F, 0xD0, 0xE5, 0xFF}, text("\\a\\")})},       // line 0, out of order
        {65535, text("X=1")},
    });
    const run_result result = list(recording::make_recording(image));
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "");
    // Tokens are spelled out even inside quotes, REM and DATA. Bytes that are neither keywords nor
    // printable, such as 7F and D0, the first past the keywords, become \x and two hex digits; a
    // backslash is doubled so that it can't be taken for such an escape. Lines keep their stored
    // order, with 0 after 40.
    EXPECT_EQ(result.out, "10 " + keywords + "\n"
                          "20 PRINT\"ENDPRINTMID$\"\n"
                          "30 REM ATAB(\\xD0\n"
                          "40 DATA 1,RETURN:PRINT\n"
                          "0 \\x01\\x1F\\x7F\\xD0\\xE5\\xFF\\\\a\\\\\n"
                          "65535 X=1\n");
}

TEST_F(List, LinesAreWalkedByTheir00AsTheRomDoes) {
    bytes image = recording::raw_program({{30, text("A=1")}, {5, text("B=2")}, {20, text("C=3")}});
    // Stored links that lead anywhere, and bytes kept after the 0000 link.
    image[1] = 0x34;
    // With the byte above, the first link now reads 1234, low byte first. It stays nonzero, as a
    // zero link would end the program.
    image[2] = 0x12;
    // A line here takes 8 bytes: link 2, number 2, text 3 and its 00. The first link is at index
    // 1, so the second is at 9.
    image[1 + 8] = 0xFF;
    // These bytes hold a 00 of their own, so a walk that ran past the end link would find what
    // looks like more lines.
    image.insert(image.end(), {'S', 0x00, 'T'});
    const run_result result = list(recording::make_recording(image));
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.out, "30 A=1\n5 B=2\n20 C=3\n");
}

TEST_F(List, MemoryThatEndsBeforeTheEndLinkIsListedToItsLastWholeLine) {
    bytes image = recording::raw_program({{10, text("A=1")}, {20, text("B=2")}});
    image.resize(image.size() - 4);  // the end link, and line 20's 00 and a byte
    bytes memory = recording::memory_of(image);
    // The image is 1 + 8 + 8 + 2 = 19 bytes, cut to 15. Loaded from 10F9 it ends at 1108, the
    // address the message must name; the two lines below store it at the start of the memory, low
    // byte first.
    const std::uint32_t end = recording::load_address + static_cast<std::uint32_t>(memory.size());
    memory[0] = static_cast<std::uint8_t>(end & 0xFF);
    memory[1] = static_cast<std::uint8_t>(end >> 8);
    const run_result result = list(recording::record_memory(memory));
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, "10 A=1\n");
    EXPECT_NE(result.err.find("save 1: the saved memory ends at 1108 before the end link 0000: listed to the last "
                              "whole line, 1 line\n"),
              std::string::npos)
        << result.err;
}

TEST_F(List, SeveralSavesAreToldApart) {
    const bytes first = recording::raw_program({{10, text("A=1")}});
    const bytes second = recording::raw_program({{20, text("B=2")}});
    const bytes code(300, 0xC9);
    const run_result result = list(recording::joined({
        recording::make_recording(first, 'A'),
        recording::leader_nulls(), recording::monitor_blocks(code, 0x0C80),
        recording::make_recording(second, 'B'),
    }));
    EXPECT_EQ(result.status, 0);
    // Saves are numbered over the whole tape, so the second BASIC program is save 3. The range
    // ends at its last byte: 11 bytes from 10F9 reach 1103.
    EXPECT_EQ(result.out, "# save 1: 'A', 10D6-1103\n10 A=1\n# save 3: 'B', 10D6-1103\n20 B=2\n");
    // The skipped machine code is told on standard error and does not make the run fail. Its 300
    // bytes from 0C80 end at 0DAB.
    EXPECT_EQ(result.err, "cas-to-tap: in.cas: save 2: machine code, 0C80-0DAB, not listed\n");

    // One save: no line of its own.
    EXPECT_EQ(list(recording::make_recording(first, 'A')).out, "10 A=1\n");
}

TEST_F(List, ARecordingWithoutBasicFails) {
    const run_result code = list(recording::joined({recording::leader_nulls(), recording::monitor_blocks(bytes(300, 1), 0x0C80)}));
    // The listing is what standard output carries: the messages go to
    // standard error.
    EXPECT_EQ(code.status, 1);
    EXPECT_EQ(code.out, "");
    EXPECT_NE(code.err.find("in.cas: no BASIC program found\n"), std::string::npos) << code.err;
    // An empty file opens without trouble and fails for the same reason as a tape that holds only
    // machine code.
    const run_result empty = list({});
    EXPECT_EQ(empty.status, 1);
    EXPECT_EQ(empty.out, "");
    EXPECT_NE(empty.err.find("in.cas: no BASIC program found\n"), std::string::npos) << empty.err;
    EXPECT_FALSE(fs::exists(dir / "in.tap"));
    // Run directly, since list() would first write the file that has to be missing.
    const run_result missing = run(program, {program, "--list", "missing.cas"}, dir.string());
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.out, "");
    EXPECT_EQ(missing.err, "Can't open input file\ncas-to-tap: missing.cas: No such file or directory\n");
}

}  // namespace

namespace {

// Of several recordings, each listing follows its name as head(1) heads
// files; one that fails takes nothing from the others.
TEST(ListSeveral, EachIsHeadedByItsName) {
    // This test needs two files under different names in one run, which the List fixture's single
    // in.cas can't give.
    const scratch_folder scratch;
    const fs::path dir{scratch.path};
    write_file(dir / "a.cas", recording::make_recording(recording::raw_program({{10, text("A=1")}}), 'A'));
    write_file(dir / "b.cas", recording::make_recording(recording::raw_program({{20, text("B=2")}}), 'B'));
    const run_result both = run(program, {program, "--list", "a.cas", "b.cas"}, dir.string());
    EXPECT_EQ(both.status, 0);
    // The blank line belongs before each heading but the first, so the output neither starts nor
    // ends with one.
    EXPECT_EQ(both.out, "==> a.cas <==\n10 A=1\n\n==> b.cas <==\n20 B=2\n");
    EXPECT_EQ(both.err, "");
    const run_result one_missing = run(program, {program, "--list", "missing.cas", "b.cas"}, dir.string());
    EXPECT_EQ(one_missing.status, 1);
    // The missing file still gets its heading, with nothing under it, and b.cas is listed in full
    // although the status is 1.
    EXPECT_EQ(one_missing.out, "==> missing.cas <==\n\n==> b.cas <==\n20 B=2\n");
    EXPECT_NE(one_missing.err.find("cas-to-tap: missing.cas: "), std::string::npos) << one_missing.err;
}

}  // namespace
