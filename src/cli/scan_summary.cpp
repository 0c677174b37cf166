/*
 * Turns the saves a scan finds into one line of text. Each save the scan reports goes through
 * add_to_summary, which counts it and appends its description to a fixed buffer; layout_hint then
 * wraps that text in advice, but only when the whole scan was good. The scans run in one shared
 * tape_scan, whose problem list stays readable afterwards.
 */
#include "cli/scan_summary.hpp"

#include "source/scan_recording.hpp"
#include "tape/tape_scan.hpp"

#include "common/problems.hpp"

#include <cstdio>

namespace {


// The range's end is inclusive and wraps: a save at FF00 of 0x200 bytes reads FF00-00FF.
void describe(char* out, std::size_t room, const tape_save& save) {
    char name[8] = "";
    if (save.named && save.name >= 0x20 && save.name < 0x7F)
        format_text(name, sizeof name, " '%c'", save.name);
    // Memory wraps from FFFF to 0000, as the Z80's addresses do.
    const std::uint32_t last = (save.address + save.size - 1) & 0xFFFF;
    if (save.basic)
        format_text(out, room, "BASIC%s %04X-%04X, %u block%s, %u line%s", name, save.address, last,
                      save.slots_used, save.slots_used == 1 ? "" : "s", save.lines, save.lines == 1 ? "" : "s");
    else
        format_text(out, room, "code%s %04X-%04X, %u block%s", name, save.address, last, save.slots_used,
                      save.slots_used == 1 ? "" : "s");
}

}  // namespace

void add_to_summary(scan_summary& summary, const tape_save& save) {
    // Counted before the text is built, since the separator below depends on this save being
    // included.
    ++summary.saves;
    summary.all_whole = summary.all_whole && save.whole;
    if (summary.first_offset < 0)
        summary.first_offset = save.offset;
    char text[160];
    describe(text, sizeof text, save);
    const int wrote = format_text(summary.described + summary.described_length,
                                    sizeof summary.described - summary.described_length, "%s%s",
                                    summary.saves > 1 ? "; " : "", text);
    // The length moves on only if the total stays under 500: at 480, a piece of 30 is cut off
    // again at 480.
    if (wrote > 0 && summary.described_length + static_cast<std::size_t>(wrote) < sizeof summary.described - 12)
        summary.described_length += static_cast<std::size_t>(wrote);
    else
        summary.described[summary.described_length] = '\0';  // the rest are counted, not named
}

bool summarise_recording(recording_input& input, scan_summary& summary) {
    tape_scan& scan = shared_scan();
    const scan_result scanned = scan_recording(input, scan, [&](const tape_scan& found) {
        add_to_summary(summary, found.save);
        return true;
    });
    // Saves added before the failure stay in the summary, so a caller must heed the false.
    if (scanned == scan_result::cannot_read)
        return false;
    // A problem anywhere in the scan counts, even if each save is whole.
    summary.all_whole = summary.all_whole && scan.problems.count == 0;
    return true;
}

// Refers to the shared scan's own list, so a later scan may change it.
const problem_list& last_scan_problems() {
    return shared_scan().problems;
}

void layout_hint(recording_input& input, char (&hint)[layout_hint_bytes], std::uint32_t* saves) {
    hint[0] = '\0';
    scan_summary summary;
    const bool read = summarise_recording(input, summary);
    if (saves != nullptr)
        *saves = read ? summary.saves : 0;
    // all_whole starts true, so a scan without saves needs its own test.
    if (!read || summary.saves == 0 || !summary.all_whole)
        return;
    // The blocks begin at their sync, 00 and four FF, ahead of the header.
    const std::int64_t from = summary.first_offset > 5 ? summary.first_offset - 5 : 0;
    format_text(hint, sizeof hint,
                  "not laid out as CSAVE writes it, but holds %u whole save%s, blocks from offset %lld: %s; "
                  "--scan converts %s",
                  summary.saves, summary.saves == 1 ? "" : "s", static_cast<long long>(from), summary.described,
                  summary.saves == 1 ? "it" : "them");
}
