#include "tape/tape_reader.hpp"

#include "common/byte_scan.hpp"
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

using state = tape_reader::state;

namespace {

constexpr std::uint8_t sync_byte = 0xFF;
constexpr std::size_t sync_run = 4;      // FF FF FF FF
constexpr std::size_t header_bytes = 5;  // address, length, number, checksum
constexpr std::size_t candidate_bytes = sync_run + header_bytes;
constexpr std::uint8_t prefix_byte = 0xD3;
constexpr std::uint32_t prefix_run = 3;  // D3 D3 D3, then the name

bool header_holds(const std::uint8_t* header) {
    return static_cast<std::uint8_t>(header[0] + header[1] + header[2] + header[3]) == header[4];
}

void begin_block(tape_reader& reader, const std::uint8_t* header, std::int64_t header_offset) {
    tape_block& block = reader.block;
    block.offset = header_offset;
    block.data_offset = header_offset + static_cast<std::int64_t>(header_bytes);
    block.address = static_cast<std::uint32_t>(header[0] | header[1] << 8);
    block.length = header[2] == 0 ? static_cast<std::uint32_t>(block_data_most) : header[2];
    block.number = header[3];
    block.have = 0;
    block.checksum_read = false;
    block.good = false;
    block.named = reader.named;
    block.name = reader.name;
    reader.named = false;
    reader.prefix_run = 0;
    reader.held_count = 0;
    block.index = ++reader.blocks;
    reader.at = state::data;
}

void end_block(tape_reader& reader) {
    tape_block& block = reader.block;
    block.bytes = block.data;
    block.sum = sum_of(block.data, block.have);
    block.good = block.checksum_read && block.have == block.length && block.checksum == block.sum;
    reader.at = state::search;
    reader.ready = true;
}

// Notes CSAVE's prefix and name as the byte `b` goes by.
void note_prefix(tape_reader& reader, std::uint8_t b) {
    if (b == prefix_byte) {
        ++reader.prefix_run;
        return;
    }
    if (reader.prefix_run >= prefix_run) {
        reader.named = true;
        reader.name = b;
    }
    reader.prefix_run = 0;
}

// Adds one byte to the bytes that may begin a block; true where they now do.
bool hold(tape_reader& reader, std::uint8_t b) {
    std::uint8_t* held = reader.held;
    std::size_t& n = reader.held_count;
    if (n < sync_run) {
        if (b == sync_byte)
            held[n++] = b;
        else
            n = 0;
        return false;
    }
    held[n++] = b;
    if (n < candidate_bytes)
        return false;
    if (header_holds(held + sync_run))
        return true;
    // Not a block: it may still begin one byte on, or later.
    std::size_t drop = 1;
    for (; drop < n; ++drop) {
        std::size_t ones = 0;
        while (ones < sync_run && drop + ones < n && held[drop + ones] == sync_byte)
            ++ones;
        if (ones == sync_run || drop + ones == n)
            break;
    }
    n -= drop;
    // At most eight bytes, moved down in order: a loop costs less than a
    // call.
    for (std::size_t i = 0; i < n; ++i)
        held[i] = held[i + drop];
    return false;
}

// The common gap between blocks: the last block's 10 nulls, the next one's
// 00 FF FF FF FF and a header that holds. Recognised at once.
constexpr std::size_t usual_gap = usual_gap_bytes;
static_assert(usual_gap == 10 + 1 + candidate_bytes, "the nulls, the sync and a header");

// A block whose data and checksum lie wholly in the piece, from `at`, is
// read where it stands. Returns the bytes it took, or 0.
std::size_t take_whole_block(tape_reader& reader, const std::uint8_t* data, std::size_t count) {
    tape_block& block = reader.block;
    if (count < block.length + 1)
        return 0;
    block.bytes = data;
    block.have = block.length;
    block.sum = sum_of(data, block.length);
    block.checksum = data[block.length];
    block.checksum_read = true;
    block.good = block.checksum == block.sum;
    reader.offset += static_cast<std::int64_t>(block.length) + 1;
    reader.at = state::search;
    reader.ready = true;
    return block.length + 1;
}

// The first byte at or after `i` that can begin something: an FF (a
// block's sync) or a D3 (CSAVE's prefix). Where nothing is pending, every
// other byte is passed over: sixteen at a time where the processor
// compares vectors, else eight at a time (a byte is FF or D3 where it
// XORs to zero with it; the lowest such byte flagged is a true one).
std::size_t next_candidate(const std::uint8_t* data, std::size_t i, std::size_t count) {
#if defined(__SSE2__)
    const __m128i sync = _mm_set1_epi8(static_cast<char>(sync_byte));
    const __m128i prefix = _mm_set1_epi8(static_cast<char>(prefix_byte));
    for (; i + 16 <= count; i += 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i));
        const int found =
            _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(bytes, sync), _mm_cmpeq_epi8(bytes, prefix)));
        if (found != 0)
            return i + static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(found)));
    }
