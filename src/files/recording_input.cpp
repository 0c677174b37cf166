#include "recording_input.hpp"

input_result open_recording(const char* name, recording_input& input) {
    input.file = open_for_reading(name, input.identity, input.size);
    if (!input.file)
        return input_result::cannot_open;
    input.at_start = input.size >= 0;
    if (!input.at_start)
        input.size = measure_size(input.file);
    return input.size < 0 ? input_result::cannot_measure : input_result::done;
}

const char* read_failure_text() {
    return errno != 0 ? last_error_text() : "it ends before the size it was measured at";
}
