// --decode of several recordings of one tape: each decoded on a thread of
// its own (a decoder each, its memory bounded as for one), their blocks
// merged (source/recording_merge.hpp) into one CAS, as the monitor writes
// a tape. The report goes to standard error: a line for each recording
// (the blocks it gave, and how many of them no other gave), then each
// block no recording gave whole, with where it was heard bad, and each
// left out because trusted copies of it differ, with the recordings of
// each version.
#pragma once

// Merges the `count` recordings `names` into the CAS file `output`, which
// is none of them; `force` replaces an output that is not empty. With
// `labels`, a label track beside each sound (label_file.hpp). The exit
// status: 1, with nothing written, where a recording cannot be read or
// the recordings are of different tapes.
int merge_into_cas(char* names[], int count, const char* output, bool force, const char* labels);
