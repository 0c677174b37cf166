/*
 * Turns file names into the fixed-size name of a tape header. A single conversion enters at
 * header_name_for, which picks the source, cuts it with header_stem and pads it with
 * fill_header_name. For a batch, every stem must go through add_stem before dropped_bytes is
 * asked, since a later stem can shorten the answer.
 */
#include "cli/header_name.hpp"

#include "files/file_io.hpp"

#include <cstring>

const char* header_stem(const char* path, std::size_t& length) {
    const char* base = path;
    const char* end = nullptr;  // the last extension's dot
    for (const char* at = path; *at != '\0'; ++at) {
        if (is_path_separator(*at)) {
            base = at + 1;
            // Forgets a dot in a folder's name: dir/a.b/c gives c.
            end = nullptr;
        } else if (*at == '.') {
            end = at;
        }
    }
    if (end == nullptr || end == base)
        end = base + std::strlen(base);
    length = static_cast<std::size_t>(end - base);
    return base;
}

void add_stem(shared_start& start, const char* stem, std::size_t length) {
    if (start.stems == 0) {
        start.first.assign(stem, stem + length);
        start.common = length;
        start.shortest = length;
    } else {
        std::size_t same = 0;
        // common never exceeds the length of first, so the index stays in range.
        while (same < start.common && same < length && start.first[same] == stem[same])
            ++same;
        // Can only shrink: a_b_c, a_b_d, a_x give 5, 4, 2.
        start.common = same;
        if (length < start.shortest)
            start.shortest = length;
    }
    ++start.stems;
}

std::size_t dropped_bytes(const shared_start& start) {
    if (start.stems < 2)
        return 0;
    // Up to and with the last separator that leaves every stem something.
    for (std::size_t cut = start.common; cut > 0; --cut) {
        const char c = start.first[cut - 1];
        // With nhp- and nhp-x, cut 4 equals shortest, so nothing is dropped.
        if ((c == '-' || c == '_' || c == '.' || c == ' ') && cut < start.shortest)
            return cut;
    }
    return 0;
}

void fill_header_name(const char* text, std::size_t length, char (&name)[header_name_bytes]) {
    for (std::size_t i = 0; i < header_name_bytes; ++i) {
        // The length is tested before the read, so text needs no terminator.
        const unsigned char c = i < length ? static_cast<unsigned char>(text[i]) : ' ';
        name[i] = c >= 0x20 && c < 0x7F ? static_cast<char>(c) : '?';
    }
}

void header_name_for(const char* given, const char* input, const char* output, char (&name)[header_name_bytes]) {
    if (given != nullptr) {
        fill_header_name(given, std::strlen(given), name);
        return;
    }
    const char* const named = std::strcmp(input, "-") != 0 ? input : std::strcmp(output, "-") != 0 ? output : "";
    std::size_t length = 0;
    const char* const stem = header_stem(named, length);
    fill_header_name(stem, length, name);
}
