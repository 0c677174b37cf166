// The recordings a batch reads, so that no output of the run replaces one
// of them. They are told by their identity (device and file number), found
// only once an output that already exists asks for it: a run into a new
// folder looks up none.
#pragma once

#include "files/file_io.hpp"
#include "cli/seen_set.hpp"

struct run_inputs {
    char** names = nullptr;
    int count = 0;
    bool known = false;  // `files` holds every input's identity, by its index
    seen_set files;
};

// Whether `identity`, an existing output's, is one of the inputs.
bool is_run_input(run_inputs& inputs, const file_identity& identity);
