// -d DIR: a whole folder of recordings in one run, each converted as its
// single conversion converts it, whatever fails beside it.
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

class Batch : public ::testing::Test {
protected:
    run_result cas_to_tap(const std::vector<std::string>& args, const run_options& options = {}) {
        std::vector<std::string> argv{program};
        argv.insert(argv.end(), args.begin(), args.end());
        return run(program, argv, dir.string(), options);
    }
    const scratch_folder scratch;
    const fs::path dir{scratch.path};
};

TEST_F(Batch, EachRecordingBecomesWhatItsSingleConversionMakes) {
    fs::create_directories(dir / "in" / "sub");
    fs::create_directory(dir / "out");
    fs::create_directory(dir / "single");
    bytes damaged = recording::make_recording(recording::program_of_size(900));
    damaged[700] ^= 0x01;
    bytes no_leader = recording::make_recording(recording::program_of_size(300));
    no_leader.erase(no_leader.begin() + 4, no_leader.begin() + 260);
    write_file(dir / "in" / "a.cas", recording::make_recording(recording::sample_program()));
    write_file(dir / "in" / "sub" / "B.CAS", damaged);
    write_file(dir / "in" / "prog.bas", no_leader);
    write_file(dir / "in" / "big.Cas", recording::make_recording(recording::program_of_size(20000)));
    const std::vector<std::pair<std::string, std::string>> names = {
        {"in/a.cas", "a.tap"}, {"in/sub/B.CAS", "B.tap"}, {"in/prog.bas", "prog.bas.tap"}, {"in/big.Cas", "big.tap"}};

    for (const std::vector<std::string>& flags : {std::vector<std::string>{}, {"--scan", "--header"}}) {
        std::vector<std::string> args{"-d", "out"};
        args.insert(args.end(), flags.begin(), flags.end());
        for (const auto& n : names)
            args.push_back(n.first);
        const run_result result = cas_to_tap(args);
        EXPECT_EQ(result.status, 0) << result.out;
        EXPECT_EQ(result.out, "");
        const std::string summary = flags.empty() ? "cas-to-tap: 4 recordings: 4 converted, 2 with warnings, 0 failed; "
                                                    "1 read right only by --scan\n"
                                                  : "cas-to-tap: 4 recordings: 4 converted, 1 with warnings, 0 failed\n";
        EXPECT_EQ(result.err.substr(result.err.rfind("cas-to-tap: 4 recordings")), summary);
        for (const auto& n : names) {
            std::vector<std::string> single = flags;
            single.push_back(n.first);
            single.push_back("single/" + n.second);
            cas_to_tap(single);
            EXPECT_EQ(read_file(dir / "out" / n.second), read_file(dir / "single" / n.second)) << n.second;
            EXPECT_FALSE(read_file(dir / "out" / n.second).empty());
        }
        EXPECT_EQ(names_in(dir / "out"), (std::vector<std::string>{"B.tap", "a.tap", "big.tap", "prog.bas.tap"}));
    }
}

TEST_F(Batch, OneFailureNeverStopsTheRest) {
    fs::create_directory(dir / "out");
    fs::create_directory(dir / "folder.cas");
    fs::create_directory(dir / "sub");
    write_file(dir / "good.cas", recording::make_recording(recording::sample_program()));
    write_file(dir / "a.cas", recording::make_recording(recording::sample_program()));
    write_file(dir / "sub" / "a.CAS", recording::make_recording(recording::program_of_size(400)));
    write_file(dir / "x.cas", recording::make_recording(recording::sample_program()));
    write_file(dir / "out" / "x.tap", tap_block({1, 2, 3}));
    const run_result result =
        cas_to_tap({"-d", "out", "missing.cas", "folder.cas", "good.cas", "a.cas", "sub/a.CAS", "x.cas", "out/x.tap"});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, "missing.cas: Can't open input file\n"
                          "folder.cas: Can't open input file\n"
                          "sub/a.CAS: Another recording of this run gives the same output out/a.tap\n"
                          "x.cas: Input and output are the same file\n");
    EXPECT_NE(result.err.find("cas-to-tap: out/x.tap: it is another recording of this run\n"), std::string::npos)
        << result.err;
    EXPECT_NE(result.err.find("cas-to-tap: out/a.tap: a.cas gives it first, and is not replaced\n"), std::string::npos)
        << result.err;
    EXPECT_EQ(result.err.substr(result.err.rfind("cas-to-tap: 7 recordings")),
              "cas-to-tap: 7 recordings: 3 converted, 1 with warnings, 4 failed; 0 read right only by --scan\n");
    // The first a.tap stands; x.tap, an input, is as it was (and is
    // converted as a recording, one that draws warnings).
    EXPECT_EQ(read_file(dir / "out" / "a.tap"), read_file(dir / "out" / "good.tap"));
    EXPECT_EQ(read_file(dir / "out" / "x.tap"), tap_block({1, 2, 3}));
}

TEST_F(Batch, TheFolderMustBeOne) {
    write_file(dir / "a.cas", recording::make_recording(recording::sample_program()));
    write_file(dir / "file", {1});
    const std::pair<std::string, std::string> folders[] = {{"missing", "no such folder"},
                                                           {"file", "it is not a folder"}};
    for (const auto& [folder, why] : folders) {
        const run_result result = cas_to_tap({"-d", folder, "a.cas"});
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.out, folder + ": Can't open output folder\n");
        EXPECT_EQ(result.err, "cas-to-tap: " + folder + ": " + why + "\n");
    }
    EXPECT_EQ(names_in(dir), (std::vector<std::string>{"a.cas", "file"}));
    EXPECT_EQ(cas_to_tap({"-d"}).status, 1);
    EXPECT_EQ(cas_to_tap({"-d", "."}).status, 1);

    run_options other;
    other.user = unprivileged_user();
    if (other.user < 0)
        GTEST_SKIP() << "a read-only folder is read-only only for a user other than root";
    fs::permissions(dir, fs::perms(0777));  // for a run as another user
    fs::create_directory(dir / "closed");
    fs::permissions(dir / "closed", fs::perms(0555));
    const run_result closed = cas_to_tap({"-d", "closed", "a.cas"}, other);
    EXPECT_EQ(closed.status, 1);
    EXPECT_EQ(closed.out, "a.cas: Can't open output file\n");
    EXPECT_TRUE(fs::is_empty(dir / "closed"));
}

TEST_F(Batch, TenThousandNamesInOneRun) {
    fs::create_directory(dir / "out");
    write_file(dir / "r.cas", recording::make_recording(recording::program_of_size(8)));
    std::vector<std::string> args{"-d", "out"};
    for (int i = 0; i < 10000; ++i) {
        const std::string name = "r" + std::to_string(i) + ".cas";
        fs::create_hard_link(dir / "r.cas", dir / name);
        args.push_back(name);
    }
    const run_result result = cas_to_tap(args);
    EXPECT_EQ(result.status, 0) << result.out.substr(0, 200);
    EXPECT_EQ(result.err,
              "cas-to-tap: 10000 recordings: 10000 converted, 0 with warnings, 0 failed; 0 read right only by --scan\n");
    EXPECT_EQ(read_file(dir / "out" / "r9999.tap"), tap_block(recording::expected_payload(recording::program_of_size(8))));
}

}  // namespace
