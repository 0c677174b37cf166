// The recordings a batch reads, so that no output of the run replaces one
// of them. They are told by their identity (device and file number), noted
// as the batch first looks at each name (is it a folder?), or else found
// once an output that already exists asks for it.
#pragma once

#include "files/file_io.hpp"
#include "cli/seen_set.hpp"

struct run_inputs {
    char** names = nullptr;
    int count = 0;
    bool known = false;  // `files` holds every input's identity, by its index
    seen_set files;
};

// Notes input `index`'s identity, as the batch finds it when it looks at
// each name; once all are noted, `known` is set and none is looked at again.
void note_run_input(run_inputs& inputs, int index, const file_identity& identity);

// Whether `identity`, an existing output's, is one of the inputs.
bool is_run_input(run_inputs& inputs, const file_identity& identity);
