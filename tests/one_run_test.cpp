// Several recordings in one run: each is read as it is read alone, whatever
// came before it in the run (a dump, a sound's tape, a cut recording).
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

bytes dump_of(const bytes& memory, unsigned address) {
    return recording::nas_dump(memory, address);
}

class OneRun : public ::testing::Test {
protected:
    void SetUp() override {
        write_file(dir / "big.nas", dump_of(recording::memory_of(recording::program_of_size(3000)), 0x10D6));
        write_file(dir / "small.cas", recording::make_recording(recording::program_of_size(300)));
        bytes cut = recording::make_recording(recording::program_of_size(1200));
        cut.resize(cut.size() / 2);
        write_file(dir / "cut.cas", cut);
        write_file(dir / "code.nas", dump_of(bytes(700, 0x5A), 0x3000));
        // CSAVE's prefix cut off after its D3s, then a tape that begins
        // with a byte that would be a name after them.
        write_file(dir / "prefix.cas", {0xD3, 0xD3, 0xD3});
        write_file(dir / "named.cas",
                   recording::joined({{'X'}, bytes(20, 0x00), recording::monitor_blocks(bytes(16, 0x21), 0x1000)}));
    }
    run_result cas_to_tap(std::vector<std::string> args) {
        args.insert(args.begin(), program);
        return run(program, args, dir.string());
    }
    const scratch_folder scratch;
    const fs::path dir{scratch.path};
    const std::vector<std::string> names{"big.nas",    "small.cas", "cut.cas", "code.nas",
                                         "prefix.cas", "named.cas", "small.cas"};
};

// --check prints each recording's lines; in one run they are the lines
// each prints alone, in turn.
TEST_F(OneRun, CheckSaysOfEachWhatItSaysAlone) {
    for (const std::vector<std::string>& flags : {std::vector<std::string>{"--check"}, {"--check", "--scan"}}) {
        std::string alone;
        for (const std::string& name : names) {
            std::vector<std::string> args = flags;
            args.push_back(name);
            alone += cas_to_tap(args).out;
        }
        std::vector<std::string> args = flags;
        args.insert(args.end(), names.begin(), names.end());
        EXPECT_EQ(cas_to_tap(args).out, alone) << flags.size();
    }
}

// --list of several heads each listing with its name, as head(1) does.
TEST_F(OneRun, ListListsEachAsAlone) {
    std::string alone;
    for (const std::string& name : names)
        alone += (alone.empty() ? "" : "\n") + ("==> " + name + " <==\n") + cas_to_tap({"--list", name}).out;
    std::vector<std::string> args{"--list"};
    args.insert(args.end(), names.begin(), names.end());
    const run_result together = cas_to_tap(args);
    EXPECT_EQ(together.out, alone);
}

// -d writes for each what its single conversion writes.
TEST_F(OneRun, ABatchWritesForEachWhatItsSingleConversionWrites) {
    for (const std::vector<std::string>& flags :
         {std::vector<std::string>{}, {"--scan"}, {"--scan", "--header"}, {"--decode"}}) {
        SCOPED_TRACE(flags.empty() ? "" : flags.back());
        const bool decode = !flags.empty() && flags[0] == "--decode";
        const std::string extension = decode ? ".cas" : ".tap";
        fs::remove_all(dir / "out");
        fs::create_directory(dir / "out");
        std::vector<std::string> args{"-d", "out"};
        args.insert(args.end(), flags.begin(), flags.end());
        args.insert(args.end(), names.begin(), names.end() - 1);  // small.cas once: its output is one
        cas_to_tap(args);
        for (auto name = names.begin(); name != names.end() - 1; ++name) {
            const std::string stem = name->substr(0, name->find('.'));
            std::vector<std::string> single = flags;
            single.push_back(*name);
            single.push_back(stem + "-alone" + extension);
            fs::remove(dir / (stem + "-alone" + extension));  // an earlier mode's
            cas_to_tap(single);
            const bool written = fs::exists(dir / (stem + "-alone" + extension));
            EXPECT_EQ(fs::exists(dir / "out" / (stem + extension)), written) << *name;
            if (written) {
                EXPECT_EQ(read_file(dir / "out" / (stem + extension)), read_file(dir / (stem + "-alone" + extension)))
                    << *name;
            }
        }
    }
}

}  // namespace
