// libFuzzer: any bytes, as a recording, handed over in pieces whose sizes
// the input also chooses. The payload must be the offset rule's, whatever
// the pieces; the check and the scan must never read out of bounds, and
// must find the same problems, and the scan the same saves, however the
// recording is cut (the blocks of a save that follow in order are taken
// at once where the piece holds them, else searched for). Each BASIC save
// is listed. The sums and searches that take many bytes a step, and the
// listing that copies plain text sixteen bytes at a time, must agree with
// plain loops over the same bytes.
#include "basic/basic_listing.hpp"
#include "common/byte_scan.hpp"
#include "tape/cas_payload.hpp"
#include "tape/recording_check.hpp"
#include "tap/tap_writer.hpp"
#include "tape/tape_scan.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

bool is_payload(std::size_t offset) {
    return offset >= 305 && (offset < 526 || (offset - 526) % 277 >= 21);
}

bool same_problems(const problem_list& a, const problem_list& b) {
    if (a.count != b.count || a.size != b.size)
        return false;
    for (std::size_t i = 0; i < a.size; ++i)
        if (a.first[i].offset != b.first[i].offset || std::strcmp(a.first[i].text, b.first[i].text) != 0)
            return false;
    return true;
}

tap_writer writer;
recording_check whole;
recording_check pieces;
recording_check wide;
tape_scan scan;

// What the scan found: each save's number, address, size, kind, lines and
// memory, folded into one value.
std::uint64_t fold(std::uint64_t hash, std::uint64_t value) {
    return (hash ^ value) * 1099511628211ull;
}

std::uint64_t saw_save(std::uint64_t hash, const tape_save& save) {
    // The memory ends with the highest block held, as long as the copy kept
    // of it.
    std::uint32_t top = save.slots_used;
    while (top > 0 && save.slots[top - 1].is == save_slot::kind::missing)
        --top;
    if (top == 0 || save.size != (top - 1) * 256 + save.slots[top - 1].length)
        std::abort();
    // A save whose blocks all came in order, whose search for holes is
    // skipped, has none: every block good, all but the last full, no copy.
    for (std::uint32_t i = 0; save.in_order && i < save.slots_used; ++i) {
        const save_slot& slot = save.slots[i];
        if (slot.is != save_slot::kind::good || (i + 1 < save.slots_used && slot.length != 256) ||
            slot.replaced_offset >= 0 || slot.passed_offset >= 0)
            std::abort();
    }
    static std::FILE* const nowhere = std::fopen("/dev/null", "w");
    if (save.basic && nowhere != nullptr)
        list_program(nowhere, save.memory, save.size);
    hash = fold(hash, save.index);
    hash = fold(hash, save.address);
    hash = fold(hash, save.size);
    hash = fold(hash, save.whole);
    hash = fold(hash, save.lines);
    for (std::uint32_t i = 0; i < save.size; ++i)
        hash = fold(hash, save.memory[i]);
    // Where each block was found, for the problems told of the save: the
    // same whether a block was searched for or taken in order.
    for (std::uint32_t i = 0; i < save.slots_used; ++i) {
        hash = fold(hash, save.slots[i].block);
        hash = fold(hash, static_cast<std::uint64_t>(save.slots[i].data_offset));
    }
    return hash;
}

// Scans `cas` in pieces of `piece` bytes: what it found, and its problems.
std::uint64_t scanned(const std::uint8_t* cas, std::size_t size, std::size_t piece, problem_list& problems) {
    scan = tape_scan{};
    std::uint64_t hash = 14695981039346656037ull;
    for (std::size_t at = 0; at < size; at += piece) {
        const std::uint8_t* data = cas + at;
        std::size_t count = size - at < piece ? size - at : piece;
        while (count > 0) {
            const std::size_t used = scan_tape_bytes(scan, data, count);
            data += used;
            count -= used;
            if (scan.ready) {
                hash = saw_save(hash, scan.save);
                save_handled(scan);
            }
        }
    }
    while (scan_tape_end(scan)) {
        hash = saw_save(hash, scan.save);
        save_handled(scan);
    }
    problems = scan.problems;
    return hash;
}

