// -d DIR: converts each recording named into DIR/NAME.tap, where NAME is
// its file name without folders and without a last extension .cas (of any
// case), one at a time, each as a single conversion converts it. One
// failure never stops the rest; a summary line ends the run.
#pragma once

#include "cli/command_line.hpp"

int convert_batch(const run_description& run);
