#include "cli/run_inputs.hpp"

namespace {

// A hash of the file an identity names: its base where it has one, else
// the node itself, so that two identities that are the same file (a block
// device and the file behind it) hash alike. A few steps, not a byte loop:
// each of a batch's names is noted.
std::uint64_t hash_of_file(const file_identity& identity) {
    const bool based = has_base(identity);
    std::uint64_t hash = (based ? identity.base_device : identity.device) * 0x9E3779B97F4A7C15ull;
    hash ^= based ? identity.base_number : identity.number;
    hash ^= hash >> 29;
    hash *= 0xBF58476D1CE4E5B9ull;
    hash ^= hash >> 32;
    return hash != 0 ? hash : 1;  // 0 marks a free slot
}

}  // namespace

void note_run_input(run_inputs& inputs, int index, const file_identity& identity) {
    add_seen(inputs.files, hash_of_file(identity), index);
}

bool is_run_input(run_inputs& inputs, const file_identity& identity) {
    if (!inputs.known) {
        for (int i = 0; i < inputs.count; ++i) {
            file_identity input;
            bool missing = false;
            if (identity_of(inputs.names[i], input, missing))
                add_seen(inputs.files, hash_of_file(input), i);
        }
        inputs.known = true;
    }
    const std::int32_t first = first_seen(inputs.files, hash_of_file(identity));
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