problem_list scan_whole;
problem_list scan_pieces;
basic_check program_whole;
basic_check program_pieces;

// The ROM's walk, plainly: from 0x10FA, past each line's link and number
// to its 00, until a 0000 link. The lines walked; -1 where the memory ends
// first.
long rom_walk(const std::uint8_t* memory, std::size_t size) {
    long lines = 0;
    for (std::size_t at = 0x10FA - 0x10D6;; ++lines) {
        if (at + 2 > size)
            return -1;
        if (memory[at] == 0 && memory[at + 1] == 0)
            return lines;
        std::size_t end = at + 4;
        while (end < size && memory[end] != 0)
            ++end;
        if (end >= size)
            return -1;
        at = end + 1;
    }
}

// LIST's text of the memory, a byte at a time, as basic_listing.hpp
// describes it.
std::string plain_listing(const std::uint8_t* memory, std::size_t size) {
    static const char* const keywords[] = {
        "END",  "FOR",    "NEXT",   "DATA",   "INPUT",  "DIM",     "READ", "LET",   "GOTO", "RUN",   "IF",
        "RESTORE", "GOSUB", "RETURN", "REM",  "STOP",   "OUT",     "ON",   "NULL",  "WAIT", "DEF",   "POKE",
        "DOKE", "SCREEN", "LINES",  "CLS",    "WIDTH",  "MONITOR", "SET",  "RESET", "PRINT", "CONT", "LIST",
        "CLEAR", "CLOAD", "CSAVE",  "NEW",    "TAB(",   "TO",      "FN",   "SPC(",  "THEN", "NOT",   "STEP",
        "+",    "-",      "*",      "/",      "^",      "AND",     "OR",   ">",     "=",    "<",     "SGN",
        "INT",  "ABS",    "USR",    "FRE",    "INP",    "POS",     "SQR",  "RND",   "LOG",  "EXP",   "COS",
        "SIN",  "TAN",    "ATN",    "PEEK",   "DEEK",   "POINT",   "LEN",  "STR$",  "VAL",  "ASC",   "CHR$",
        "LEFT$", "RIGHT$", "MID$"};
    std::string out;
    for (std::size_t at = 0x10FA - 0x10D6;;) {
        if (at + 2 > size || (memory[at] | memory[at + 1]) == 0 || at + 4 >= size)
            return out;
        std::size_t end = at + 4;
        while (end < size && memory[end] != 0)
            ++end;
        if (end == size)
            return out;
        out += std::to_string(memory[at + 2] | memory[at + 3] << 8) + " ";
        for (std::size_t i = at + 4; i < end; ++i) {
            const std::uint8_t b = memory[i];
            char hex[5];
            std::snprintf(hex, sizeof hex, "\\x%02X", b);
            out += b >= 0x80 && b < 0xD0 ? keywords[b - 0x80]
                   : b == '\\'           ? "\\\\"
                   : b >= 0x20 && b < 0x7F ? std::string(1, static_cast<char>(b))
                                           : std::string(hex);
        }
        out += "\n";
        at = end + 1;
    }
}

std::string listing(const std::uint8_t* memory, std::size_t size) {
    char* text = nullptr;
    std::size_t length = 0;
    std::FILE* const out = open_memstream(&text, &length);
    if (out == nullptr)
        std::abort();
    list_program(out, memory, static_cast<std::uint32_t>(size));
    std::fclose(out);
    std::string listed(text, length);
    std::free(text);
    return listed;
}

