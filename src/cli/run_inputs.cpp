#include "run_inputs.hpp"

bool is_run_input(run_inputs& inputs, const file_identity& identity) {
    if (!inputs.known) {
        for (int i = 0; i < inputs.count; ++i) {
            file_identity input;
            bool missing = false;
            if (identity_of(inputs.names[i], input, missing))
                add_seen(inputs.files, hash_of(&input, sizeof input));
        }
        inputs.known = true;
    }
    if (!maybe_seen(inputs.files, hash_of(&identity, sizeof identity)))
        return false;
    for (int i = 0; i < inputs.count; ++i) {
        file_identity input;
        bool missing = false;
        if (identity_of(inputs.names[i], input, missing) && input == identity)
            return true;
    }
    return false;
}
