#include "tape/recording_check.hpp"

#include "common/byte_scan.hpp"
#include "tape/cas_payload.hpp"

#include <cstring>

// The full blocks' sums are taken 32 bytes a step where the processor
// has AVX2, as the byte search does.
#include "common/wide_vectors.hpp"

using part = recording_check::part;

namespace {

constexpr std::uint8_t leader_prefix = 0xD3;
constexpr std::uint8_t sync[cas::sync_bytes] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF};
constexpr std::size_t full_block = static_cast<std::size_t>(cas::block_data_bytes);

void begin_part(recording_check& check, part next, std::int64_t length) {
    check.at = next;
    check.part_offset = check.offset;
    check.need = static_cast<std::size_t>(length);
    check.have = 0;
}

bool is_little_endian() {
    const std::uint16_t one = 1;
    std::uint8_t first;
    std::memcpy(&first, &one, 1);
    return first == 1;
}

// The index of the first of `count` bytes that is not a null, or -1.
// Eight bytes are looked at in a step, while they are all nulls.
std::int64_t first_non_null(const std::uint8_t* bytes, std::size_t count) {
    std::size_t i = 0;
    for (std::uint64_t eight = 0; count - i >= sizeof eight; i += sizeof eight) {
        std::memcpy(&eight, bytes + i, sizeof eight);
        if (eight != 0)
            break;
    }
    for (; i < count; ++i)
        if (bytes[i] != 0x00)
            return static_cast<std::int64_t>(i);
    return -1;
}

// Whether the leader's 256 nulls hold: one OR over a span of fixed length,
// which the compiler folds many bytes a step.
bool leader_nulls_hold(const std::uint8_t* nulls) {
    std::uint8_t any = 0;
    for (std::size_t i = 0; i < static_cast<std::size_t>(cas::leader_null_bytes); ++i)
        any = static_cast<std::uint8_t>(any | nulls[i]);
    return any == 0;
}

// Keeps a block's data, in order, as far as memory reaches (past it, the
// layout has a problem already), or only BASIC's variables where the
// caller holds the rest: returns its sum, modulo 256.
std::uint8_t take_data(recording_check& check, const std::uint8_t* data, std::size_t count) {
    const std::size_t room = recording_check::most_memory - check.memory_size;
    const std::size_t variables_left =
        check.memory_size < basic::variable_bytes ? basic::variable_bytes - check.memory_size : 0;
    const std::size_t kept = check.keeps_program ? room : variables_left;
    if (kept > 0)
        std::memcpy(check.memory + check.memory_size, data, count < kept ? count : kept);
    check.memory_size += static_cast<std::uint32_t>(count < room ? count : room);
    return sum_of(data, count);
}

// Where the byte `index` of the memory stands in a recording laid out
// right: past the leader, sync and header, and 21 bytes further for each
// block before; the end of the memory just past its last byte.
std::int64_t offset_in_recording(std::int64_t index, std::int64_t size) {
    if (index >= size && size > 0)
        return offset_in_recording(size - 1, size) + 1;
    return cas::first_data_offset + index + cas::gap_bytes * (index / cas::block_data_bytes);
}

// The first `count` bytes of the leader, all of it or what the recording holds.
void check_leader(recording_check& check, const std::uint8_t* leader, std::size_t count) {
    const std::size_t prefix = count < cas::leader_prefix_bytes ? count : cas::leader_prefix_bytes;
    for (std::size_t i = 0; i < prefix; ++i) {
        if (leader[i] != leader_prefix) {
            static const char hex[] = "0123456789ABCDEF";
            char found[3 * cas::leader_prefix_bytes] = {};
            for (std::size_t j = 0; j < prefix; ++j) {
                found[3 * j] = hex[leader[j] >> 4];
                found[3 * j + 1] = hex[leader[j] & 0xF];
                found[3 * j + 2] = j + 1 < prefix ? ' ' : '\0';
            }
            add_problem(check.problems, static_cast<std::int64_t>(i),
                        "the recording starts %s, expected D3 D3 D3", found);
            break;
        }
    }
    const std::size_t nulls_offset = cas::leader_prefix_bytes + 1;
    if (count <= nulls_offset)
        return;
    check.name = leader[cas::leader_prefix_bytes];
    // Counted many bytes a step first: the nulls are almost always right.
    const std::size_t nulls = count - nulls_offset;
    const bool hold = nulls == static_cast<std::size_t>(cas::leader_null_bytes)
                          ? leader_nulls_hold(leader + nulls_offset)
                          : nulls_in(leader + nulls_offset, nulls) == nulls;
    const std::int64_t stray = hold ? -1 : first_non_null(leader + nulls_offset, nulls);
    if (stray >= 0)
        add_problem(check.problems, static_cast<std::int64_t>(nulls_offset) + stray,
                    "the leader has %02X where its 256 nulls from offset %u should be",
                    leader[nulls_offset + static_cast<std::size_t>(stray)], static_cast<unsigned>(nulls_offset));
}

