/*
 * Keeps the problems with the lowest offsets, sorted, in fixed space. Both ways of adding build a
 * whole problem on the stack, with its text cut to fit, and hand it to insert, which finds its
 * place and counts it.
 */
#include "common/problems.hpp"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

void insert(problem_list& list, const problem& found) {
    ++list.count;
    std::size_t at = list.size;
    // Strictly greater, so a problem at an offset already listed goes after those found before it.
    while (at > 0 && list.first[at - 1].offset > found.offset)
        --at;
    if (at == problem_list::kept)
        return;
    if (list.size < problem_list::kept)
        ++list.size;
    // From the end down, so nothing is overwritten before it has moved. In a full list the last
    // one drops out.
    for (std::size_t i = list.size - 1; i > at; --i)
        list.first[i] = list.first[i - 1];
    list.first[at] = found;
}

}  // namespace

void add_problem(problem_list& list, std::int64_t offset, const char* format, ...) {
    problem found;
    found.offset = offset;
    std::va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(found.text, sizeof found.text, format, arguments);
    va_end(arguments);
    insert(list, found);
}

int format_text(char* out, std::size_t room, const char* format, ...) {
    std::va_list arguments;
    va_start(arguments, format);
    const int wrote = std::vsnprintf(out, room, format, arguments);
    va_end(arguments);
    return wrote;
}

void add_problem_text(problem_list& list, std::int64_t offset, const char* text) {
    problem found;
    found.offset = offset;
    std::size_t length = std::strlen(text);
    if (length >= sizeof found.text)
        length = sizeof found.text - 1;
    std::memcpy(found.text, text, length);
    found.text[length] = '\0';
    insert(list, found);
}
