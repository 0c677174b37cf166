// The few calls of the C math library that the sound decoder's setup makes
// (a filter's coefficients, a tone's turn per sample, a peak's fall).
// glibc keeps them in a library of its own, libm, which the dynamic loader
// would map, relocate and search at every start of a program linked with
// it, for runs that never decode a sound as well: there the library is
// loaded the first time a decoder asks for it (math_library_loaded.cpp).
// Elsewhere the calls are the C library's own (math_library_linked.cpp).
// The build chooses which one (CMakeLists.txt).
#pragma once

struct math_calls {
    double (*exp)(double) = nullptr;
    double (*sin)(double) = nullptr;
    double (*cos)(double) = nullptr;
    long (*lround)(double) = nullptr;
};

// Makes the calls ready, once on whatever thread; false, with `why`, where
// the library cannot be loaded.
bool load_math_library(const char*& why);

// The calls, made ready first where no one has yet. A part of the C
// library fails to load only where memory or descriptors run out: where it
// does here, the run ends as it does where memory runs out.
const math_calls& math_library();
