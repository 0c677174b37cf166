// Names of 5,000 bytes, longer than any the system takes, in every place
// a name goes: refused with one line and the system's reason, the name
// shown (cut to what a message holds), and nothing written.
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

const std::string program = CAS_TO_TAP;

TEST(LongNames, ANameTooLongForTheSystemIsRefusedWithItsReason) {
    const scratch_folder scratch;
    const fs::path dir{scratch.path};
    write_file(dir / "in.cas", recording::make_recording(recording::sample_program()));
    fs::create_directory(dir / "out");
    const std::string name(5000, 'n');
    const struct {
        std::vector<std::string> args;
        const char* message;  // standard output, after the name where it is named there
        const char* reason;
    } cases[] = {
        {{"-d", name, "in.cas"}, ": Can't open output folder\n", "File name too long"},
        {{"-d" + name, "in.cas"}, ": Can't open output folder\n", "File name too long"},
        {{"in.cas", name + ".tap"}, "Can't open output file\n", "File name too long"},
        {{name + ".cas", "out.tap"}, "Can't open input file\n", "File name too long"},
        {{"--decode", "in.cas", name + ".cas"}, "Can't open output file\n", "File name too long"},
        {{"--list", name + ".cas"}, "", "File name too long"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[0].substr(0, 20) + " " + c.args[1].substr(0, 20));
        std::vector<std::string> argv{program};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        const run_result result = run(program, argv, scratch.path);
        EXPECT_EQ(result.status, 1);
        // One line, that ends as the message does (--list keeps its
        // standard output for the listing).
        EXPECT_EQ(std::count(result.out.begin(), result.out.end(), '\n'), c.message[0] != '\0' ? 1 : 0);
        const std::string message(c.message);
        EXPECT_EQ(result.out.compare(result.out.size() - std::min(result.out.size(), message.size()), message.size(),
                                     message),
                  0)
            << result.out.substr(0, 40);
        EXPECT_NE(result.err.find("cas-to-tap: " + name.substr(0, 1000)), std::string::npos);
        EXPECT_NE(result.err.find(std::string(": ") + c.reason + "\n"), std::string::npos)
            << result.err.substr(result.err.size() - std::min<std::size_t>(result.err.size(), 100));
        EXPECT_EQ(names_in(dir), (std::vector<std::string>{"in.cas", "out"}));
        EXPECT_TRUE(names_in(dir / "out").empty());
    }
}

}  // namespace