// The sums, XORs and searches of `count` bytes against plain loops.
void compare_scans(const std::uint8_t* data, std::size_t count) {
    unsigned sum = 0;
    std::uint8_t folded = 0;
    std::size_t nulls = 0;
    std::size_t first = count;
    for (std::size_t i = 0; i < count; ++i) {
        sum += data[i];
        folded ^= data[i];
        if (data[i] == 0) {
            ++nulls;
            first = first < i ? first : i;
        }
    }
    if (sum_of(data, count) != static_cast<std::uint8_t>(sum) || xor_of(data, count) != folded ||
        nulls_in(data, count) != nulls || first_null(data, data + count) != data + first)
        std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* input, std::size_t size) {
    if (size < 1)
        return 0;
    // The first byte sets the size of the pieces; the rest is the recording.
    const std::size_t piece = input[0] + 1u;
    const std::uint8_t* cas = input + 1;
    const std::size_t cas_size = size - 1;
    // The block stays in the writer's buffer, where it can be read back.
    if (cas_size + 4 > tap_writer::buffer_bytes)
        return 0;

    writer = tap_writer{};
    begin_block(writer, 0);
    whole = recording_check{};
    pieces = recording_check{};
    check_recording_bytes(whole, cas, cas_size);
    for (std::size_t at = 0; at < cas_size; at += piece) {
        const std::size_t count = cas_size - at < piece ? cas_size - at : piece;
        check_recording_bytes(pieces, cas + at, count);
        put_payload(writer, static_cast<std::int64_t>(at), cas + at, count);
    }
    finish_recording(whole);
    finish_recording(pieces);
    if (!same_problems(whole.problems, pieces.problems) || whole.program.walk.lines != pieces.program.walk.lines)
        std::abort();
    // The full blocks summed 32 bytes a step find the same as by the plain sum.
    wide = recording_check{};
    wide.wide_vectors = have_wide_vectors();
    check_recording_bytes(wide, cas, cas_size);
    finish_recording(wide);
    if (!same_problems(whole.problems, wide.problems) || whole.program.walk.lines != wide.program.walk.lines)
        std::abort();

    // The bytes as BASIC's memory from 0x10D6: the same lines and problems
    // however they are cut.
    program_whole = basic_check{};
    program_pieces = basic_check{};
    check_program_bytes(program_whole, 0, cas, cas_size);
    for (std::size_t at = 0; at < cas_size; at += piece)
        check_program_bytes(program_pieces, static_cast<std::int64_t>(at), cas + at,
                            cas_size - at < piece ? cas_size - at : piece);
    finish_program(program_whole);
    finish_program(program_pieces);
    if (!same_problems(program_whole.problems, program_pieces.problems) ||
        program_whole.walk.lines != program_pieces.walk.lines)
        std::abort();
    const long walked = rom_walk(cas, cas_size);
    const bool ended = program_whole.walk.at == basic_check::stage::chain_ended;
    if (cas_size > 0x10FA - 0x10D6 && (ended != (walked >= 0) || (ended && walked != program_whole.walk.lines)))
        std::abort();

    // The memory listed as a plain loop lists it; the scans of spans that
    // start and end anywhere within a vector, and of full blocks.
    if (listing(cas, cas_size) != plain_listing(cas, cas_size))
        std::abort();
    for (std::size_t at = 0; at < cas_size; at += piece) {
        const std::size_t skip = at % 17;
        if (skip < cas_size - at)
            compare_scans(cas + at + skip, (cas_size - at - skip) < piece ? cas_size - at - skip : piece);
        if (cas_size - at >= 256)
            compare_scans(cas + at, 256);
    }

    if (scanned(cas, cas_size, cas_size, scan_whole) != scanned(cas, cas_size, piece, scan_pieces) ||
        !same_problems(scan_whole, scan_pieces))
        std::abort();

    std::size_t written = 3;  // past the length and the flag
    for (std::size_t i = 0; i < cas_size; ++i)
        if (is_payload(i) && writer.buffer[written++] != cas[i])
            std::abort();
    if (written != writer.buffered || static_cast<std::int64_t>(written - 3) != payload_length(static_cast<std::int64_t>(cas_size)))
        std::abort();
    // The checksum, folded as the runs were copied, is the XOR of the flag
    // and the program written.
    std::uint8_t folded = 0;
    for (std::size_t i = 2; i < written; ++i)
        folded ^= writer.buffer[i];
    if (checksum_of(writer) != folded)
        std::abort();
    return 0;
}
