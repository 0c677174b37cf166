// A recording of more saves than its one line can name: the line names
// the first ones whole, counts every one, and holds nothing else.
#include "files.hpp"
#include "recording.hpp"
#include "run.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

using recording::bytes;

TEST(ManySaves, TheCheckNamesTheFirstSavesWholeAndCountsThemAll) {
    const scratch_folder scratch;
    const fs::path dir{scratch.path};
    // Forty saves of machine code, each of one block at its own address.
    std::vector<bytes> parts;
    std::string all;  // every save as the line would name it
    for (unsigned i = 0; i < 40; ++i) {
        const unsigned address = 0x1000 + i * 0x100;
        parts.push_back(recording::leader_nulls());
        parts.push_back(recording::monitor_blocks(bytes(16, static_cast<std::uint8_t>(i)), static_cast<std::uint16_t>(address)));
        char save[64];
        std::snprintf(save, sizeof save, "%scode %04X-%04X, 1 block", i == 0 ? "" : "; ", address, address + 15);
        all += save;
    }
    write_file(dir / "saves.cas", recording::joined(parts));
    const std::string program = CAS_TO_TAP;
    const run_result result = run(program, {program, "--check", "--scan", "saves.cas"}, dir.string());
    EXPECT_EQ(result.status, 0) << result.err;
    const std::string head = "saves.cas: intact, 40 saves: ";
    ASSERT_EQ(result.out.rfind(head, 0), 0u) << result.out;
    ASSERT_EQ(result.out.find('\n'), result.out.size() - 1) << result.out;
    // Those named are named whole, from the first on, ten at least.
    const std::string named = result.out.substr(head.size(), result.out.size() - head.size() - 1);
    EXPECT_EQ(all.rfind(named, 0), 0u) << named;
    EXPECT_TRUE(named.size() == all.size() || all.compare(named.size(), 2, "; ") == 0) << named;
    EXPECT_GE(named.size(), all.find("code 1A00")) << named;
}

}  // namespace
