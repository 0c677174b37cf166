/*
 * Makes names fit to show, prints a recording's problems under such a name, and settles the exit
 * status by whether standard output took what was printed. The status functions hand back the
 * status they are given unless output was lost, which turns it into a failure. status_of_product
 * runs status_of_printing first and then closes stdout, so nothing may be printed there after it.
 */
#include "cli/messages.hpp"

#include "files/file_io.hpp"
#include "source/recording_input.hpp"

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>

shown_text shown_name(const char* name) {
    shown_text shown;
    char* const out = shown.text;
    std::size_t o = 0;
    const auto* in = reinterpret_cast<const unsigned char*>(name);
    // One turn writes at most four bytes, so this bound leaves room for them and the NUL; a longer
    // name is cut between characters, not inside one.
    while (*in != '\0' && o + 5 < sizeof shown.text) {
        const unsigned char c = *in;
        if (c < 0x80) {
            // C0 controls and DEL as `?`.
            out[o++] = c < 0x20 || c == 0x7F ? '?' : static_cast<char>(c);
            ++in;
            continue;
        }
        // A UTF-8 sequence: its length by its lead byte, its code point by
        // all of them. Bytes that are not one, and the C1 controls
        // (U+0080 to U+009F, which terminals act on), show as `?`.
        const int length = c >= 0xF0 && c < 0xF5 ? 4 : c >= 0xE0 && c < 0xF0 ? 3 : c >= 0xC2 && c < 0xE0 ? 2 : 0;
        std::uint32_t point = length == 4 ? c & 0x07u : length == 3 ? c & 0x0Fu : c & 0x1Fu;
        int have = length > 0 ? 1 : 0;
        // The terminating NUL is no continuation byte, so a sequence cut short by the end of the
        // name stops here and is not read past.
        while (have > 0 && have < length && (in[have] & 0xC0) == 0x80) {
            point = point << 6 | (in[have] & 0x3Fu);
            ++have;
        }
        // Overlong forms and surrogates are refused: E0 80 AF would give 2F, below 0x800.
        const bool valid = length > 0 && have == length && !(length == 3 && (point < 0x800 || (point >= 0xD800 && point < 0xE000))) &&
                           !(length == 4 && (point < 0x10000 || point > 0x10FFFF));
        // Only the lead byte is consumed, so what follows is judged afresh: E2 41 shows as `?A`.
        if (!valid) {
            out[o++] = '?';
            ++in;
            continue;
        }
        // C2 9B gives 9B, a C1 control: one `?` stands for both bytes.
        if (point < 0xA0) {
            out[o++] = '?';
        } else {
            for (int i = 0; i < length; ++i)
                out[o++] = static_cast<char>(in[i]);
        }
        in += length;
    }
    out[o] = '\0';
    return shown;
}

void print_problems(std::FILE* to, const char* prefix, const char* name, const problem_list& problems,
                    const recording_input& input) {
    if (problems.count == 0)
        return;
    const shown_text shown = shown_name(name);
    for (std::size_t i = 0; i < problems.size; ++i)
        std::fprintf(to, "%s%s: %s: %s\n", prefix, shown.text, shown_offset(input, problems.first[i].offset).text,
                     problems.first[i].text);
    // The count can exceed the problems kept, and the rest are told only as a number.
    const std::int64_t more = problems.count - static_cast<std::int64_t>(problems.size);
    if (more > 0)
        std::fprintf(to, "%s%s: %lld more problem%s\n", prefix, shown.text, static_cast<long long>(more),
                     more == 1 ? "" : "s");
}

int status_of_printing(int status) {
    // The flush brings out failures still waiting in the buffer; the error flag keeps those of
    // earlier writes.
    if (std::fflush(stdout) == 0 && std::ferror(stdout) == 0)
        return status;
    std::fprintf(stderr, "cas-to-tap: standard output: %s\n", errno != 0 ? std::strerror(errno) : "a write failed");
    return exit_failure;
}

int status_of_product(int status) {
    int fd = -1;
    if (descriptor_named("-", fd) && fd < 0) {
        std::fputs("cas-to-tap: standard output: it is closed, and what was to be printed there is lost\n", stderr);
        return exit_failure;
    }
    status = status_of_printing(status);
    // Cleared so that a reason told below comes from the close, not from an earlier call.
    errno = 0;
    if (std::fclose(stdout) != 0) {
        std::fprintf(stderr, "cas-to-tap: standard output: %s\n", errno != 0 ? std::strerror(errno) : "closing it failed");
        return exit_failure;
    }
    return status;
}
