#include "cli/merge_mode.hpp"

#include "cli/block_labels.hpp"
#include "cli/messages.hpp"
#include "common/problems.hpp"
#include "files/output_file.hpp"
#include "files/threads.hpp"
#include "source/open_recording.hpp"
#include "source/recording_merge.hpp"
#include "tape/tape_reader.hpp"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

namespace {

struct merged_recording {
    const char* name = nullptr;
    std::vector<char> shown;  // for the report, control characters as `?`
    recording_input input;
    input_result opened = input_result::done;
    bool read = true;
    std::vector<recorded_block> blocks;  // each place in it a tape offset
};

// Whether the source found something wrong inside `block`: a dump's line
// whose check byte fails lies in it, or may, past the problems kept.
bool noted_inside(const problem_list& notes, const tape_block& block) {
    const std::int64_t end = block.data_offset + block.length;
    for (std::size_t i = 0; i < notes.size; ++i)
        if (notes.first[i].offset >= block.offset && notes.first[i].offset < end)
            return true;
    return notes.count > static_cast<std::int64_t>(notes.size) && notes.size > 0 &&
           end > notes.first[notes.size - 1].offset;
}

void take_block(merged_recording& recording, const tape_block& block, std::size_t& heard) {
    recorded_block copy;
    copy.address = static_cast<std::uint16_t>(block.address);
    copy.length = static_cast<std::uint16_t>(block.length);
    copy.number = block.number;
    // A dump's block has sums made from its memory: they hold whatever its
    // lines held, so a line whose own check failed takes its trust.
    copy.trusted = block.good && !noted_inside(source_notes(recording.input), block);
    copy.named = block.named;
    copy.name = block.name;
    copy.at = static_cast<double>(block.offset);
    if (block.have > 0)
        std::memcpy(copy.data, block.bytes, block.have);
    // A sound's tape holds the blocks heard, one for one and in order: how
    // surely the decoder trusted each is told beside them.
    const std::vector<heard_block>& heard_blocks = recording.input.heard.blocks;
    if (heard < heard_blocks.size() && heard_blocks[heard].number == block.number &&
        heard_blocks[heard].address == block.address)
        copy.weak = heard_blocks[heard].weak;
    ++heard;
    recording.blocks.push_back(copy);
}

// Opens (and so decodes) one recording and reads its blocks, as the
// monitor's R reads a tape. Each recording is its own: this runs on a
// thread of its own.
void read_blocks(merged_recording& recording) {
    recording.opened = open_recording(recording.name, recording.input);
    if (recording.opened != input_result::done)
        return;
    auto reader = std::make_unique<tape_reader>();
    std::size_t heard = 0;
    recording.read = read_recording(recording.input, [&](const std::uint8_t* data, std::size_t count) {
        while (count > 0) {
            const std::size_t used = take_tape_bytes(*reader, data, count);
            data += used;
            count -= used;
            if (reader->ready) {
                take_block(recording, reader->block, heard);
                reader->ready = false;
            }
        }
        return true;
    });
    finish_tape(*reader);
    if (reader->ready)
        take_block(recording, reader->block, heard);
}

// The recordings still to be read, shared by the threads that read them.
struct read_queue {
    std::vector<std::unique_ptr<merged_recording>>& recordings;
    std::atomic<std::size_t> next{0};
};

void read_queued(void* context) {
    read_queue& queue = *static_cast<read_queue*>(context);
    for (std::size_t i = queue.next++; i < queue.recordings.size(); i = queue.next++)
        read_blocks(*queue.recordings[i]);
}

// Each recording on a thread, as many at once as there are cores.
void read_all(std::vector<std::unique_ptr<merged_recording>>& recordings) {
    const std::size_t workers = std::min(recordings.size(), processor_count());
    read_queue queue{recordings};
    run_on_threads(workers, read_queued, &queue);
}

int fail(std::FILE* out, const char* message, const char* file, const char* why) {
    std::fputs(message, out);
    std::fflush(out);
    if (file != nullptr)
        std::fprintf(stderr, "cas-to-tap: %s: %s\n", shown_name(file).text, why);
    return exit_failure;
}

shown_place place_in(const merged_recording& recording, double offset) {
    return shown_offset(recording.input, static_cast<std::int64_t>(offset));
}

void print_key(const block_key& key) {
    std::fprintf(stderr, "cas-to-tap: block %u %04X", key.number, key.address);
}

// The report: each recording's part, then what no recording gave.
void report(const std::vector<std::unique_ptr<merged_recording>>& recordings, const tape_merge& merge) {
    for (std::size_t r = 0; r < recordings.size(); ++r)
        std::fprintf(stderr, "cas-to-tap: %s: %u block%s, %u of them given by no other recording\n",
                     recordings[r]->shown.data(), merge.tally[r].gave, merge.tally[r].gave == 1 ? "" : "s",
                     merge.tally[r].alone);
    for (const disputed_block& block : merge.disputed) {
        print_key(block.key);
        std::fputs(": left out: trusted copies of it differ:", stderr);
        for (std::size_t v = 0; v < block.versions.size(); ++v) {
            std::fputs(v == 0 ? " one in " : "; another in ", stderr);
            for (std::size_t i = 0; i < block.versions[v].size(); ++i)
                std::fprintf(stderr, "%s%s", i == 0 ? "" : ", ", recordings[block.versions[v][i]]->shown.data());
        }
        std::fputs("\n", stderr);
    }
    for (const lost_block& block : merge.lost) {
        print_key(block.key);
        if (block.bad.empty()) {
            std::fputs(": heard in no recording\n", stderr);
            continue;
        }
        std::fputs(": no recording gave it whole: heard bad in", stderr);
        for (std::size_t i = 0; i < block.bad.size(); ++i) {
            const merged_recording& recording = *recordings[block.bad[i].recording];
            std::fprintf(stderr, "%s %s at %s", i == 0 ? "" : ",", recording.shown.data(),
                         place_in(recording, block.bad[i].at).text);
        }
        std::fputs("\n", stderr);
    }
}

// Whether the output is where none of the recordings is; where it cannot
// be told, it is not. One of the program's descriptors is told by the file
// it leads to.
bool apart_from_inputs(const char* output_name, const output_file& output,
                       const std::vector<std::unique_ptr<merged_recording>>& recordings) {
    int fd = -1;
    file_identity written;
    const bool descriptor = descriptor_named(output_name, fd);
    if (descriptor && !identity_of(output.file, written))
        return false;
    for (const auto& recording : recordings) {
        if (descriptor ? written == recording->input.identity
                       : compare_with_input(output_name, recording->input.identity) != output_result::done)
            return false;
    }
    return true;
}

}  // namespace

