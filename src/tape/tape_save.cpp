/*
 * Builds one save in memory from the tape's blocks and judges it when it ends. Slot i stands for
 * block number first_number - i and for the 256 bytes at i * 256 of the memory, so numbers fall as
 * addresses rise. begin_save resets the state and puts the first block in through add_to_save;
 * later blocks must pass belongs_to_save first, or be taken in bulk by add_following_blocks.
 * finish_save then fills holes, reports problems and checks a BASIC program, and only after it
 * does save_data know which part of the memory to give.
 */
#include "tape/tape_save.hpp"

#include "common/byte_scan.hpp"

#include <cstring>

using kind = save_slot::kind;

namespace {

constexpr std::uint32_t block_span = static_cast<std::uint32_t>(block_data_most);

// The Z80's addresses are 16 bits: memory wraps from FFFF to 0000.
constexpr std::uint32_t address_mask = 0xFFFF;

// What a missing block's range reads as, copied (memcpy is imported
// anyway; memset would be one more look-up at every start).
const std::uint8_t nulls[block_data_most] = {};

std::uint32_t lowest_number(const tape_save& save) {
    // Needs at least one slot in use: with first number 5 and 6 slots used it gives 5 - 5 = 0.
    return save.first_number - (save.slots_used - 1);
}

// Where the tape goes on after a missing slot: the next block it holds, or
// the save's end.
std::int64_t offset_after(const tape_save& save, std::uint32_t index) {
    // Several missing slots in a row all get the same offset: with only numbers 3 and 0 held,
    // slots 1 and 2 both point to the data of slot 3.
    for (std::uint32_t next = index + 1; next < save.slots_used; ++next)
        if (save.slots[next].is != kind::missing)
            return save.slots[next].data_offset;
    return save.end_offset;
}

// Where the byte `index` of the save's memory stands in the tape: in its
// block's data, or, for a range no block held, where the tape goes on.
std::int64_t offset_in_tape(const tape_save& save, std::int64_t index) {
    // An index just past the memory, as for a program that runs off its end, maps to one past the
    // last byte's place. The call goes one level deep, since size - 1 is below size.
    if (index >= save.size && save.size > 0)
        return offset_in_tape(save, save.size - 1) + 1;
    const std::uint32_t slot_index = static_cast<std::uint32_t>(index / block_span);
    const save_slot& slot = save.slots[slot_index];
    const std::uint32_t within = static_cast<std::uint32_t>(index % block_span);
    if (slot.is == kind::missing || within >= slot.length)
        return offset_after(save, slot_index);
    return slot.data_offset + within;
}

// The BASIC check over the save's memory, in one piece.
void check_program(tape_save& save, problem_list& problems) {
    // The check counts its problems by index in the memory, so they are gathered in its own list
    // first and turned into tape offsets as they move to the caller's.
    basic_check program;
    reset_basic_check(program);
    check_program_bytes(program, 0, save.memory, save.size);
    finish_program(program);
    save.lines = program.walk.lines;
    add_problems_moved(problems, program.problems,
                       [&save](std::int64_t index) { return offset_in_tape(save, index); });
}

void add_slot_problems(const tape_save& save, std::uint32_t index, problem_list& problems) {
    const save_slot& slot = save.slots[index];
    const unsigned number = save.first_number - index;
    // Slot 2 of a save from FE00 starts at FE00 + 200 = 10000, which the mask brings to 0000.
    const std::uint32_t address = (save.address + index * block_span) & address_mask;
    switch (slot.is) {
    case kind::missing:
        add_problem(problems, offset_after(save, index),
                    "save %u: block number %u, %04X-%04X, is missing: its range is 00", save.index, number,
                    address, address + block_span - 1);
        break;
    case kind::bad:
        // A cut block has no recorded checksum to compare, so its byte counts are told instead.
        if (slot.cut)
            add_problem(problems, slot.checksum_offset,
                        "block %u: the recording ends inside it, %u of its %u data bytes and no checksum read",
                        slot.block, slot.length, slot.recorded_length);
        else
            add_problem(problems, slot.checksum_offset,
                        "block %u: data checksum is %02X, the data sums to %02X; its bytes are kept as read",
                        slot.block, slot.checksum, slot.sum);
        break;
    case kind::good:
        // Both tests are made, as one slot can have both: a bad copy, then the good one that
        // replaced it, then another bad one.
        if (slot.passed_offset >= 0)
            add_problem(problems, slot.passed_offset,
                        "block %u: a bad copy of number %u at %04X, passed over for the good one in block %u",
                        slot.passed_block, number, address, slot.block);
        if (slot.replaced_offset >= 0)
            add_problem(problems, slot.replaced_offset,
                        "block %u: a bad copy of number %u at %04X, replaced by the good one in block %u at "
                        "offset %lld",
                        slot.replaced_block, number, address, slot.block, static_cast<long long>(slot.data_offset));
        break;
    }
}

// What no block holds reads as 00: missing blocks, and the rest of a
// block shorter than 256 bytes that is not the last. Each such hole, and
// each bad block or copy passed over, is a problem.
void fill_and_tell_holes(tape_save& save, problem_list& problems) {
    for (std::uint32_t index = 0; index < save.slots_used; ++index) {
        const std::uint32_t start = index * block_span;
        // Keeps the subtraction below from wrapping when the last block held no bytes, as its
        // start then equals the size.
        if (start >= save.size)
            break;
        // In a save of 528 bytes the third slot starts at 512, so its span is 16 and nothing past
        // the save's end is filled.
        const std::uint32_t span = save.size - start < block_span ? save.size - start : block_span;
        const std::uint32_t held = save.slots[index].is == kind::missing ? 0 : save.slots[index].length;
        // The memory is not cleared between saves, so without this a hole would show an earlier
        // save's bytes. A block of 10 bytes in a full range gets 246 nulls after them.
        if (held < span)
            std::memcpy(save.memory + start + held, nulls, span - held);
    }
    for (std::uint32_t index = 0; index < save.slots_used; ++index) {
        add_slot_problems(save, index, problems);
        // A block shorter than 256 bytes below the save's last leaves a
        // hole that no block recorded, as a missing block does: told so.
        const save_slot& slot = save.slots[index];
        const std::uint32_t start = index * block_span;
        if (slot.is != kind::missing && start + block_span < save.size && slot.length < block_span) {
            const std::uint32_t address = (save.address + start) & address_mask;
            add_problem(problems, slot.checksum_offset,
                        "save %u: block number %u, %04X-%04X, holds %u of its %u bytes: the rest of its range, "
                        "%04X-%04X, is in no block and is 00",
                        save.index, save.first_number - index, address, (address + block_span - 1) & address_mask,
                        slot.length, block_span, (address + slot.length) & address_mask,
                        (address + block_span - 1) & address_mask);
        }
    }
}

}  // namespace

