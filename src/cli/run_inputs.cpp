#include "cli/run_inputs.hpp"

bool is_run_input(run_inputs& inputs, const file_identity& identity) {
    if (!inputs.known) {
        for (int i = 0; i < inputs.count; ++i) {
            file_identity input;
            bool missing = false;
            if (identity_of(inputs.names[i], input, missing))
                add_seen(inputs.files, hash_of(&input, sizeof input), i);
        }
        inputs.known = true;
    }
    const std::int32_t first = first_seen(inputs.files, hash_of(&identity, sizeof identity));
    if (first < 0)
        return false;
    // The recording noted under that hash, looked at again; only where two
    // files share a hash are the others.
    file_identity input;
    bool missing = false;
    if (identity_of(inputs.names[first], input, missing) && input == identity)
        return true;
    for (int i = 0; i < inputs.count; ++i)
        if (identity_of(inputs.names[i], input, missing) && input == identity)
            return true;
    return false;
}
