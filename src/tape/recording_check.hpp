// What a recording must be for its conversion to hold the program, checked
// as its bytes go by:
//
//   offset 0    D3 D3 D3, the name (any byte), 256 nulls
//   offset 260  blocks, each: sync 00 FF FF FF FF; header: address (low,
//               high), length (0 for 256), number, checksum (the sum of the
//               four, modulo 256); the data; its checksum (the data's sum,
//               modulo 256); 10 nulls
//
// The first block's address is 0x10D6 and each next one 256 higher; every
// block but the last holds 256 bytes; numbers count down by one to 0, the
// last block, and the recording ends with its nulls. Where all of that
// holds, the data must be a BASIC program (basic_check.hpp).
#pragma once

#include "basic/basic_check.hpp"
#include "common/problems.hpp"

#include <cstddef>
#include <cstdint>

struct recording_check {
    // The parts of a recording, in the order they come: the leader, the
    // first block's sync and header, its data, then between one block's
    // data and the next's a gap (checksum, nulls, sync and header), and
    // after the last block's data its checksum and nulls.
    enum class part { leader, block_head, data, gap, last_tail, after_last, stopped };
    part at = part::leader;
    std::int64_t offset = 0;       // of the next byte
    std::int64_t part_offset = 0;  // where the current part started
    std::size_t need = 0;          // bytes in the current part; 0 until it starts
    std::size_t have = 0;
    std::uint8_t staged[260] = {}; // the current part, but for data

    std::int64_t size = -1;        // of the whole recording, where known
    std::uint8_t name = 0;
    std::uint32_t blocks = 0;      // blocks begun
    std::uint8_t number = 0;       // of the current block
    std::uint8_t sum = 0;          // of the current block's data

    problem_list problems;         // of the layout
    basic_check program;
    // Full blocks are summed 32 bytes a step where the processor has AVX2
    // (common/byte_scan.hpp), as the reset sets it, else by the sum there:
    // the same check, each way (tests set it to compare them).
    bool wide_vectors = false;

    // The recorded memory, from 0x10D6, checked as a program once the
    // recording is known to be laid out right: in one piece, where its
    // lines are walked fastest.
    static constexpr std::size_t most_memory = basic::last_address + 1 - basic::load_address;
    std::uint32_t memory_size = 0;
    // Where a caller holds the memory from 0x10F9 on already (a conversion,
    // in its output's buffer), only BASIC's variables before it are kept.
    bool keeps_program = true;
    std::uint8_t memory[most_memory] = {};
};

// Makes the check new, for another recording of `size` bytes (-1 where
// that is not known), without clearing its memory.
void reset_recording_check(recording_check& check, std::int64_t size = -1);

// Takes the next `count` bytes of the recording.
void check_recording_bytes(recording_check& check, const std::uint8_t* data, std::size_t count);

// Whether nothing further in the recording can change what was found.
inline bool check_is_over(const recording_check& check) {
    return check.at == recording_check::part::stopped;
}

// The recording has ended. Its problems are then in `check.problems`.
// `program` is the recorded memory from 0x10F9 on, in order, where the
// check did not keep it.
void finish_recording(recording_check& check, const std::uint8_t* program = nullptr);
