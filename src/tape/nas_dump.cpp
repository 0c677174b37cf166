#include "tape/nas_dump.hpp"

#include "tape/monitor_tape.hpp"

#include <cstring>

namespace {

constexpr std::uint16_t basic_address = 0x10D6;
constexpr std::size_t bytes_a_line = 8;
// A tape's leader is 256 nulls; a dump's lines end in two at most.
constexpr std::size_t null_run = 8;

bool is_line_end(std::uint8_t c) {
    return c == 0x0D || c == 0x0A || c == 0x1F;
}

// Bytes a screen takes as moves of the cursor, not as text: nulls,
// backspaces (NAS-SYS ends a line with two) and NASBUG's cursor left.
bool is_cursor_move(std::uint8_t c) {
    return c == 0x00 || c == 0x08 || c == 0x1D;
}

int hex_value(std::uint8_t c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// Reads `digits` hex digits at `at`; false where they are not.
bool read_hex(const std::uint8_t* text, std::size_t length, std::size_t at, int digits, unsigned& value) {
    if (at + static_cast<std::size_t>(digits) > length)
        return false;
    value = 0;
    for (int i = 0; i < digits; ++i) {
        const int digit = hex_value(text[at + static_cast<std::size_t>(i)]);
        if (digit < 0)
            return false;
        value = value * 16 + static_cast<unsigned>(digit);
    }
    return true;
}

}  // namespace

dump_line read_dump_line(const std::uint8_t* raw, std::size_t raw_length, bool first) {
    // The line less the cursor's moves and the spaces at its ends.
    std::uint8_t text[256];
    std::size_t length = 0;
    for (std::size_t i = 0; i < raw_length && length < sizeof text; ++i)
        if (!is_cursor_move(raw[i]))
            text[length++] = raw[i];
    dump_line line;
    if (length == sizeof text)
        return line;
    std::size_t at = 0;
    while (at < length && (text[at] == ' ' || text[at] == '\t'))
        ++at;
    while (length > at && (text[length - 1] == ' ' || text[length - 1] == '\t'))
        --length;
    if (at == length) {
        line.is = dump_line::kind::blank;
        return line;
    }
    if (length - at == 1 && text[at] == '.') {
        line.is = dump_line::kind::end;
        return line;
    }
    unsigned value = 0;
    bool data = read_hex(text, length, at, 4, value);
    line.address = static_cast<std::uint16_t>(value);
    at += 4;
    for (std::size_t i = 0; data && i < bytes_a_line; ++i) {
        data = at < length && text[at] == ' ';
        while (data && at < length && text[at] == ' ')
            ++at;
        data = data && read_hex(text, length, at, 2, value) && (at + 2 == length || text[at + 2] == ' ');
        line.bytes[i] = static_cast<std::uint8_t>(value);
        at += 2;
    }
    if (data) {
        // Then nothing, a check byte after one space, or the text column
        // after three.
        const std::size_t rest = length > at ? length - at : 0;
        if (rest == 3 && text[at] == ' ' && read_hex(text, length, at + 1, 2, value)) {
            line.has_check = true;
            line.check = static_cast<std::uint8_t>(value);
        } else {
            data = rest == 0 || (rest >= 3 && text[at] == ' ' && text[at + 1] == ' ');
        }
    }
    if (data) {
        line.is = dump_line::kind::data;
        return line;
    }
    // The command that made the dump may stand first: a letter, and more.
    std::size_t start = 0;
    while (start < length && (text[start] == ' ' || text[start] == '\t'))
        ++start;
    const std::uint8_t letter = text[start];
    line.is = first && ((letter >= 'A' && letter <= 'Z') || (letter >= 'a' && letter <= 'z'))
                  ? dump_line::kind::command
                  : dump_line::kind::other;
    return line;
}

bool looks_like_dump(const std::uint8_t* head, std::size_t count) {
    std::size_t nulls = 0;
    for (std::size_t i = 0; i < count; ++i) {
        if (head[i] == 0xFF)
            return false;
        nulls = head[i] == 0x00 ? nulls + 1 : 0;
        if (nulls >= null_run)
            return false;
    }
    // A dump line among the whole lines of the head (a command line before
    // it is no dump line either, and needs telling from others only where
    // the dump is read).
    for (std::size_t start = 0, i = 0; i < count; ++i) {
        if (!is_line_end(head[i]))
            continue;
        if (read_dump_line(head + start, i - start, false).is == dump_line::kind::data)
            return true;
        start = i + 1;
    }
    return false;
}

bool tape_from_dump(const std::uint8_t* text, std::size_t size, std::uint8_t name, dump_tape& tape) {
    tape = dump_tape{};
    tape.places.format = "line %.0f";
    // The memory of the save being read, and the lines it came from.
    std::vector<std::uint8_t> memory;
    std::vector<std::uint32_t> line_of;  // the line of each 8 bytes
    std::uint16_t address = 0, next = 0;
    std::uint32_t number = 0, passed = 0, first_passed = 0;
    struct bad_line {
        std::uint32_t number;
        std::uint16_t address;
        std::uint8_t check, sum;
    };
    std::vector<bad_line> bad;
    bool first = true;

    auto end_save = [&] {
        if (memory.empty())
            return;
        ++tape.saves;
        const bool basic = address == basic_address;
        // A dump tabulates whole lines; CSAVE records BASIC's memory up to
        // its end-of-program pointer, the word at 10D6. So is a BASIC save
        // here, where the pointer lies in the memory dumped.
        if (basic && memory.size() >= 2) {
            const std::size_t end = static_cast<std::size_t>(memory[0] | memory[1] << 8);
            if (end > basic_address && end - basic_address <= memory.size()) {
                memory.resize(end - basic_address);
                line_of.resize((memory.size() + bytes_a_line - 1) / bytes_a_line);
            }
        }
        put_save_start(tape.bytes, basic, name);
        std::vector<std::int64_t> data_at;
        put_save(tape.bytes, address, memory.data(), memory.size(),
                 [&](std::size_t offset, std::size_t) { data_at.push_back(static_cast<std::int64_t>(offset) + 10); });
        for (std::size_t i = 0; i < line_of.size(); ++i) {
            const std::int64_t offset = data_at[i * bytes_a_line / 256] + static_cast<std::int64_t>(i * bytes_a_line % 256);
            tape.places.places.push_back({offset, static_cast<double>(line_of[i])});
            for (const bad_line& b : bad)
                if (b.number == line_of[i])
                    add_problem(tape.notes, offset, "the check byte of the line at %04X is %02X, its bytes sum to %02X; "
                                                    "its bytes are kept as read", b.address, b.check, b.sum);
        }
        memory.clear();
        line_of.clear();
        bad.clear();
    };

    for (std::size_t start = 0, i = 0; i <= size; ++i) {
        if (i < size && !is_line_end(text[i]))
            continue;
        ++number;
        const dump_line line = read_dump_line(text + start, i - start, first);
        // CR LF ends one line.
        if (i + 1 < size && text[i] == 0x0D && text[i + 1] == 0x0A)
            ++i;
        start = i + 1;
        if (line.is != dump_line::kind::blank)
            first = false;
        // The end mark ends one dump, not the file: archives put dumps one
        // after the other, each with its own command line first.
        if (line.is == dump_line::kind::end) {
            first = true;
            continue;
        }
        if (line.is == dump_line::kind::other) {
            if (passed++ == 0)
                first_passed = number;
            continue;
        }
        if (line.is != dump_line::kind::data)
            continue;
        ++tape.lines;
        // A jump, or a save as large as memory, begins another save.
        if (memory.empty() || line.address != next || memory.size() >= 0x10000) {
            end_save();
            address = line.address;
        }
        if (line.has_check) {
            std::uint8_t sum = static_cast<std::uint8_t>((line.address & 0xFF) + (line.address >> 8));
            sum = static_cast<std::uint8_t>(sum + sum_of_bytes(line.bytes, bytes_a_line));
            if (sum != line.check)
                bad.push_back({number, line.address, line.check, sum});
        }
        memory.insert(memory.end(), line.bytes, line.bytes + bytes_a_line);
        line_of.push_back(number);
        next = static_cast<std::uint16_t>(line.address + bytes_a_line);
    }
    end_save();
    if (tape.lines == 0)
        return false;
    if (passed > 0)
        add_problem(tape.notes, 0, "%u line%s that %s passed over, the first line %u", passed,
                    passed == 1 ? "" : "s", passed == 1 ? "is not a dump line" : "are not dump lines", first_passed);
    format_text(tape.described, sizeof tape.described, "dump, %u line%s, %u save%s", tape.lines,
                tape.lines == 1 ? "" : "s", tape.saves, tape.saves == 1 ? "" : "s");
    return true;
}
