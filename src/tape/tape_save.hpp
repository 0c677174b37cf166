// How the blocks found on a tape make saves, each one run of the monitor's
// W command, and the memory each save holds.
//
// - A block belongs to the save before it when its number is lower and its
//   address is where that number puts it (256 bytes on for each number
//   between), or when it repeats a block of that save (same address and
//   number). A good block 0 ends a save. Any other block begins a new one.
// - A save's memory runs from its first block's address to the end of its
//   highest block, as long as the copy kept of it. Of several copies of a
//   block the good one is kept (of two good ones, or two bad, the later);
//   a missing block's range is 00, and so is the rest of a block shorter
//   than 256 bytes that is not the last: each such hole is a problem.
// - A BASIC save (from 0x10D6, as CSAVE writes it) must hold a program
//   that the ROM loads (basic_check.hpp).
#pragma once

#include "basic/basic_check.hpp"
#include "common/problems.hpp"
#include "tape/tape_reader.hpp"

#include <cstddef>
#include <cstdint>

// One place of a save: the block of one number.
struct save_slot {
    enum class kind : std::uint8_t { missing, bad, good };
    kind is = kind::missing;
    std::uint32_t length = 0;           // bytes read
    std::uint32_t recorded_length = 0;  // as its header says
    std::uint32_t block = 0;            // found as block `block` of the tape, from 1
    std::int64_t data_offset = -1;      // where its data stands in the tape
    std::int64_t checksum_offset = -1;  // where its data checksum stands, or the tape's end
    std::uint8_t checksum = 0;          // as recorded, and as the data sums
    std::uint8_t sum = 0;
    bool cut = false;                   // the tape ends inside it
    std::int64_t replaced_offset = -1;  // a bad copy a good one replaced
    std::uint32_t replaced_block = 0;
    std::int64_t passed_offset = -1;    // a bad copy that came after the good one
    std::uint32_t passed_block = 0;
};

struct tape_save {
    static constexpr std::size_t most_slots = 256;
    static constexpr std::size_t most_bytes = most_slots * block_data_most;

    bool open = false;                  // holds a block
    bool ended = false;                 // a good block 0 came
    std::uint32_t index = 0;            // saves begun, from 1
    std::uint32_t address = 0;          // of its first block
    std::uint8_t first_number = 0;      // the first block's number
    std::uint8_t last_number = 0;       // of the block that came last
    std::uint32_t last_address = 0;
    std::uint32_t slots_used = 0;       // slots from the first to the lowest number seen
    std::uint32_t size = 0;             // bytes of memory
    std::uint32_t good_blocks = 0;
    // Every block came in order, as CSAVE writes them: each good, and one
    // number lower than the block before, which held all 256 bytes of its
    // range. Such a save has no hole, copy or bad block to tell.
    bool in_order = false;
    bool named = false;
    std::uint8_t name = 0;
    std::int64_t offset = 0;            // of its first block's header
    std::int64_t end_offset = 0;        // where it ended: the next save's first block or the tape's end

    // Filled in when the save is finished.
    bool whole = false;                 // every block good, down to 0, and a program the ROM loads
    bool basic = false;
    std::uint32_t lines = 0;            // of a BASIC save

    save_slot slots[most_slots];
    std::uint8_t memory[most_bytes] = {};
};

// Whether `block` belongs to the open save.
bool belongs_to_save(const tape_save& save, const tape_block& block);

// Begins the save with `block`, as save number `index`.
void begin_save(tape_save& save, const tape_block& block, std::uint32_t index);

// Adds a block that belongs to the save.
void add_to_save(tape_save& save, const tape_block& block);

// Once a block of the save is added, and the reader's record of it
// cleared, CSAVE's next block most often follows at once, in the usual
// gap and in order: good, full, one number lower than the save's last (its
// lowest, which held 256 bytes) and 256 bytes on from it. Such blocks at
// the start of `data`, wholly in it, are added where they stand, as the
// reader would find them and add_to_save add them, but without the
// reader's search, the block's record or the cases of add_to_save; the
// reader passes over them. The first block that is anything else (the
// last, shorter one among them) is left to those. Returns the bytes taken.
std::size_t add_following_blocks(tape_save& save, tape_reader& reader, const std::uint8_t* data, std::size_t count);

// The save has ended at `end_offset`: fills the memory that no block held
// with 00, and adds what is wrong with it to `problems`. False where it
// holds no good block, and so is passed over.
bool finish_save(tape_save& save, std::int64_t end_offset, problem_list& problems);

// The memory a BASIC save holds from 0x10F9 on, or any other save's whole
// memory: what its TAP block carries.
const std::uint8_t* save_data(const tape_save& save, std::uint32_t& length);
