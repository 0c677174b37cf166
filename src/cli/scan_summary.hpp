// What scanning a recording found, told in a line: how many saves, and of
// the first few their kind, name, range, blocks and lines, for the intact
// line of a check and for pointing a conversion to --scan.
#pragma once

#include "source/recording_input.hpp"
#include "tape/tape_save.hpp"

#include <cstddef>
#include <cstdint>

struct scan_summary {
    std::uint32_t saves = 0;
    bool all_whole = true;
    std::int64_t first_offset = -1;  // of the first save's first block
    char described[512] = {};        // the first saves, "; " between them
    std::size_t described_length = 0;
};

// Adds a finished save.
void add_to_summary(scan_summary& summary, const tape_save& save);

// Scans the whole recording. False where it cannot be read.
bool summarise_recording(recording_input& input, scan_summary& summary);

// The problems the last summarise_recording found.
const problem_list& last_scan_problems();

constexpr std::size_t layout_hint_bytes = 768;

// Where the offsets do not find a recording as CSAVE writes it but a scan
// finds only whole saves: one line that says what and where, and that
// --scan converts them. Empty otherwise.
// `saves`, where given, is set to the saves with a good block the scan
// found.
void layout_hint(recording_input& input, char (&hint)[layout_hint_bytes], std::uint32_t* saves = nullptr);