bool belongs_to_save(const tape_save& save, const tape_block& block) {
    if (!save.open || save.ended)
        return false;
    if (block.number <= save.first_number) {
        const std::uint32_t index = static_cast<std::uint32_t>(save.first_number - block.number);
        // A missing slot does not count as a copy: after numbers 3 and 1, a block 2 fails here,
        // and fails below too as 2 is not lower than 1.
        if (index < save.slots_used && save.slots[index].is != kind::missing &&
            block.address == ((save.address + index * block_span) & address_mask))
            return true;  // a copy of a block the save holds
    }
    // Measured from the block that came last, not from the lowest: after number 4 at 1100, number
    // 2 must stand at 1300.
    return block.number < save.last_number &&
           block.address ==
               ((save.last_address + block_span * static_cast<std::uint32_t>(save.last_number - block.number)) &
                address_mask);
}

void begin_save(tape_save& save, const tape_block& block, std::uint32_t index) {
    // Has to run while slots_used still holds the former save's count. It leaves every slot at its
    // defaults, which add_to_save and add_following_blocks rely on.
    for (std::uint32_t i = 0; i < save.slots_used; ++i)
        save.slots[i] = save_slot{};
    save.open = true;
    save.ended = false;
    save.index = index;
    save.address = block.address;
    save.first_number = block.number;
    save.slots_used = 0;
    save.size = 0;
    save.good_blocks = 0;
    save.in_order = true;
    save.named = block.named;
    save.name = block.name;
    save.offset = block.offset;
    save.whole = false;
    save.basic = false;
    save.lines = 0;
    add_to_save(save, block);
}

void add_to_save(tape_save& save, const tape_block& block) {
    // Cannot go below zero or past the slots: a block that belongs never has a number above the
    // first, and numbers go up to 255.
    const std::uint32_t index = static_cast<std::uint32_t>(save.first_number - block.number);
    save_slot& slot = save.slots[index];
    // Must be worked out before slots_used grows: a block in order lands exactly on the first
    // unused slot. Once false it stays false for the save.
    save.in_order = save.in_order && block.good && index == save.slots_used &&
                    (index == 0 || save.slots[index - 1].length == block_span);
    // Set for a copy that is then passed over as well, so the next block is measured from it.
    // After 5, 3 and 5 again, a block 4 is accepted and fills its missing slot.
    save.last_number = block.number;
    save.last_address = block.address;
    if (index + 1 > save.slots_used)
        save.slots_used = index + 1;
    // A bad copy never replaces a good one.
    if (slot.is == kind::good && !block.good) {
        // Only the first bad copy after the good one is noted.
        if (slot.passed_offset < 0) {
            slot.passed_offset = block.data_offset;
            slot.passed_block = block.index;
        }
        return;
    }
    // Reads the bad copy's offset and block number before the lines below overwrite them.
    if (slot.is == kind::bad && block.good) {
        slot.replaced_offset = slot.data_offset;
        slot.replaced_block = slot.block;
    }
    // Counts slots that hold a good block, not good blocks heard, so a second good copy adds
    // nothing.
    if (slot.is != kind::good && block.good)
        ++save.good_blocks;
    slot.is = block.good ? kind::good : kind::bad;
    slot.length = block.have;
    slot.recorded_length = block.length;
    slot.block = block.index;
    slot.data_offset = block.data_offset;
    // For a block cut short this is where the reading stopped.
    slot.checksum_offset = block.data_offset + block.have;
    slot.checksum = block.checksum;
    slot.sum = block.sum;
    slot.cut = !block.checksum_read;
    std::memcpy(save.memory + index * block_span, block.bytes, block.have);
    // The memory ends with the highest block held, as long as the copy kept
    // of it: a later, shorter copy shortens it.
    std::uint32_t top = save.slots_used;
    while (top > 0 && save.slots[top - 1].is == kind::missing)
        --top;
    // With three slots used and 16 bytes in the last, the size is 2 * 256 + 16 = 528.
    save.size = top == 0 ? 0 : (top - 1) * block_span + save.slots[top - 1].length;
    // A bad block 0 leaves the save open, so that a good copy of it can still take its place.
    if (block.good && block.number == 0)
        save.ended = true;
}