// The sync and header of the next block, at `at`.
void check_block_head(recording_check& check, const std::uint8_t* head, std::int64_t at) {
    const std::uint32_t block = ++check.blocks;
    std::uint32_t sync_ones;  // the four FF after the sync's 00
    std::memcpy(&sync_ones, head + 1, sizeof sync_ones);
    if (head[0] != sync[0] || sync_ones != 0xFFFFFFFFu) {
        // Every later position would be out of step: say so once.
        add_problem(check.problems, at,
                    "block %u: expected the sync 00 FF FF FF FF, found %02X %02X %02X %02X %02X; "
                    "later positions are out of step and not checked",
                    block, head[0], head[1], head[2], head[3], head[4]);
        check.at = part::stopped;
        return;
    }
    const std::uint8_t* header = head + cas::sync_bytes;
    const std::int64_t header_at = at + cas::sync_bytes;
    const std::uint32_t address = static_cast<std::uint32_t>(header[0] | header[1] << 8);
    const std::uint32_t expected_address = basic::load_address + (block - 1) * full_block;
    const std::size_t length = header[2] == 0 ? full_block : header[2];
    const std::uint8_t number = header[3];
    const std::uint8_t header_sum = static_cast<std::uint8_t>(header[0] + header[1] + header[2] + header[3]);

    if (expected_address > basic::last_address)
        add_problem(check.problems, header_at, "block %u: would start at %X, past the top of memory at FFFF",
                    block, expected_address);
    else if (address != expected_address)
        add_problem(check.problems, header_at, "block %u: address is %04X, expected %04X", block, address,
                    expected_address);
    if (number != 0 && length != full_block)
        add_problem(check.problems, header_at + 2,
                    "block %u: holds %u bytes, but only the last block (number 0) may hold fewer than 256",
                    block, static_cast<unsigned>(length));
    if (block > 1 && number != static_cast<std::uint8_t>(check.number - 1)) {
        // The first block's number is the count of blocks less one, which
        // the recording's length tells: where block 2 agrees with the length
        // and block 1 does not, block 1 is the one that is wrong.
        const std::int64_t after_leader = check.size - cas::leader_bytes;
        const std::int64_t implied_first = after_leader > 0 ? (after_leader + cas::block_bytes - 1) / cas::block_bytes - 1 : -1;
        if (block == 2 && implied_first >= 1 && implied_first <= 0xFF && number == implied_first - 1 &&
            check.number != implied_first)
            add_problem(check.problems, cas::leader_bytes + cas::sync_bytes + 3,
                        "block 1: number is %u, expected %u: the recording's length makes %u blocks", check.number,
                        static_cast<unsigned>(implied_first), static_cast<unsigned>(implied_first + 1));
        else
            add_problem(check.problems, header_at + 3, "block %u: number is %u, expected %u", block, number,
                        static_cast<unsigned>(check.number - 1));
    }
    if (header[4] != header_sum)
        add_problem(check.problems, header_at + 4, "block %u: header checksum is %02X, the header sums to %02X",
                    block, header[4], header_sum);
    check.number = number;
    check.sum = 0;
    begin_part(check, part::data, static_cast<std::int64_t>(length));
}

// The data checksum and nulls that close a block, at `at`.
void check_block_tail(recording_check& check, const std::uint8_t* tail, std::int64_t at) {
    if (tail[0] != check.sum)
        add_problem(check.problems, at, "block %u: data checksum is %02X, the data sums to %02X", check.blocks,
                    tail[0], check.sum);
    std::uint64_t nulls_8;  // the 10 nulls, in two loads
    std::uint16_t nulls_2;
    std::memcpy(&nulls_8, tail + 1, sizeof nulls_8);
    std::memcpy(&nulls_2, tail + 1 + sizeof nulls_8, sizeof nulls_2);
    const std::int64_t stray = (nulls_8 | nulls_2) == 0 ? -1 : first_non_null(tail + 1, cas::trailer_null_bytes);
    if (stray >= 0)
        add_problem(check.problems, at + 1 + stray,
                    "block %u: has %02X where the 10 nulls after its data checksum should be", check.blocks,
                    tail[1 + stray]);
}

