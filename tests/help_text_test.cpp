// --help, compared whole: the text a user reads first, every line and
// every blank line between its paragraphs, as -h prints it too.
#include "run.hpp"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace {

const std::string program = CAS_TO_TAP;

// The raw string starts on the same line as its first word and closes after the last newline, so
// the output must end in exactly one newline. Parentheses may stand in the text, as only one
// directly followed by a double quote would end the string early.
const char* const help = R"(Usage: cas-to-tap [Nascom CAS file] [Spectrum TAP file]
       cas-to-tap [--scan] [--header [--name NAME]] [-f] RECORDING TAP
       cas-to-tap -d DIR [--scan] [--header [--name NAME]] [-f] RECORDING|FOLDER...
       cas-to-tap -d DIR --decode [-f] RECORDING|FOLDER...
       cas-to-tap --check [--scan] [-q] [--labels FILE] RECORDING...
       cas-to-tap --list RECORDING...
       cas-to-tap --decode [-f] [--labels FILE] RECORDING... CAS
       cas-to-tap --help | --version

Copies the program recorded in a Nascom cassette image (CAS) into a
Spectrum tape image (TAP) as a headerless data block (flag FF). By default
the program is picked out by the offsets at which CSAVE lays a recording
out; where the recording is laid out otherwise, each problem is named on
standard error, and the TAP is written all the same.

  --scan         find the monitor's blocks wherever they lie, as its R
                 command does: one data block for each save (BASIC from
                 10F9, machine code whole); nothing is written where no
                 block is good
  --header       put a Spectrum header (name, length, address) before
                 each data block
  --name NAME    with --header: the headers' name (10 characters at most;
                 by default the file's name, and with -d its end where
                 the start is the same for every recording)
  -f, --force    replace an output that is not a TAP file
  -d, --directory DIR
                 convert each RECORDING into DIR/NAME.tap (with --decode,
                 DIR/NAME.cas); a FOLDER is walked in name order, its
                 recordings told by their content, its sub-folders
                 made again under DIR
  --check        read each recording and write nothing: print RECORDING:
                 intact, or one line for each problem; status 1 unless all
                 are intact (with --scan, as the scan reads them); of
                 several, a count of each kind on standard error
  -q, --quiet    with --check: print only the problems and the count
  --list         print the BASIC program as the Nascom's LIST shows it;
                 of several recordings, each after a line ==> NAME <==
  --decode       write the tape a recording holds as a CAS file, as the
                 monitor writes one: from a sound, the blocks heard; from
                 a dump, its memory; of several recordings of one tape,
                 the blocks each trusts, merged, with a report
  --labels FILE  with --decode or --check: a sound's blocks as an Audacity
                 label track; of several recordings, beside each, named
                 by it (take1.FILE)
  --             end the options: what follows are file names
  -h, --help     print this help
  -V, --version  print the version

Options may come anywhere before --, as with GNU tools: -dDIR,
--directory=DIR and grouped short options (-fq) are read too.
A RECORDING is a CAS file, the sound of a tape (WAV, FLAC, AIFF, OGG) or a
monitor's .nas dump, told by its content; a sound or a dump is read by its
blocks as --scan reads them. `-` is standard input: pipes, FIFOs and
devices are read to their end.

Each failure prints one line on standard output, and its file and reason on
standard error. Examples:
  cas-to-tap --check --scan archive/*.cas
  cas-to-tap -d taps --scan --header archive
  cas-to-tap --list invaders.cas | head -3
The manual page (man cas-to-tap) tells the rest.
)";

// Both spellings are compared with the same string, so a change to the program's help, down to a
// single space, has to be made in that string too.
TEST(HelpText, HelpPrintsTheWholeTextAndNothingElse) {
    for (const char* option : {"--help", "-h"}) {
        SCOPED_TRACE(option);
        // The first entry of the list is argv[0]; the path that is run is given apart from it.
        const run_result result = run(program, {"cas-to-tap", option});
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.out, help);
        // Help that was asked for is a result, not an error: nothing may go to standard error, and
        // the status above is 0.
        EXPECT_EQ(result.err, "");
    }
}

// Its shape, whatever the words: below the usage forms (as long as the
// program's name makes them), lines a terminal of 80 columns shows whole,
// paragraphs parted by one blank line, and no line that ends in a space.
TEST(HelpText, LinesFitEightyColumnsAndParagraphsArePartedOnce) {
    const run_result result = run(program, {"cas-to-tap", "--help"});
    std::istringstream in(result.out);
    int blank_runs = 0;
    bool last_blank = false;
    std::string line;
    // The usage forms are exempt from the width check below: the third is 83 characters long. The
    // loop ends by reading the first empty line, which is thereby used up.
    while (std::getline(in, line) && !line.empty())
        EXPECT_TRUE(line.rfind("Usage: cas-to-tap ", 0) == 0 || line.rfind("       cas-to-tap ", 0) == 0) << line;
    // That empty line is counted here, since the next loop won't see it. Had there been none, the
    // stream would be at its end and last_blank would stay true, which fails the check after the
    // loop.
    last_blank = true;
    blank_runs = 1;
    while (std::getline(in, line)) {
        SCOPED_TRACE(line);
        // 79 rather than 80 leaves the last column free. The size is in bytes, so a character
        // outside ASCII would count more than once.
        EXPECT_LE(line.size(), 79u);
        // The test for an empty line must come first, because back() on an empty string is
        // undefined.
        EXPECT_TRUE(line.empty() || line.back() != ' ');
        // This must run before last_blank is updated below, while it still tells of the line
        // before; otherwise each single blank line would fail.
        EXPECT_FALSE(line.empty() && last_blank);
        blank_runs += line.empty() ? 1 : 0;
        last_blank = line.empty();
    }
    // A blank line at the very end fails here. The newline that ends the last line of text gives
    // no extra empty line in getline.
    EXPECT_FALSE(last_blank);
    // Four blank lines part five paragraphs: usage, description, options, notes on the arguments,
    // and failures with examples. Adding a paragraph means raising this number.
    EXPECT_EQ(blank_runs, 4);
}

}  // namespace