#else
    constexpr std::uint64_t ones = 0x0101010101010101ull;
    constexpr std::uint64_t highs = 0x8080808080808080ull;
    for (; i + 8 <= count; i += 8) {
        std::uint64_t word;
        std::memcpy(&word, data + i, sizeof word);
        const std::uint64_t sync = word ^ (ones * sync_byte);
        const std::uint64_t prefix = word ^ (ones * prefix_byte);
        if ((((sync - ones) & ~sync) | ((prefix - ones) & ~prefix)) & highs)
            break;
    }
#endif
    while (i < count && data[i] != sync_byte && data[i] != prefix_byte)
        ++i;
    return i;
}

std::size_t search(tape_reader& reader, const std::uint8_t* data, std::size_t count) {
    std::size_t i = 0;
    if (reader.held_count == 0 && reader.prefix_run == 0 && count >= usual_gap) {
        // 11 nulls and four FF: two loads, the first all nulls, the second
        // 00 00 00 FF FF FF FF as its last seven (any byte order).
        std::uint64_t first;
        std::uint64_t second;
        std::memcpy(&first, data, sizeof first);
        std::memcpy(&second, data + 7, sizeof second);
        static const std::uint8_t second_bytes[8] = {0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF};
        std::uint64_t expected_second;
        std::memcpy(&expected_second, second_bytes, sizeof expected_second);
        constexpr std::size_t gap_start = 15;
        if (first == 0 && second == expected_second && header_holds(data + gap_start)) {
            const std::uint8_t* const header = data + gap_start;
            const std::size_t length = header[2] == 0 ? block_data_most : header[2];
            if (count - usual_gap > length) {
                // The whole block in the piece, the most common case: taken
                // in one step, each field set once.
                tape_block& block = reader.block;
                const std::uint8_t* const bytes = data + usual_gap;
                block.offset = reader.offset + static_cast<std::int64_t>(gap_start);
                block.data_offset = reader.offset + static_cast<std::int64_t>(usual_gap);
                block.address = static_cast<std::uint32_t>(header[0] | header[1] << 8);
                block.length = static_cast<std::uint32_t>(length);
                block.number = header[3];
                block.have = static_cast<std::uint32_t>(length);
                block.named = reader.named;
                block.name = reader.name;
                block.index = ++reader.blocks;
                block.bytes = bytes;
                block.sum = sum_of(bytes, length);
                block.checksum = bytes[length];
                block.checksum_read = true;
                block.good = block.checksum == block.sum;
                reader.named = false;
                reader.offset += static_cast<std::int64_t>(usual_gap + length + 1);
                reader.ready = true;
                return usual_gap + length + 1;
            }
            reader.offset += static_cast<std::int64_t>(usual_gap);
            begin_block(reader, data + gap_start, reader.offset - static_cast<std::int64_t>(header_bytes));
            return usual_gap + take_whole_block(reader, data + usual_gap, count - usual_gap);
        }
    }
    while (i < count) {
        // Outside a candidate, what cannot begin one is passed over at once.
        if (reader.held_count == 0 && reader.prefix_run == 0) {
            i = next_candidate(data, i, count);
            if (i == count)
                break;
        }
        const std::uint8_t b = data[i++];
        note_prefix(reader, b);
        if (hold(reader, b)) {
            const std::int64_t header_offset =
                reader.offset + static_cast<std::int64_t>(i) - static_cast<std::int64_t>(header_bytes);
            reader.offset += static_cast<std::int64_t>(i);
            begin_block(reader, reader.held + sync_run, header_offset);
            return i + take_whole_block(reader, data + i, count - i);
        }
    }
    reader.offset += static_cast<std::int64_t>(i);
    return i;
}

}  // namespace

std::size_t take_tape_bytes(tape_reader& reader, const std::uint8_t* data, std::size_t count) {
    if (reader.ready || count == 0)
        return 0;
    switch (reader.at) {
    case state::search:
        return search(reader, data, count);
    case state::data: {
        tape_block& block = reader.block;
        std::size_t take = block.length - block.have;
        if (take > count)
            take = count;
        std::memcpy(block.data + block.have, data, take);
        block.have += static_cast<std::uint32_t>(take);
        reader.offset += static_cast<std::int64_t>(take);
        if (block.have == block.length)
            reader.at = state::checksum;
        return take;
    }
    case state::checksum:
        reader.block.checksum = data[0];
        reader.block.checksum_read = true;
        reader.offset += 1;
        end_block(reader);
        return 1;
    }
    return 0;
}

void finish_tape(tape_reader& reader) {
    if (!reader.ready && reader.at != state::search)
        end_block(reader);
}
