// What the program prints, and its exit status: one fixed message on
// standard output for each failure, warnings and reasons on standard
// error, and names shown so that no byte of theirs acts on a terminal.
#pragma once

#include "common/problems.hpp"

#include <cstdio>

struct recording_input;

constexpr int exit_success = 0;
constexpr int exit_failure = 1;

// Where the fixed messages go: standard output, as scripts read them
// there, but for a run whose standard output carries the data (a TAP
// written to it, a listing), where they go to standard error. Each mode
// works this out for itself and passes it down.
inline std::FILE* message_stream(bool data_on_standard_output) {
    return data_on_standard_output ? stderr : stdout;
}

// A name as it may be shown, held by the caller: `shown_name(x).text`
// lasts to the end of the statement that asks for it, and a named value
// as long as it is in scope, so that no two callers (nor threads) share
// one buffer.
struct shown_text {
    char text[4096];
};

// `name` with every control character as `?`: below 0x20, 0x7F, and in
// UTF-8 the C1 controls U+0080 to U+009F, and every byte that is not part
// of valid UTF-8; other UTF-8 stays as it is.
shown_text shown_name(const char* name);

// Prints the problems found in recording `name`, each on a line of its own
// after `prefix` and the name.
// A place is shown as `input` shows it (seconds into a sound, the line of
// a dump, else the offset).
void print_problems(std::FILE* to, const char* prefix, const char* name, const problem_list& problems,
                    const recording_input& input);

// Standard output carried everything printed: the exit status of the
// modes whose product is what they print. Where it did not (a closed pipe,
// a full disk), the reason is told on standard error and the status is 1.
int status_of_printing(int status);

// The same for a mode whose product is what it prints (a listing, a
// check, the help): a standard output that was closed when the run began
// lost it all, and standard output must also close well.
int status_of_product(int status);