int merge_into_cas(char* names[], int count, const char* output_name, bool force, const char* labels) {
    int fd = -1;
    std::FILE* const messages = message_stream(descriptor_named(output_name, fd) && fd == 1);
    // The output is settled first: a slip (`--decode *.wav`, whose last
    // name is a capture) is told before any sound is decoded.
    if (is_folder(output_name))
        return fail(messages, "Can't open output file\n", output_name, "it is a folder: the last name is the CAS to write");
    for (int i = 0; i < count; ++i) {
        file_identity identity;
        bool missing = false;
        if (std::strcmp(names[i], "-") != 0 && identity_of(names[i], identity, missing) &&
            compare_with_input(output_name, identity) == output_result::same_file)
            return fail(messages, "Input and output are the same file\n", output_name, "it is one of the recordings");
    }
    output_file output;
    const output_result inspected = inspect_output(output, output_name, file_identity{});
    if (inspected != output_result::done)
        return fail(messages, "Can't open output file\n", output_name,
                    output.refusal != nullptr ? output.refusal : last_error_text());
    if (!force && output.status.kind == path_kind::regular && may_replace(output) != replacing::done)
        return fail(messages, "Output file is not empty: not replaced (-f replaces it)\n", output_name,
                    "it holds other bytes than TAP blocks");

    std::vector<std::unique_ptr<merged_recording>> recordings;
    for (int i = 0; i < count; ++i) {
        recordings.push_back(std::make_unique<merged_recording>());
        recordings.back()->name = names[i];
        const shown_text shown = shown_name(names[i]);
        recordings.back()->shown.assign(shown.text, shown.text + std::strlen(shown.text) + 1);
    }
    read_all(recordings);
    for (const auto& recording : recordings) {
        if (recording->opened != input_result::done)
            return fail(messages, input_message(recording->opened), recording->name,
                        input_reason(recording->opened, recording->input));
        if (!recording->read)
            return fail(messages, "Can't read input file\n", recording->name, read_failure_text(recording->input));
    }
    // Each recording as it was opened (standard input's file, a link's
    // target) is no output either.
    if (!apart_from_inputs(output_name, output, recordings))
        return fail(messages, "Input and output are the same file\n", output_name, "it is one of the recordings");

    std::vector<std::vector<recorded_block>> blocks;
    for (auto& recording : recordings)
        blocks.push_back(std::move(recording->blocks));
    tape_merge merge;
    merge_recordings(blocks, merge);
    if (!merge.apart.empty()) {
        for (const tapes_apart& pair : merge.apart)
            std::fprintf(stderr,
                         "cas-to-tap: %s and %s are not recordings of one tape: %u of the %u blocks both hold whole "
                         "differ\n",
                         recordings[pair.first]->shown.data(), recordings[pair.second]->shown.data(), pair.differ,
                         pair.shared);
        return fail(messages, "Recordings of different tapes: nothing written\n", nullptr, nullptr);
    }
    if (merge.blocks.empty())
        return fail(messages, "No block heard whole in any recording: nothing written\n", nullptr, nullptr);

    std::vector<std::uint8_t> tape;
    lay_out_merge(merge, tape);
    if (open_output(output, output_name, recordings[0]->input.identity) != output_result::done)
        return fail(messages, "Can't open output file\n", output_name,
                    output.refusal != nullptr ? output.refusal : last_error_text());
    const bool written = output.regular_in_place ? write_in_place(output, tape.data(), tape.size())
                                                 : write_all(output.file, tape.data(), tape.size());
    if (!written) {
        const char* const why = last_error_text();
        discard_output(output);
        return fail(messages, "Can't write output file\n", output_name, why);
    }
    // And still none, now that it is written: a recording may have been
    // moved there since.
    if (!apart_from_inputs(output_name, output, recordings)) {
        discard_output(output);
        return fail(messages, "Input and output are the same file\n", output_name, "it is one of the recordings");
    }
    if (commit_output(output, recordings[0]->input.identity) != output_result::done)
        return fail(messages, "Can't write output file\n", output_name, last_error_text());
    report(recordings, merge);
    std::fprintf(stderr, "cas-to-tap: %s: %zu block%s from %d recordings\n", shown_name(output_name).text,
                 merge.blocks.size(), merge.blocks.size() == 1 ? "" : "s", count);

    int status = exit_success;
    if (labels != nullptr)
        for (const auto& recording : recordings)
            if (!write_labels_beside(recording->name, labels, recording->input, force, messages))
                status = exit_failure;
    return status;
}