std::size_t add_following_blocks(tape_save& save, tape_reader& reader, const std::uint8_t* data, std::size_t count) {
    // The last block was the lowest, and filled its range.
    if (!between_blocks(reader) || !save.open || save.ended ||
        save.first_number - save.last_number + 1u != save.slots_used ||
        save.slots[save.slots_used - 1].length != block_span)
        return 0;
    constexpr std::size_t span = usual_gap_bytes + block_span + 1;
    std::size_t used = 0;
    // Stopping at number 0 keeps the subtraction below from wrapping to 255, and ends the loop
    // once block 0 is taken. A block not wholly in the piece is left to the reader.
    while (save.last_number > 0 && count - used >= span) {
        const std::uint32_t address = (save.last_address + block_span) & address_mask;
        const std::uint8_t number = static_cast<std::uint8_t>(save.last_number - 1);
        const std::uint8_t* const bytes = data + used + usual_gap_bytes;
        // Nothing in the save or the reader has changed yet for this block, so stopping here
        // leaves it whole for the search.
        if (!usual_gap_before(data + used, address, number) || sum_of(bytes, block_span) != bytes[block_span])
            break;
        // Taken before pass_block_taken moves the reader past the block.
        const std::int64_t data_offset = reader.offset + static_cast<std::int64_t>(usual_gap_bytes);
        const std::uint32_t at = save.slots_used++;
        // This slot was unused, so its cut, replaced and passed fields still hold their defaults.
        // in_order needs no update either: a block taken here meets its conditions, and a save
        // already out of order stays so.
        save_slot& slot = save.slots[at];
        slot.is = kind::good;
        slot.length = block_span;
        slot.recorded_length = block_span;
        slot.block = pass_block_taken(reader, span);
        slot.data_offset = data_offset;
        slot.checksum_offset = data_offset + block_span;
        slot.checksum = bytes[block_span];
        slot.sum = slot.checksum;
        std::memcpy(save.memory + at * block_span, bytes, block_span);
        save.size = (at + 1) * block_span;
        ++save.good_blocks;
        save.last_number = number;
        save.last_address = address;
        save.ended = number == 0;
        used += span;
    }
    return used;
}

bool finish_save(tape_save& save, std::int64_t end_offset, problem_list& problems) {
    save.open = false;
    // Set before any problem is told, as offset_after falls back on it.
    save.end_offset = end_offset;
    if (save.good_blocks == 0) {
        add_problem(problems, save.offset, "save %u: no block from %04X, number %u, is good: it is passed over",
                    save.index, save.address, save.first_number);
        return false;
    }
    // The save is whole only if this count has not moved by the end, so each fault found from here
    // on must add a problem.
    const std::int64_t before = problems.count;
    // A save in order can have no hole, since only its last block may be short, so the pass over
    // its slots is spared.
    if (!save.in_order)
        fill_and_tell_holes(save, problems);
    // With first number 5 and 4 slots used the lowest is 2, so blocks 1 and 0 never came.
    if (lowest_number(save) > 0)
        add_problem(problems, end_offset, "save %u: ends after block number %u, before its block 0",
                    save.index, lowest_number(save));
    save.basic = save.address == basic::load_address;
    if (save.basic)
        check_program(save, problems);
    save.whole = problems.count == before;
    return true;
}

const std::uint8_t* save_data(const tape_save& save, std::uint32_t& length) {
    if (!save.basic) {
        length = save.size;
        return save.memory;
    }
    // The saved variables before the program are left out: a BASIC save of 635 bytes gives 600,
    // from 10F9 on. One no longer than the variables gives length 0 instead of wrapping.
    length = save.size > basic::variable_bytes ? save.size - basic::variable_bytes : 0;
    return save.memory + basic::variable_bytes;
}
