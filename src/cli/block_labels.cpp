#include "cli/block_labels.hpp"

#include "common/problems.hpp"

#include <cstring>

namespace {

// What became of a block, in a few words.
void verdict_of(const heard_block& block, char* out, std::size_t room) {
    if (block.good)
        format_text(out, room, "good");
    else if (block.untrusted)
        format_text(out, room, "refused: its checksums hold, but the decoder's passes do not bear its bytes out");
    else if (block.have < block.length)
        format_text(out, room, "bad: cut short, %u of %u bytes heard", block.have, block.length);
    else if (!block.checksum_read)
        format_text(out, room, "bad: cut short, no data checksum heard");
    else
        format_text(out, room, "bad: data sum");
}

}  // namespace

void labels_of(const decoded_tape& tape, std::string& text) {
    text.clear();
    if (tape.rate <= 0 || tape.baud <= 0)
        return;
    // A byte takes ten bits: NAS-SYS sends them back to back, one stop bit.
    const double byte = 10.0 / (tape.baud * tape.speed);
    for (const heard_block& block : tape.blocks) {
        const double header = static_cast<double>(block.at) / tape.rate;
        const double start = header - 5 * byte;
        const double end = header + (5.0 + block.length + 1.0) * byte;
        char verdict[128];
        verdict_of(block, verdict, sizeof verdict);
        char line[200];
        format_text(line, sizeof line, "%.6f\t%.6f\tblock %u %04X %s\n", start > 0 ? start : 0.0, end, block.number,
                    block.address, verdict);
        text += line;
    }
}

bool looks_like_labels(const char* text, std::size_t count) {
    for (std::size_t at = 0; at < count;) {
        const char* line = text + at;
        const char* end = static_cast<const char*>(std::memchr(line, '\n', count - at));
        const std::size_t length = end != nullptr ? static_cast<std::size_t>(end - line) : count - at;
        at += length + 1;
        // Audacity writes a label's frequencies on a line of their own
        // after it, begun by a backslash.
        if (length == 0 || line[0] == '\\')
            continue;
        // Two numbers, each ended by a tab, or the line's end after the
        // second.
        std::size_t i = 0;
        for (int field = 0; field < 2; ++field) {
            const std::size_t from = i;
            while (i < length && (line[i] == '-' || line[i] == '.' || line[i] == '+' || line[i] == 'e' ||
                                  (line[i] >= '0' && line[i] <= '9')))
                ++i;
            const bool ended = i < length ? line[i] == '\t' || (field == 1 && line[i] == '\r') : field == 1;
            if (i == from || !ended)
                return false;
            ++i;
        }
    }
    return true;
}
