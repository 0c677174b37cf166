// --check: reads each recording as a conversion does, writes nothing, and
// prints for each that it is intact, or every problem found.
#pragma once

// Checks the `count` recordings named, by offsets or, with `scan`, by
// scanning for blocks; `quiet` prints only the problems and the summary.
// Of more than one, a summary on standard error counts them. A closed
// standard output ends the run at once. The exit status: 0 only where
// every one is intact. With `labels`, the label track of each sound
// (block_labels.hpp): there, or of several, beside each.
int check_recordings(char* names[], int count, bool scan, bool quiet, const char* labels);