// The gap between the data of a block and the next's, at `at`, where it is
// as it should be: true, with the next block begun. Anything else is left
// to the checks above, which say what is wrong.
bool gap_is_right(recording_check& check, const std::uint8_t* gap, std::int64_t at) {
    // Checksum, 10 nulls and sync: 16 bytes that are known in advance.
    std::uint64_t first;
    std::uint64_t second;
    std::memcpy(&first, gap, sizeof first);
    std::memcpy(&second, gap + sizeof first, sizeof second);
    const std::uint8_t* header = gap + cas::trailer_bytes + cas::sync_bytes;
    const std::uint32_t address = basic::load_address + check.blocks * full_block;
    const std::uint8_t number = static_cast<std::uint8_t>(check.number - 1);
    // Little-endian: the checksum is the first byte; the sync's 00 FF FF FF
    // FF the last five.
    const std::uint64_t expected_first = check.sum;
    const std::uint64_t expected_second = 0xFFFFFFFF00000000ull;
    if (!is_little_endian() || first != expected_first || second != expected_second ||
        header[0] != (address & 0xFF) || header[1] != (address >> 8) || address > basic::last_address ||
        header[3] != number || (number != 0 && header[2] != 0) ||
        header[4] != static_cast<std::uint8_t>(header[0] + header[1] + header[2] + header[3]))
        return false;
    ++check.blocks;
    check.number = number;
    check.sum = 0;
    check.offset = at + cas::gap_bytes;
    begin_part(check, part::data, header[2] == 0 ? cas::block_data_bytes : header[2]);
    return true;
}

// Each gap, little-endian: the checksum, then nulls, in the first eight
// bytes; 3 nulls and the sync 00 FF FF FF FF in the next eight; and,
// overlapping them, the sync's last three FF with the header: the address
// (low, high), 00 for 256 bytes, the next number and the header's sum.
// From one gap to the next the address's high byte goes up by one and the
// number down by one, so the sum stays.
constexpr std::uint64_t expected_second = 0xFFFFFFFF00000000ull;
constexpr std::uint64_t to_next_header = (std::uint64_t{1} << 32) - (std::uint64_t{1} << 48);

// Whether the gap after a block whose data sums to `sum` is as expected.
inline bool gap_holds(const std::uint8_t* gap, std::uint8_t sum, std::uint64_t expected_header) {
    std::uint64_t first;
    std::uint64_t second;
    std::uint64_t header;
    std::memcpy(&first, gap, sizeof first);
    std::memcpy(&second, gap + sizeof first, sizeof second);
    std::memcpy(&header, gap + cas::gap_bytes - sizeof header, sizeof header);
    return first == sum && second == expected_second && header == expected_header;
}

// How many of the `most` full blocks from `data` on, each with its gap,
// hold: each gap as gap_holds expects, the first with `expected_header`.
std::size_t blocks_that_hold(const std::uint8_t* data, std::size_t most, std::uint64_t expected_header) {
    constexpr std::size_t step = full_block + cas::gap_bytes;
    std::size_t blocks = 0;
    for (const std::uint8_t* block = data; blocks < most; ++blocks, block += step, expected_header += to_next_header)
        if (!gap_holds(block + full_block, sum_of(block, full_block), expected_header))
            break;
    return blocks;
}

#if defined(CAS_TO_TAP_WIDE_VECTORS)
// The same, each block summed in line, 32 bytes a step (AVX2).
__attribute__((target("avx2"))) std::size_t blocks_that_hold_32(const std::uint8_t* data, std::size_t most,
                                                                 std::uint64_t expected_header) {
    constexpr std::size_t step = full_block + cas::gap_bytes;
    std::size_t blocks = 0;
    for (const std::uint8_t* block = data; blocks < most; ++blocks, block += step, expected_header += to_next_header) {
        if (!gap_holds(block + full_block, sum_of_full_block_32(block), expected_header))
            break;
    }
    return blocks;
}
#endif

