#include "cli/list_mode.hpp"

#include "basic/basic_listing.hpp"
#include "cli/messages.hpp"
#include "source/open_recording.hpp"
#include "source/scan_recording.hpp"
#include "tape/tape_scan.hpp"

#include "common/problems.hpp"

#include <cstdio>

namespace {


// Lists the ready save where it is BASIC; names it where it is not.
// True where a program was listed.
bool list_save(const char* name, const tape_save& save, bool several) {
    // Memory wraps from FFFF to 0000, as the Z80's addresses do.
    const std::uint32_t last = (save.address + save.size - 1) & 0xFFFF;
    if (!save.basic) {
        std::fprintf(stderr, "cas-to-tap: %s: save %u: machine code, %04X-%04X, not listed\n", shown_name(name).text,
                     save.index, save.address, last);
        return false;
    }
    if (several) {
        char named[8] = "";
        if (save.named && save.name >= 0x20 && save.name < 0x7F)
            format_text(named, sizeof named, " '%c',", save.name);
        std::fprintf(stdout, "# save %u:%s %04X-%04X\n", save.index, named, save.address, last);
    }
    const listing_result listed = list_program(stdout, save.memory, save.size);
    if (!listed.complete)
        std::fprintf(stderr,
                     "cas-to-tap: %s: save %u: the saved memory ends at %04X before the end link 0000: listed to "
                     "the last whole line, %u line%s\n",
                     shown_name(name).text, save.index, last + 1, listed.lines, listed.lines == 1 ? "" : "s");
    return true;
}

}  // namespace

int list_recording(const char* name) {
    // The listing is the data on standard output: every message goes to
    // standard error.
    recording_input input;
    const input_result opened = open_recording(name, input);
    if (opened != input_result::done) {
        std::fputs(input_message(opened), stderr);
        std::fprintf(stderr, "cas-to-tap: %s: %s\n", shown_name(name).text, input_reason(opened, input));
        return exit_failure;
    }
    tape_scan& scan = shared_scan();
    bool listed = false;
    const scan_result scanned = scan_recording(input, scan, [&](const tape_scan& found) {
        listed = list_save(name, found.save, found.saves > 1 || found.more) || listed;
        return true;
    });
    if (scanned == scan_result::cannot_read) {
        std::fprintf(stderr, "Can't read input file\n");
        std::fprintf(stderr, "cas-to-tap: %s: %s\n", shown_name(name).text, read_failure_text(input));
        return exit_failure;
    }
    print_problems(stderr, "cas-to-tap: ", name, source_notes(input), input);
    print_problems(stderr, "cas-to-tap: ", name, scan.problems, input);
    if (!listed)
        std::fprintf(stderr, "%s: no BASIC program found\n", shown_name(name).text);
    return listed ? exit_success : exit_failure;
}

int list_recordings(char* names[], int count) {
    // Standard output carried every listing, and closed well: else the
    // run fails, with the reason.
    if (count == 1)
        return status_of_product(list_recording(names[0]));
    // Of several, each listing after its name, as head(1) heads files.
    int status = exit_success;
    for (int i = 0; i < count; ++i) {
        std::fprintf(stdout, "%s==> %s <==\n", i == 0 ? "" : "\n", shown_name(names[i]).text);
        if (list_recording(names[i]) != exit_success)
            status = exit_failure;
        // A reader that has gone takes no more listings.
        if (std::ferror(stdout) != 0)
            return status_of_product(exit_failure);
    }
    return status_of_product(status);
}
