// What the program prints, and its exit status: one fixed message on
// standard output for each failure, warnings and reasons on standard
// error, and names shown so that no byte of theirs acts on a terminal.
#pragma once

#include "problems.hpp"

#include <cstdio>

constexpr int exit_success = 0;
constexpr int exit_failure = 1;

// `name` with every control character (below 0x20, and 0x7F) as `?`. The
// text lasts until the second call after this one.
const char* shown_name(const char* name);

// Prints the problems found in recording `name`, each on a line of its own
// after `prefix` and the name.
void print_problems(std::FILE* to, const char* prefix, const char* name, const problem_list& problems);

// Standard output carried everything printed: the exit status of the
// modes whose product is what they print.
int status_of_printing(int status);