// Full blocks one after another, where each lies in the piece with the
// gap after it and the gap is as it should be, and the next block is full
// too: the common run of a recording, taken in a tight loop, with what
// gap_is_right checks. Returns the bytes taken; the rest, and anything out
// of the way, is left to the steps that say what is wrong.
std::size_t take_full_blocks(recording_check& check, const std::uint8_t* data, std::size_t count) {
    constexpr std::size_t step = full_block + cas::gap_bytes;
    if (check.at != part::data || check.have != 0 || check.need != full_block || !is_little_endian() ||
        check.memory_size < basic::variable_bytes)
        return 0;
    // The blocks that may be taken: each with its gap in the piece, numbered
    // above 1 (the gap after block 1 holds the last block's header, whose
    // length is seldom 256: that block would be summed here in vain and
    // again by the step after), and within the memory and below the top of it.
    const std::uint32_t address = basic::load_address + check.blocks * full_block;
    const std::size_t before_last = check.number > 0 ? check.number - 1u : 0;
    std::size_t most = (count / step < before_last) ? count / step : before_last;
    const std::size_t room = (recording_check::most_memory - check.memory_size) / full_block;
    const std::size_t below_top = address > basic::last_address ? 0 : (basic::last_address - address) / full_block + 1;
    most = most < room ? most : room;
    most = most < below_top ? most : below_top;
    // The first gap's header, as gap_holds reads it.
    const std::uint8_t next = static_cast<std::uint8_t>(check.number - 1);
    const std::uint8_t header_sum = static_cast<std::uint8_t>((address & 0xFF) + (address >> 8) + next);
    const std::uint64_t expected_header = 0xFFFFFFull | std::uint64_t{address & 0xFF} << 24 |
                                    std::uint64_t{(address >> 8) & 0xFF} << 32 | std::uint64_t{next} << 48 |
                                    std::uint64_t{header_sum} << 56;
    std::size_t blocks = 0;
#if defined(CAS_TO_TAP_WIDE_VECTORS)
    if (check.wide_vectors)
        blocks = blocks_that_hold_32(data, most, expected_header);
    else
#endif
        blocks = blocks_that_hold(data, most, expected_header);
    const std::size_t taken = blocks * step;
    if (check.keeps_program)
        for (std::size_t i = 0; i < blocks; ++i)
            std::memcpy(check.memory + check.memory_size + i * full_block, data + i * step, full_block);
    if (blocks > 0) {
        check.blocks += static_cast<std::uint32_t>(blocks);
        check.number = static_cast<std::uint8_t>(check.number - blocks);
        check.memory_size += static_cast<std::uint32_t>(blocks * full_block);
        check.sum = 0;
        check.offset += static_cast<std::int64_t>(taken);
        begin_part(check, part::data, cas::block_data_bytes);
    }
    return taken;
}

// The part that `bytes` complete, at check.part_offset.
void check_part(recording_check& check, const std::uint8_t* bytes) {
    const std::int64_t at = check.part_offset;
    switch (check.at) {
    case part::leader:
        check_leader(check, bytes, cas::leader_bytes);
        begin_part(check, part::block_head, cas::sync_bytes + cas::header_bytes);
        break;
    case part::block_head:
        check_block_head(check, bytes, at);
        break;
    case part::data:
        if (check.number == 0)
            begin_part(check, part::last_tail, cas::trailer_bytes);
        else
            begin_part(check, part::gap, cas::gap_bytes);
        break;
    case part::gap:
        check_block_tail(check, bytes, at);
        check_block_head(check, bytes + cas::trailer_bytes, at + cas::trailer_bytes);
        break;
    case part::last_tail:
        check_block_tail(check, bytes, at);
        check.at = part::after_last;
        break;
    case part::after_last:
    case part::stopped:
        break;
    }
}

}  // namespace

