// A recording that is a monitor's `.nas` dump (tape/nas_dump.hpp): read
// whole, and held as the tape the monitor would write of its memory, read
// by its blocks; a place in it is shown as the dump's line.
#pragma once

#include "source/recording_input.hpp"

// Turns the dump that `input` opened (`name`: its file's name, which names
// a BASIC save) into its tape. A regular file is read whole first, up to
// most_stream_bytes; a stream is held already.
input_result read_dump(const char* name, recording_input& input);
