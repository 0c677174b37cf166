// What the program says of itself: the usage, after a reason where the
// arguments make no run, and the help. The options are listed in one
// order here, in the manual page and in the README.
#pragma once

#include "cli/command_line.hpp"

// The reason on standard error, then the usage; status 1.
int print_usage(const run_description& run);

// The usage and every option; status 0 where it was printed.
int print_help(const char* program);
