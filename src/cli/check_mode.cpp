#include "cli/check_mode.hpp"

#include "cli/block_labels.hpp"
#include "cli/messages.hpp"
#include "tape/recording_check.hpp"
#include "common/problems.hpp"
#include "source/open_recording.hpp"
#include "cli/scan_summary.hpp"
#include "tape/tape_scan.hpp"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>

namespace {

// What a check found of a recording: each kind is counted apart, by its
// cause, for the summary.
enum class verdict { intact, problems, no_recording, not_opened, unreadable, not_decoded };
constexpr int verdicts = 6;
// Where the label tracks go (--labels), and whether one of them could not
// be written.
struct label_job {
    const char* path = nullptr;  // none asked for
    bool several = false;        // beside each recording, named by it
    bool failed = false;
};
// One check of its recordings, owned by the run and passed down.
struct check_run {
    bool quiet = false;
    label_job labels;
    // Of the recordings checked by offsets, those a scan reads right.
    long only_by_scan = 0;
    recording_check check;  // of the recording being checked, made new for each
};

// Opens and measures recording `name`; false, with the message printed
// and `failed` set to why, where it cannot be. Where it opens, its label
// track is written if the run asks for one.
bool open_checked(const char* name, recording_input& input, verdict& failed, check_run& run) {
    label_job& labels = run.labels;
    const input_result opened = open_recording(name, input);
    failed = opened == input_result::cannot_open   ? verdict::not_opened
             : opened == input_result::cannot_read ? verdict::unreadable
             : opened == input_result::cannot_decode ? verdict::not_decoded
                                                     : verdict::no_recording;
    if (opened == input_result::cannot_open) {
        std::fprintf(stdout, "%s: Can't open input file: %s\n", shown_name(name).text, input.why);
        return false;
    }
    if (opened != input_result::done) {
        const char* const message = input_message(opened);
        std::fprintf(stdout, "%s: %.*s\n", shown_name(name).text, static_cast<int>(std::strlen(message) - 1), message);
        std::fflush(stdout);
        std::fprintf(stderr, "cas-to-tap: %s: %s\n", shown_name(name).text, input_reason(opened, input));
        return false;
    }
    if (labels.path != nullptr && !(labels.several ? write_labels_beside(name, labels.path, input, false, stdout)
                                                   : write_labels(name, labels.path, input, false, stdout)))
        labels.failed = true;
    // What the bytes were made from, where the source says.
    if (input.described[0] != '\0' && !run.quiet)
        std::fprintf(stdout, "%s: %s\n", shown_name(name).text, input.described);
    return true;
}

void cannot_read(const char* name, const recording_input& input) {
    std::fprintf(stdout, "%s: Can't read input file: it reads shorter than its %lld bytes or fails\n",
                 shown_name(name).text, static_cast<long long>(input.size));
}

verdict check_scanned(const char* name, recording_input& input, const check_run& run);

// Checks one recording by offsets and prints what it found. A source read
// only by its blocks is checked as a scan reads it.
verdict check_one(const char* name, check_run& run) {
    recording_input input;
    verdict failed = verdict::no_recording;
    if (!open_checked(name, input, failed, run))
        return failed;
    if (input.layout == tape_layout::by_blocks)
        return check_scanned(name, input, run);
    recording_check& check = run.check;
    reset_recording_check(check, input.size);
    const bool read = read_recording(input, [&check](const std::uint8_t* data, std::size_t count) {
        check_recording_bytes(check, data, count);
        return !check_is_over(check);
    });
    if (!read) {
        cannot_read(name, input);
        return verdict::unreadable;
    }
    finish_recording(check);
    if (check.problems.count > 0) {
        char hint[layout_hint_bytes];
        std::uint32_t saves = 0;
        layout_hint(input, hint, &saves);
        if (hint[0] != '\0') {
            std::fprintf(stdout, "%s: %s\n", shown_name(name).text, hint);
            ++run.only_by_scan;
        }
        print_problems(stdout, "", name, check.problems, input);
        return saves == 0 ? verdict::no_recording : verdict::problems;
    }
    if (run.quiet)
        return verdict::intact;
    // The name byte, and the letter it is where it is one.
    const unsigned char n = check.name;
    char shown[] = " 'N'";
    shown[2] = static_cast<char>(n);
    if (n < 0x20 || n >= 0x7F)
        shown[0] = '\0';
    std::fprintf(stdout, "%s: intact, name %02X%s, %u block%s, %04X-%04X, %u line%s\n", shown_name(name).text, n, shown,
                 check.blocks, check.blocks == 1 ? "" : "s", basic::load_address, check.program.walk.address - 1,
                 check.program.walk.lines, check.program.walk.lines == 1 ? "" : "s");
    return verdict::intact;
}

// Checks one recording by scanning for its blocks: intact where every save
// is whole.
verdict check_one_by_scan(const char* name, check_run& run) {
    recording_input input;
    verdict failed = verdict::no_recording;
    return open_checked(name, input, failed, run) ? check_scanned(name, input, run) : failed;
}

verdict check_scanned(const char* name, recording_input& input, const check_run& run) {
    scan_summary summary;
    if (!summarise_recording(input, summary)) {
        cannot_read(name, input);
        return verdict::unreadable;
    }
    if (summary.saves == 0) {
        std::fprintf(stdout, "%s: no good block found: the file holds no recorded program\n", shown_name(name).text);
        return verdict::no_recording;
    }
    const bool noted = source_notes(input).count > 0;
    print_problems(stdout, "", name, source_notes(input), input);
    if (!summary.all_whole) {
        print_problems(stdout, "", name, last_scan_problems(), input);
        return verdict::problems;
    }
    if (noted)
        return verdict::problems;
    if (!run.quiet)
        std::fprintf(stdout, "%s: intact, %u save%s: %s\n", shown_name(name).text, summary.saves,
                     summary.saves == 1 ? "" : "s", summary.described);
    return verdict::intact;
}

}  // namespace

int check_recordings(char* names[], int count, bool scan, bool quiet_run, const char* labels_to) {
    // Held apart from the stack: a recording check holds a whole memory.
    const auto run = std::make_unique<check_run>();
    run->quiet = quiet_run;
    run->labels.path = labels_to;
    run->labels.several = count > 1;
    long counted[verdicts] = {};
    for (int i = 0; i < count; ++i) {
        ++counted[static_cast<int>(scan ? check_one_by_scan(names[i], *run) : check_one(names[i], *run))];
        // Each recording's lines are out before the next is opened; where
        // they cannot be, the run ends.
        if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0)
            return status_of_product(exit_failure);
    }
    if (count > 1) {
        std::fprintf(stderr, "cas-to-tap: %d recordings: %ld intact, %ld with problems, %ld holding no recording",
                     count, counted[0], counted[1], counted[2]);
        // The kinds that hold no verdict on a recording, where there are any.
        static const char* const not_checked[] = {"not opened", "unreadable", "not decoded"};
        for (int kind = 0; kind < 3; ++kind)
            if (counted[3 + kind] > 0)
                std::fprintf(stderr, ", %ld %s", counted[3 + kind], not_checked[kind]);
        if (!scan)
            std::fprintf(stderr, "; %ld read right only by --scan", run->only_by_scan);
        std::fwrite("\n", 1, 1, stderr);
    }
    return status_of_product(counted[0] == count && !run->labels.failed ? exit_success : exit_failure);
}
