// Runs the built program as a user would, and collects what it printed.
#pragma once

#include <functional>
#include <string>
#include <vector>

struct run_result {
    int status = -1;     // exit status, or -1 if the program did not exit normally
    std::string out;     // what it printed on standard output
    std::string err;     // what it printed on standard error
};

struct run_options {
    bool stdin_is_pipe = false;  // standard input: a pipe holding stdin_data, or /dev/null
    std::string stdin_data;
    long file_size_limit = -1;              // RLIMIT_FSIZE in bytes, or -1 for none
    bool default_file_size_signal = false;  // past the limit: SIGXFSZ as by default, or ignored
    long user = -1;                         // as root: run as this user and group, or -1 as root
    std::function<void()> while_running;    // called once the program has started
};

// An unprivileged user to run the program as where the tests run as root,
// or -1 where they do not.
long unprivileged_user();

// The program as another user may run it: the build folder may be one that
// only its owner enters (a clone in root's home folder), so a copy in a
// folder of its own under /tmp, made once.
std::string runnable_by_anyone(const std::string& program);

// Whether `tool` is found on PATH.
bool on_path(const std::string& tool);

// Linux: a sysfs file that measures 4096 bytes but reads back only a line,
// or "" where there is none.
std::string file_shorter_than_measured();

// A fresh folder under /tmp, removed with all it holds when this goes.
struct scratch_folder {
    scratch_folder();
    ~scratch_folder();
    scratch_folder(const scratch_folder&) = delete;
    scratch_folder& operator=(const scratch_folder&) = delete;
    std::string path;
};

// Runs `program` with `args` (argument zero included) in `directory`.
run_result run(const std::string& program, const std::vector<std::string>& args,
               const std::string& directory = ".", const run_options& options = {});
