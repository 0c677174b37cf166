#include "cli/block_labels.hpp"

#include "cli/messages.hpp"
#include "common/problems.hpp"
#include "files/output_file.hpp"
#include "source/recording_input.hpp"

#include <algorithm>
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

void labels_of(const decoded_tape& tape, std::vector<char>& text) {
    text.clear();
    if (tape.rate <= 0 || tape.baud <= 0)
        return;
    // NAS-SYS sends a byte in ten bits, back to back; other writers add a
    // second stop bit or a gap, so a byte's time is measured where the
    // block was heard: from its header to the start of the last byte heard.
    const double ten_bits = 10.0 / (tape.baud * tape.speed);
    for (const heard_block& block : tape.blocks) {
        const double header = static_cast<double>(block.at) / tape.rate;
        const double last = static_cast<double>(block.end) / tape.rate;
        const int after_header = 4 + block.have + (block.checksum_read ? 1 : 0);
        const double heard = (last - header) / after_header;
        // A stride that no writer uses is a copy that slipped: ten bits.
        const double byte = heard >= 0.95 * ten_bits && heard <= 2 * ten_bits ? heard : ten_bits;
        const double start = header - 5 * byte;
        // To the end of the data checksum's stop bits.
        const double end = header + (5.0 + block.length + 1.0) * byte;
        char verdict[128];
        verdict_of(block, verdict, sizeof verdict);
        char line[200];
        const int length = format_text(line, sizeof line, "%.6f\t%.6f\tblock %u %04X %s\n", start > 0 ? start : 0.0,
                                       end, block.number, block.address, verdict);
        text.insert(text.end(), line, line + std::min<std::size_t>(static_cast<std::size_t>(length), sizeof line - 1));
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

namespace {

// A label track is text of a few lines a block: what an existing file may
// hold, to be read whole and told as one.
constexpr std::size_t most_label_bytes = std::size_t{1} << 20;

// Whether the regular file `output` leads to holds a label track, or
// nothing.
bool holds_labels(const output_file& output) {
    file_identity identity;
    std::int64_t size = 0;
    os_file file = open_for_reading(output.target.text, identity, size);
    if (!file || size < 0 || size > static_cast<std::int64_t>(most_label_bytes))
        return false;
    std::vector<char> text(static_cast<std::size_t>(size));
    std::int64_t have = 0;
    while (have < size) {
        const std::int64_t got = read_some(file, &text[static_cast<std::size_t>(have)],
                                           static_cast<std::size_t>(size - have));
        if (got <= 0)
            return false;
        have += got;
    }
    return looks_like_labels(text.data(), text.size());
}

bool refuse(std::FILE* out, const char* message, const char* path, const char* why) {
    std::fputs(message, out);
    std::fflush(out);
    std::fprintf(stderr, "cas-to-tap: %s: %s\n", shown_name(path).text, why);
    return false;
}

}  // namespace

bool write_labels(const char* recording, const char* path, const recording_input& input, bool force,
                  std::FILE* messages) {
    if (input.heard.rate <= 0) {
        std::fprintf(stderr, "cas-to-tap: %s: not a sound: no label track written\n", shown_name(recording).text);
        return true;
    }
    std::vector<char> text;
    labels_of(input.heard, text);
    output_file output;
    const output_result inspected = inspect_output(output, path, input.identity);
    if (inspected == output_result::same_file)
        return refuse(messages, "Can't write label file\n", path, "it is the recording itself");
    if (inspected != output_result::done)
        return refuse(messages, "Can't write label file\n", path, output.refusal != nullptr ? output.refusal : last_error_text());
    if (!force && output.status.kind == path_kind::regular && !holds_labels(output))
        return refuse(messages, "Can't write label file\n", path,
                      "it holds something other than a label track (tab-separated start, end and text): not "
                      "replaced");
    if (open_output(output, path, input.identity) != output_result::done)
        return refuse(messages, "Can't write label file\n", path, output.refusal != nullptr ? output.refusal : last_error_text());
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const bool written = output.regular_in_place ? write_in_place(output, bytes, text.size())
                                                 : write_all(output.file, bytes, text.size());
    if (!written) {
        const char* const why = last_error_text();
        discard_output(output);
        return refuse(messages, "Can't write label file\n", path, why);
    }
    if (commit_output(output, input.identity) != output_result::done)
        return refuse(messages, "Can't write label file\n", path, last_error_text());
    return true;
}

bool write_labels_beside(const char* recording, const char* labels, const recording_input& input, bool force,
                         std::FILE* messages) {
    if (std::strcmp(recording, "-") == 0) {
        std::fprintf(stderr, "cas-to-tap: -: standard input has no name to name its labels by: none written\n");
        return true;
    }
    // The stem: the recording's name without its extension.
    std::size_t base = 0, length = std::strlen(recording);
    for (std::size_t i = 0; i < length; ++i)
        if (is_path_separator(recording[i]))
            base = i + 1;
    std::size_t stem = length;
    for (std::size_t i = length; i > base + 1; --i)
        if (recording[i - 1] == '.') {
            stem = i - 1;
            break;
        }
    const char* own = labels;
    for (const char* c = labels; *c != '\0'; ++c)
        if (is_path_separator(*c))
            own = c + 1;
    std::vector<char> path(recording, recording + stem);
    path.push_back('.');
    path.insert(path.end(), own, own + std::strlen(own) + 1);
    return write_labels(recording, path.data(), input, force, messages);
}
