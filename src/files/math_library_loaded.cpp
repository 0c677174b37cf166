#include "files/math_library.hpp"

#include "files/file_io.hpp"
#include "files/threads.hpp"

#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <gnu/lib-names.h>

namespace {

// Loaded once for the whole process: a merge's decoders set up on threads
// of their own. Once loaded, the library stays, as the calls do.
once_only loading;
math_calls loaded;
bool ready = false;
void* library = nullptr;

template <typename Call>
bool find_call(Call& call, const char* name) {
    call = reinterpret_cast<Call>(dlsym(library, name));
    return call != nullptr;
}

void load() {
    library = dlopen(LIBM_SO, RTLD_NOW | RTLD_LOCAL);
    ready = library != nullptr && find_call(loaded.exp, "exp") && find_call(loaded.sin, "sin") &&
            find_call(loaded.cos, "cos") && find_call(loaded.lround, "lround");
}

}  // namespace

bool load_math_library(const char*& why) {
    run_once(loading, load);
    if (!ready)
        why = "the math library (" LIBM_SO ") cannot be loaded to decode it";
    return ready;
}

const math_calls& math_library() {
    const char* why = "";
    if (!load_math_library(why)) {
        remove_marked_output();
        std::fflush(stdout);
        std::fprintf(stderr, "cas-to-tap: %s\n", why);
        std::_Exit(1);
    }
    return loaded;
}
