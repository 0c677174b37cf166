// A recording in a regular file: measured by its status, and read forward
// from its start a piece at a time (source/recording_input.hpp), never held.
#pragma once

#include "source/recording_input.hpp"

#include <cstdint>

// Reads the file's first piece, which tells what it is and then is the
// first piece of the recording. cannot_read, with the reason, where it
// fails or ends before its measured size.
input_result read_first_piece(recording_input& input);

// Reads the whole file into `into` (of the file's measured size), its
// first piece from where read_first_piece left it. cannot_read, with the
// reason, where the file fails or ends early.
input_result read_whole_file(recording_input& input, std::uint8_t* into);
