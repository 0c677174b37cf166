// Opening a recording: the file or the stream it comes on, told by its
// content (a tape image, a sound, a dump), and turned into the one value
// every mode reads (source/recording_input.hpp), by the unit of its kind:
// regular_file, stream_input, sound_input, dump_input.
#pragma once

#include "source/recording_input.hpp"

#include <cstdint>

// Opens the recording `name` (`-`: standard input) into `input` (new) and
// measures it: a regular file by its status, a stream by reading it
// whole. A stream that holds a tape image is read up to `most` bytes (more
// is too_large), one that holds a sound or a dump up to most_stream_bytes.
// A sound is decoded; where it cannot be, or no block is heard in it,
// cannot_decode. Each failure has its reason in `input.why`.
input_result open_recording(const char* name, recording_input& input, std::int64_t most = most_stream_bytes);

// The fixed message of a failure to open a recording, and its reason.
const char* input_message(input_result result);
const char* input_reason(input_result result, const recording_input& input);
