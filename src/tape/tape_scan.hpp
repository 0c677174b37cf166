// Reads a tape as the monitor's R command does, wherever its blocks lie,
// and hands on its saves one at a time: the blocks as the reader finds
// them (tape_reader.hpp), grouped into saves (tape_save.hpp). Only one
// save's memory is held, whatever the tape's size.
#pragma once

#include "common/problems.hpp"
#include "tape/tape_reader.hpp"
#include "tape/tape_save.hpp"

#include <cstddef>
#include <cstdint>

struct tape_scan {
    tape_reader reader;
    tape_save save;
    problem_list problems;         // of every save, in order of offset
    std::uint32_t saves_begun = 0;
    std::uint32_t saves = 0;       // handed on: those with a good block
    bool ready = false;            // `save` is finished and waits to be handled
    bool more = false;             // and a block of a later save follows it
    bool ended = false;            // the tape has ended
};

// The one scan the program holds, with its save's memory: a mode scans
// one recording at a time.
tape_scan& shared_scan();

// Makes the scan new, for another tape, without clearing its memory.
void reset_scan(tape_scan& scan);

// Takes bytes of the tape until a save is ready or the piece is used up;
// returns how many it took. Call save_handled once a ready save is dealt
// with, then hand on the rest.
std::size_t scan_tape_bytes(tape_scan& scan, const std::uint8_t* data, std::size_t count);

// The tape has ended: true while a save is ready, to be handled and then
// passed to save_handled; call again until it returns false.
bool scan_tape_end(tape_scan& scan);

// The ready save has been dealt with.
void save_handled(tape_scan& scan);
