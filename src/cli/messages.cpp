#include "messages.hpp"

#include "recording_input.hpp"

#include <cerrno>
#include <cstddef>
#include <cstring>

const char* shown_name(const char* name) {
    static char shown[2][4096];
    static int turn = 0;
    turn ^= 1;
    char* const out = shown[turn];
    std::size_t i = 0;
    for (; name[i] != '\0' && i + 1 < sizeof shown[0]; ++i) {
        const unsigned char c = static_cast<unsigned char>(name[i]);
        out[i] = c < 0x20 || c == 0x7F ? '?' : static_cast<char>(c);
    }
    out[i] = '\0';
    return out;
}

void print_problems(std::FILE* to, const char* prefix, const char* name, const problem_list& problems) {
    if (problems.count == 0)
        return;
    const char* const shown = shown_name(name);
    for (std::size_t i = 0; i < problems.size; ++i)
        std::fprintf(to, "%s%s: %s: %s\n", prefix, shown, shown_offset(problems.first[i].offset),
                     problems.first[i].text);
    const std::int64_t more = problems.count - static_cast<std::int64_t>(problems.size);
    if (more > 0)
        std::fprintf(to, "%s%s: %lld more problem%s\n", prefix, shown, static_cast<long long>(more),
                     more == 1 ? "" : "s");
}

namespace {
std::FILE* messages = nullptr;
}

std::FILE* message_stream() {
    return messages != nullptr ? messages : stdout;
}

void messages_to_standard_error() {
    messages = stderr;
}

int status_of_printing(int status) {
    if (std::fflush(stdout) == 0 && std::ferror(stdout) == 0)
        return status;
    std::fprintf(stderr, "cas-to-tap: standard output: %s\n", errno != 0 ? std::strerror(errno) : "a write failed");
    return exit_failure;
}
