/*
 * Turns a dump's text into tape bytes that are then read by blocks. A regular file is first read
 * whole into the buffer where a stream's bytes already lie, so both take the same path from there.
 * The tape's description, notes and places move into the input with its bytes.
 */
#include "source/dump_input.hpp"

#include "source/regular_file.hpp"
#include "tape/nas_dump.hpp"

#include <utility>

namespace {

// The name a BASIC save from a dump is given: the first letter or digit of
// the file's name, as CSAVE "NAME" records its first character.
std::uint8_t save_name_of(const char* path) {
    const char* base = path;
    for (const char* c = path; *c != '\0'; ++c)
        if (is_path_separator(*c))
            base = c + 1;
    // Lower case is raised and other characters are skipped: "tapes/_game1.nas" gives G. A name
    // with no letter or digit, such as "-" for standard input, gives A.
    for (const char* c = base; *c != '\0'; ++c) {
        const char letter = *c;
        if (letter >= 'a' && letter <= 'z')
            return static_cast<std::uint8_t>(letter - 'a' + 'A');
        if ((letter >= 'A' && letter <= 'Z') || (letter >= '0' && letter <= '9'))
            return static_cast<std::uint8_t>(letter);
    }
    return 'A';
}

}  // namespace

input_result read_dump(const char* name, recording_input& input) {
    // Set before anything can fail, so a refused dump also reports this layout.
    input.layout = tape_layout::by_blocks;
    if (input.held == nullptr) {
        if (input.size > most_stream_bytes) {
            input.why = "it is a dump, which is read whole, and it holds more than 64 MiB";
            return input_result::too_large;
        }
        input.stream.reset(new std::uint8_t[static_cast<std::size_t>(input.size)]);
        const input_result read = read_whole_file(input, input.stream.get());
        if (read != input_result::done)
            return read;
    }
    dump_tape tape;
    tape_from_dump(input.stream.get(), static_cast<std::size_t>(input.size), save_name_of(name), tape);
    // The text is released only now, since tape_from_dump reads from it.
    input.stream.reset();
    hold_made_bytes(input, std::move(tape.bytes));
    format_text(input.described, sizeof input.described, "%s", tape.described);
    if (tape.notes.count > 0)
        input.noted = std::make_unique<problem_list>(tape.notes);
    input.places = std::move(tape.places);
    input.offsets = offset_unit::source_places;
    return input_result::done;
}
