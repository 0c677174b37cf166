/*
 * Serves the calls from a constant table, so loading cannot fail.
 */
#include "files/math_library.hpp"

#include <cmath>

namespace {

// Filled by position: exp, sin and cos share a type, so a swap would still compile.
const math_calls linked{
    [](double x) { return std::exp(x); },
    [](double x) { return std::sin(x); },
    [](double x) { return std::cos(x); },
    [](double x) { return std::lround(x); },
};

}  // namespace

bool load_math_library(const char*&) {
    return true;
}

const math_calls& math_library() {
    return linked;
}
