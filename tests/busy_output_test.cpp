// An output that cannot be replaced when its new content is ready (a file
// mounted over it: the rename says it is busy): the run fails with the
// reason, in every mode that writes, and nothing is left behind.
#include "files.hpp"
#include "recording.hpp"
#include "run.hpp"

#include <gtest/gtest.h>

#include <sys/mount.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

const std::string program = CAS_TO_TAP;

// A file mounted over another, unmounted when this goes.
struct bind_mount {
    bind_mount(const fs::path& from, const fs::path& to) : target(to) {
        mounted = ::mount(from.c_str(), to.c_str(), nullptr, MS_BIND, nullptr) == 0;
    }
    ~bind_mount() {
        if (mounted)
            ::umount(target.c_str());
    }
    bind_mount(const bind_mount&) = delete;
    bind_mount& operator=(const bind_mount&) = delete;
    fs::path target;
    bool mounted = false;
};

TEST(BusyOutput, AnOutputThatCannotBeReplacedFailsTheRun) {
    if (geteuid() != 0)
        GTEST_SKIP() << "only root may mount a file over another";
    const scratch_folder scratch;
    const fs::path dir{scratch.path};
    write_file(dir / "in.cas", recording::make_recording(recording::sample_program()));
    const file_bytes old_tap = tap_block({1, 2, 3});
    const struct {
        std::vector<std::string> args;
        const char* output;
    } cases[] = {
        {{"in.cas", "out.tap"}, "out.tap"},
        {{"--scan", "in.cas", "out.tap"}, "out.tap"},
        {{"--decode", "-f", "in.cas", "out.cas"}, "out.cas"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.output + std::string(" ") + c.args[0]);
        write_file(dir / c.output, old_tap);
        write_file(dir / "over", old_tap);
        std::vector<std::string> argv{program};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        run_result result;
        {
            const bind_mount over(dir / "over", dir / c.output);
            if (!over.mounted)
                GTEST_SKIP() << "a file cannot be mounted over another here";
            result = run(program, argv, scratch.path);
            EXPECT_EQ(names_in(dir), (std::vector<std::string>{"in.cas", c.output, "over"})) << "a temporary left";
        }
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.out, "Can't write output file\n");
        EXPECT_EQ(result.err.substr(result.err.rfind("cas-to-tap: ")),
                  std::string("cas-to-tap: ") + c.output + ": Device or resource busy\n");
        EXPECT_EQ(read_file(dir / c.output), old_tap);
        EXPECT_EQ(read_file(dir / "over"), old_tap);
        fs::remove(dir / c.output);
    }
}

}  // namespace
