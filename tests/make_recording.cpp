// Writes a recording built the way the tests build them, on standard output:
//   make-recording > examples/sample.cas    the bundled sample
//   make-recording 5300 > real-size.cas     an N-byte program of PRINT lines
//   make-recording lines 248 242 > big.cas  248 lines of 242 bytes each
//   make-recording real > real.cas          a program shaped as real ones are
#include "recording.hpp"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

int main(int argc, char* argv[]) {
    try {
        const std::string kind = argc > 1 ? argv[1] : "";
        const recording::bytes program =
            kind == "lines" && argc > 3
                ? recording::program_of_lines(std::strtoul(argv[2], nullptr, 10), std::strtoul(argv[3], nullptr, 10))
            : kind == "real" ? recording::real_shaped_program()
            : argc > 1       ? recording::program_of_size(std::strtoul(argv[1], nullptr, 10))
                             : recording::sample_program();
        const recording::bytes cas = recording::make_recording(program, 'S');
        if (std::fwrite(cas.data(), 1, cas.size(), stdout) != cas.size() || std::fflush(stdout) != 0)
            return 1;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "make-recording: %s\n", error.what());
        return 1;
    }
    return 0;
}