void check_recording_bytes(recording_check& check, const std::uint8_t* data, std::size_t count) {
    if (check.need == 0 && check.at == part::leader)
        begin_part(check, part::leader, cas::leader_bytes);
    while (count > 0) {
        if (check.at == part::stopped)
            return;
        if (check.at == part::after_last) {
            add_problem(check.problems, check.offset,
                        "the recording goes on after block %u, number 0, the last: found %02X", check.blocks,
                        data[0]);
            check.at = part::stopped;
            return;
        }
        if (const std::size_t taken = take_full_blocks(check, data, count)) {
            data += taken;
            count -= taken;
            continue;
        }
        if (check.at == part::data && check.have == 0 && check.number != 0 &&
            check.need + static_cast<std::size_t>(cas::gap_bytes) <= count) {
            // The common case: a block's data and the gap after it lie in
            // this piece, and are looked at in one step, where they stand.
            const std::size_t length = check.need;
            check.sum = take_data(check, data, length);
            const std::int64_t gap_at = check.offset + static_cast<std::int64_t>(length);
            if (!gap_is_right(check, data + length, gap_at)) {
                check.offset = gap_at + cas::gap_bytes;
                check_block_tail(check, data + length, gap_at);
                check_block_head(check, data + length + cas::trailer_bytes, gap_at + cas::trailer_bytes);
            }
            data += length + cas::gap_bytes;
            count -= length + cas::gap_bytes;
            continue;
        }
        std::size_t take = check.need - check.have;
        if (take > count)
            take = count;
        const std::uint8_t* whole = nullptr;  // the complete part, where it is
        if (check.at == part::data) {
            check.sum = static_cast<std::uint8_t>(check.sum + take_data(check, data, take));
            whole = data;
        } else if (check.have == 0 && take == check.need) {
            whole = data;  // all in this piece: looked at where it stands
        } else {
            std::memcpy(check.staged + check.have, data, take);
            whole = check.staged;
        }
        check.have += take;
        check.offset += static_cast<std::int64_t>(take);
        data += take;
        count -= take;
        if (check.have == check.need)
            check_part(check, whole);
    }
}

void reset_recording_check(recording_check& check, std::int64_t size) {
    check.size = size;
    check.at = part::leader;
    check.offset = 0;
    check.part_offset = 0;
    check.need = 0;
    check.have = 0;
    check.name = 0;
    check.blocks = 0;
    check.number = 0;
    check.sum = 0;
    clear_problems(check.problems);
    reset_basic_check(check.program);
    check.wide_vectors = have_wide_vectors();
    check.memory_size = 0;
    check.keeps_program = true;
}

void finish_recording(recording_check& check, const std::uint8_t* program) {
    const std::int64_t end = check.offset;
    // A gap cut short may still hold the whole checksum and nulls.
    if (check.at == part::gap && check.have >= static_cast<std::size_t>(cas::trailer_bytes)) {
        check_block_tail(check, check.staged, check.part_offset);
        check.have -= static_cast<std::size_t>(cas::trailer_bytes);
        check.at = part::block_head;
    }
    switch (check.at) {
    case part::leader:
        check_leader(check, check.staged, check.have);
        add_problem(check.problems, end, "the recording ends inside its 260-byte leader");
        break;
    case part::block_head:
        if (check.have > 0 || check.blocks == 0)
            add_problem(check.problems, end, "block %u: the recording ends inside its sync and header",
                        check.blocks + 1);
        else if (check.number == 1)
            add_problem(check.problems, end, "the recording ends after block %u, number 1: block 0 is missing",
                        check.blocks);
        else
            add_problem(check.problems, end,
                        "the recording ends after block %u, number %u: blocks %u to 0 are missing", check.blocks,
                        check.number, check.number - 1u);
        break;
    case part::data:
        add_problem(check.problems, end, "block %u: the recording ends inside its data, %u of %u bytes",
                    check.blocks, static_cast<unsigned>(check.have), static_cast<unsigned>(check.need));
        break;
    case part::gap:
    case part::last_tail:
        add_problem(check.problems, end, "block %u: the recording ends inside its checksum and nulls",
                    check.blocks);
        break;
    case part::after_last:
    case part::stopped:
        break;
    }
    // The program is only looked at in a recording that is laid out right.
    if (check.problems.count == 0) {
        const std::int64_t size = check.memory_size;
        if (check.keeps_program || size <= basic::variable_bytes) {
            check_program_bytes(check.program, 0, check.memory, check.memory_size);
        } else {
            check_program_bytes(check.program, 0, check.memory, basic::variable_bytes);
            check_program_bytes(check.program, basic::variable_bytes, program, check.memory_size - basic::variable_bytes);
        }
        finish_program(check.program);
        add_problems_moved(check.problems, check.program.problems,
                           [size](std::int64_t index) { return offset_in_recording(index, size); });
    }
    check.at = part::stopped;
}
