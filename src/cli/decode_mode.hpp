// --decode: writes the tape that a recording holds as a CAS file, as the
// monitor writes a tape, for emulators and for the program's own modes:
// from a sound, the blocks heard (source/sound_input.hpp). Blocks that were not
// heard, or heard only bad, are named on standard error, as a scan finds
// them.
#pragma once

// Decodes recording `input` into the CAS file `output`; `force` replaces
// an output that is not empty. With `labels`, the label track of a sound
// is written there (block_labels.hpp). The exit status.
// In a batch (-d DIR --decode), each message follows the recording's name.
int decode_recording(const char* input, const char* output, bool force, bool in_batch = false,
                     const char* labels = nullptr);
