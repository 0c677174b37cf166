// Names as the program shows them: a save's one-byte name only where it is
// a printable letter, in every mode that names saves; file names whose
// bytes are not ASCII kept whole in messages and headers.
#include "files.hpp"
#include "recording.hpp"
#include "run.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

using recording::bytes;

const std::string program = CAS_TO_TAP;

class SavedNames : public ::testing::Test {
protected:
    run_result cas_to_tap(const std::vector<std::string>& args) {
        std::vector<std::string> argv{program};
        argv.insert(argv.end(), args.begin(), args.end());
        return run(program, argv, dir.string());
    }
    const scratch_folder scratch;
    const fs::path dir{scratch.path};
};

// A name byte is shown as its letter from space to '~' and never raw
// otherwise (a control byte would reach the terminal); --check gives its
// code whatever it is.
TEST_F(SavedNames, ASavesNameIsShownOnlyWhereItIsALetter) {
    const struct {
        std::uint8_t name;
        const char* check;  // what --check says after "in.cas: intact, "
        const char* as;     // the name in --check --scan and --list, "" for none
    } cases[] = {
        {0x01, "name 01, ", ""},         {0x1F, "name 1F, ", ""},         {0x20, "name 20 ' ', ", " ' '"},
        {'S', "name 53 'S', ", " 'S'"}, {0x7E, "name 7E '~', ", " '~'"}, {0x7F, "name 7F, ", ""},
        {0xA0, "name A0, ", ""},         {0xC3, "name C3, ", ""},         {0xFF, "name FF, ", ""},
    };
    const bytes lines = recording::sample_program();
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.name));
        write_file(dir / "in.cas", recording::make_recording(lines, static_cast<char>(c.name)));
        // Two saves, so that --list heads each with its number and name.
        write_file(dir / "two.cas", recording::joined({recording::make_recording(lines, 'A'),
                                                       recording::make_recording(lines, static_cast<char>(c.name))}));

        const run_result check = cas_to_tap({"--check", "in.cas"});
        EXPECT_EQ(check.status, 0);
        EXPECT_EQ(check.out, std::string("in.cas: intact, ") + c.check + "2 blocks, 10D6-12A7, 15 lines\n");

        const run_result scanned = cas_to_tap({"--check", "--scan", "in.cas"});
        EXPECT_EQ(scanned.status, 0);
        EXPECT_EQ(scanned.out, std::string("in.cas: intact, 1 save: BASIC") + c.as + " 10D6-12A7, 2 blocks, 15 lines\n");

        const run_result listed = cas_to_tap({"--list", "two.cas"});
        EXPECT_EQ(listed.status, 0);
        const std::string head = std::string("# save 2:") + c.as + (c.as[0] != '\0' ? "," : "") + " 10D6-12A7\n";
        EXPECT_NE(listed.out.find(head), std::string::npos) << listed.out;
        EXPECT_NE(listed.out.find("# save 1: 'A', 10D6-12A7\n"), std::string::npos) << listed.out;
    }
}

// An output name whose first byte is not ASCII (UTF-8 é is C3 A9) is a
// name, and its failure tells the system's reason.
TEST_F(SavedNames, AnOutputNameBeginningBeyondAsciiIsNamedWithItsReason) {
    write_file(dir / "in.cas", recording::make_recording(recording::sample_program()));
    const run_result result = cas_to_tap({"in.cas", "\xC3\xA9/none/out.tap"});
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.err.find("\xC3\xA9/none/out.tap: No such file or directory\n"), std::string::npos) << result.err;
}

// A file name in a message: printable ASCII and whole UTF-8 characters as
// they are, spaces among them; control bytes (C0, DEL, C1) and bytes that
// are no character as '?', so that no name acts on the terminal.
TEST_F(SavedNames, AFileNameIsShownWithOnlyItsControlsReplaced) {
    const struct {
        const char* name;
        const char* shown;
    } cases[] = {
        {"my file.cas", "my file.cas"},
        {" lead.cas", " lead.cas"},
        {"tab\there.cas", "tab?here.cas"},
        {"esc\x1B[2J.cas", "esc?[2J.cas"},
        {"del\x7F.cas", "del?.cas"},
        {"\xC3\xA9t\xC3\xA9.cas", "\xC3\xA9t\xC3\xA9.cas"},
        {"c1\xC2\x9B" "2J.cas", "c1?2J.cas"},
        {"cut\xC3.cas", "cut?.cas"},
        // UTF-16's surrogates, D800 to DFFF, are no characters; those on
        // either side are.
        {"s\xED\xA0\x80.cas", "s???.cas"},
        {"s\xED\xBF\xBF.cas", "s???.cas"},
        {"s\xED\x9F\xBF.cas", "s\xED\x9F\xBF.cas"},
        {"s\xEE\x80\x80.cas", "s\xEE\x80\x80.cas"},
        // A continuation byte past a whole character is no part of it.
        {"\xC3\xA9\xA9.cas", "\xC3\xA9?.cas"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shown);
        const run_result result = cas_to_tap({c.name, "out.tap"});
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.err, std::string("cas-to-tap: ") + c.shown + ": No such file or directory\n");
    }
}

// --header names the Spectrum header after the recording's file, without
// its folders and extension, whatever bytes come before (those beyond
// ASCII shown as '?').
TEST_F(SavedNames, TheHeaderNameIsTheFilesStemWhateverItsBytes) {
    const struct {
        const char* folder;
        const char* file;
        const char* header;  // the 10 bytes of the header's name
    } cases[] = {
        {"", "d\xC3\xA9.cas", "d??       "},
        {"\xC3\xA9", "prog.cas", "prog      "},
        {"\xC3\xA9.x", "\xC3\xA9" "ab.c.cas", "??ab.c    "},
        {"", "plain.cas", "plain     "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.header);
        const fs::path folder = dir / c.folder;
        fs::create_directories(folder);
        write_file(folder / c.file, recording::make_recording(recording::sample_program()));
        const std::string input = (c.folder[0] != '\0' ? std::string(c.folder) + "/" : "") + c.file;
        const run_result result = cas_to_tap({"--header", input, "out.tap"});
        EXPECT_EQ(result.status, 0) << result.err;
        const file_bytes tap = read_file(dir / "out.tap");
        ASSERT_GE(tap.size(), 14u);
        EXPECT_EQ(std::string(tap.begin() + 4, tap.begin() + 14), c.header);
        fs::remove(dir / "out.tap");
    }
}

}  // namespace
