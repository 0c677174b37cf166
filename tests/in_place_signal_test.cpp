// An output rewritten in place (its folder takes no temporary file) when a
// signal that ends the run comes while it is rewritten: the rewrite is
// finished first, so that the output is never left emptied or cut short.
#include "files.hpp"
#include "recording.hpp"
#include "run.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

TEST(InPlaceSignal, ARewriteIsFinishedBeforeASignalEndsTheRun) {
    if (!on_path("strace"))
        GTEST_SKIP() << "strace is not installed";
    const scratch_folder scratch;
    const fs::path dir{scratch.path};
    const recording::bytes cas = recording::make_recording(recording::sample_program());
    write_file(dir / "in.cas", cas);
    fs::copy_file(CAS_TO_TAP, dir / "cas-to-tap");
    fs::create_directory(dir / "kept");
    write_file(dir / "kept" / "out.tap", tap_block(recording::bytes(9000, 0x77)));
    fs::permissions(dir, fs::perms::all);
    fs::permissions(dir / "in.cas", fs::perms(0644));
    fs::permissions(dir / "cas-to-tap", fs::perms(0755));
    fs::permissions(dir / "kept" / "out.tap", fs::perms(0666));
    fs::permissions(dir / "kept", fs::perms(0555));
    // Root makes files in any folder: the run is then another user's. The
    // emptying is held back by strace; the signal is sent once it is done.
    const std::string user = geteuid() == 0 ? "-u nobody " : "";
    const run_result result = run(
        "/bin/sh",
        {"sh", "-c",
         "ASAN_OPTIONS=detect_leaks=0 strace -qq -o /dev/null " + user +
             "-P kept/out.tap -e inject=ftruncate:delay_exit=800000 "
             "sh -c 'echo $$ > pid; exec ./cas-to-tap in.cas kept/out.tap' & "
             "n=0; until [ -f pid ] && [ ! -s kept/out.tap ] || [ $n -gt 300 ]; do sleep 0.01; n=$((n+1)); done; "
             "kill -TERM $(cat pid); wait $!"},
        dir.string());
    fs::permissions(dir / "kept", fs::perms::owner_all);
    EXPECT_EQ(result.status, 128 + 15) << result.out << result.err;
    EXPECT_EQ(read_file(dir / "kept" / "out.tap"), tap_block(payload_by_offset(cas)));
    EXPECT_EQ(names_in(dir / "kept"), std::vector<std::string>{"out.tap"});
}

}  // namespace
