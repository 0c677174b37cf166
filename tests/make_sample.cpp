// Writes the bundled sample recording to standard output:
//   make-sample > examples/sample.cas
#include "recording.hpp"

#include <cstdio>

int main() {
    const recording::bytes cas = recording::make_recording(recording::sample_program(), 'S');
    if (std::fwrite(cas.data(), 1, cas.size(), stdout) != cas.size() || std::fflush(stdout) != 0)
        return 1;
    return 0;
}
