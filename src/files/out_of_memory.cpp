#include "files/out_of_memory.hpp"

#include "files/file_io.hpp"

#include <cstdio>
#include <cstdlib>
#include <new>

namespace {

// Nothing is thrown in this program: where operator new finds no memory,
// it calls this, which does not return.
void out_of_memory() {
    remove_marked_output();
    // What was printed so far is kept; the message is written unbuffered.
    std::fflush(stdout);
    std::fputs("cas-to-tap: out of memory\n", stderr);
    std::_Exit(1);
}

}  // namespace

void end_run_when_memory_runs_out() {
    std::set_new_handler(out_of_memory);
}
