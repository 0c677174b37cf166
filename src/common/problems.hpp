// The problems found in a recording: the first few by offset, kept in a
// fixed space, and how many there were in all.
#pragma once

#include <cstddef>
#include <cstdint>

struct problem {
    std::int64_t offset = 0;  // in the recording
    char text[160] = {};      // what was expected and what was found
};

struct problem_list {
    static constexpr std::size_t kept = 10;
    problem first[kept];
    std::size_t size = 0;     // how many of `first` are in use
    std::int64_t count = 0;   // every problem found, kept or not
};

// Adds a problem at `offset`, formatted as printf formats. The list stays in
// order of offset, and holds the `kept` first ones.
#if defined(__MINGW32__)
__attribute__((format(gnu_printf, 3, 4)))
#elif defined(__GNUC__)
__attribute__((format(printf, 3, 4)))
#endif
void add_problem(problem_list& list, std::int64_t offset, const char* format, ...);

// Empties the list.
inline void clear_problems(problem_list& list) {
    list.size = 0;
    list.count = 0;
}

// Formats as snprintf does. (One formatting function in the program: each
// one imported costs a look-up at every start.)
#if defined(__MINGW32__)
__attribute__((format(gnu_printf, 3, 4)))
#elif defined(__GNUC__)
__attribute__((format(printf, 3, 4)))
#endif
int format_text(char* out, std::size_t room, const char* format, ...);

// Adds a problem already put into words.
void add_problem_text(problem_list& list, std::int64_t offset, const char* text);

// Adds every problem of `from` to `to`, each moved to the offset that
// `offset_of` gives for its own.
template <typename Map>
void add_problems_moved(problem_list& to, const problem_list& from, Map&& offset_of) {
    for (std::size_t i = 0; i < from.size; ++i)
        add_problem_text(to, offset_of(from.first[i].offset), from.first[i].text);
    to.count += from.count - static_cast<std::int64_t>(from.size);
}
