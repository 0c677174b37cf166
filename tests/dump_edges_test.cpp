// .nas dumps at their edges: a dump that ends (its "." line) before its
// first line of bytes holds nothing, and --check says so in one line.
#include "files.hpp"
#include "run.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

const std::string program = CAS_TO_TAP;

TEST(DumpEdges, ADumpEndedBeforeItsFirstLineHoldsNoProgram) {
    const char* const texts[] = {
        ".\n1000 01 02 03 04 05 06 07 08\n",
        "T 1000 1008\n.\n1000 01 02 03 04 05 06 07 08 24\n",
        "\r\n  .  \r\n1000 01 02 03 04 05 06 07 08\r\n",
    };
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        const scratch_folder scratch;
        const std::string content(text);
        write_file(fs::path(scratch.path) / "e.nas", file_bytes(content.begin(), content.end()));
        const run_result result = run(program, {program, "--check", "e.nas"}, scratch.path);
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.out, "e.nas: no good block found: the file holds no recorded program\n");
    }
}

}  // namespace
