// A `.nas` dump: memory as the monitor's T command tabulates it, one line
// of text per 8 bytes, in the forms archives hold:
//
//   NAS-SYS:          1000 21 D0 12 CD EF 11 DD 21 DE   (check byte last;
//                     lines end 08 08 0D, or 00 00 0D 0A)
//   NASBUG:           the same fields, lines ending 1D 1D 1F
//   with text:          1000 CD 6F 21 C3 40 21 0E 3F   Mo!C@!.?
//                     (no check byte; 8 characters after three spaces)
//
// The check byte is the sum of the address's two bytes and the 8 data
// bytes, modulo 256. A first line may hold the command that made the dump
// (T1000 4000), and a `.` ends it; another dump may follow, its command
// first. Each run of addresses that follow on is
// one save; a jump begins another.
//
// A dump is told by its content: text with no FF byte (a tape's blocks
// begin with four) and no run of nulls (a tape's leader), holding at least
// one dump line. It is laid out as the monitor's W writes its memory
// (monitor_tape.hpp), a BASIC save (from 10D6) as CSAVE writes it, with
// its prefix and up to BASIC's end-of-program pointer, so that every mode
// reads it as a recording.
#pragma once

#include "common/problems.hpp"
#include "tape/tape_places.hpp"

#include <cstddef>
#include <cstdint>
#include <vector>

struct dump_line {
    enum class kind { blank, end, command, data, other };
    kind is = kind::other;
    std::uint16_t address = 0;
    std::uint8_t bytes[8] = {};
    bool has_check = false;
    std::uint8_t check = 0;  // as written
};

// Reads one line, its line end taken off. `first` says whether it is the
// first line that is not blank, the one place for a command.
dump_line read_dump_line(const std::uint8_t* text, std::size_t length, bool first);

// Whether the first `count` bytes of a file begin a dump.
bool looks_like_dump(const std::uint8_t* head, std::size_t count);

struct dump_tape {
    std::vector<std::uint8_t> bytes;  // as the monitor writes a tape
    tape_places places;               // the line of each block's bytes
    problem_list notes;               // lines whose check byte fails, lines passed over
    std::uint32_t lines = 0;          // dump lines read
    std::uint32_t saves = 0;
    char described[64] = {};          // "dump, 96 lines"
};

// Reads the dump `text` into `tape`; `name` is the CSAVE name a BASIC save
// is given. False where it holds no dump line.
bool tape_from_dump(const std::uint8_t* text, std::size_t size, std::uint8_t name, dump_tape& tape);
