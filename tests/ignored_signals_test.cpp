// A signal that was ignored when the program started (nohup, a service
// manager) stays ignored once the program removes its temporary file on
// the others: a hang-up mid-run never ends a run started under nohup.
#include "files.hpp"
#include "recording.hpp"
#include "run.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

const std::string program = CAS_TO_TAP;

TEST(IgnoredSignals, AnIgnoredSignalMidRunIsIgnored) {
    const scratch_folder scratch;
    const fs::path dir{scratch.path};
    fs::create_directory(dir / "out");
    const recording::bytes cas = recording::make_recording(recording::sample_program());
    write_file(dir / "a.cas", cas);
    write_file(dir / "b.data", cas);
    ASSERT_EQ(mkfifo((dir / "b.cas").c_str(), 0600), 0);
    for (const char* signal : {"HUP", "INT", "TERM"}) {
        SCOPED_TRACE(signal);
        // a.cas is written through a temporary file, so the handlers are
        // in place while the program waits to read the FIFO; the signal
        // comes once it has opened it.
        const std::string script = std::string("trap '' ") + signal + "; \"$0\" -d out a.cas b.cas & pid=$!; "
                                   "exec 4>b.cas; kill -" + signal + " $pid; cat b.data >&4; exec 4>&-; "
                                   "wait $pid; echo status $?";
        const run_result result = run("/bin/sh", {"sh", "-c", script, program}, dir.string());
        EXPECT_EQ(result.out, "status 0\n") << result.err;
        EXPECT_EQ(read_file(dir / "out" / "b.tap"), read_file(dir / "out" / "a.tap"));
        fs::remove(dir / "out" / "a.tap");
        fs::remove(dir / "out" / "b.tap");
    }
}

}  // namespace
