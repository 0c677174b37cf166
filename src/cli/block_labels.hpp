// A label track for Audacity: one label a block heard in a sound, where it
// sounds, saying what became of it, so that a user who imports it beside
// the capture hears each good block and sees each bad one at once:
//
//   12.345678 TAB 14.567890 TAB block 3 1300 good
//   ...                         block 8 1800 bad: data sum
//   ...                         block 8 1800 refused: <why>
//
// Each line is a label's start and end in seconds and its text, as
// Audacity's Import Labels reads them. A block is told by its number as
// the monitor wrote it (counting down to 0) and its address in hex; its
// label spans its sync (00 FF FF FF FF) to its data checksum.
//
// A label file never replaces a recording, nor a file that is not a label
// track, unless -f (where the mode takes it) says so.
#pragma once

#include "audio/audio_decoder.hpp"

#include <cstddef>
#include <cstdio>
#include <vector>

struct recording_input;

// The labels of the blocks of `tape`, in order of time.
void labels_of(const decoded_tape& tape, std::vector<char>& text);

// Whether `text` reads as a label track (or is empty): lines of two
// numbers and a text, tab-separated. A file that is not one is not
// replaced by labels.
bool looks_like_labels(const char* text, std::size_t count);

// Writes the label track of the sound `input` (opened from `recording`) to
// `path`; of a recording that is no sound, says so and writes nothing.
// False, with its message printed to `messages` (and why on standard
// error), where it cannot be written.
bool write_labels(const char* recording, const char* path, const recording_input& input, bool force,
                  std::FILE* messages);

// The same, one of several recordings: its labels go beside it, named by
// it, `labels`' own name after its name's stem (take1.wav, labels.txt:
// take1.labels.txt).
bool write_labels_beside(const char* recording, const char* labels, const recording_input& input, bool force,
                         std::FILE* messages);
