// Converting one recording into one TAP file, as the single form and the
// batch (-d) both do:
//
// - By offsets (the default): the program bytes picked out by their
//   offsets as CSAVE lays a recording out, checked in the same pass, with
//   a warning for each problem found and the TAP written all the same.
// - By scanning (--scan): the monitor's blocks found wherever they lie,
//   one data block per save, and nothing written where no block is good.
//
// Either way the output is replaced only once it is complete
// (output_file.hpp). A failure prints one fixed message on standard
// output, after `prefix` where one is given.
#pragma once

#include <cstdio>

struct run_inputs;
struct output_run;

struct conversion {
    const char* input_name = nullptr;
    const char* output_name = nullptr;
    bool scan = false;
    bool header = false;
    const char* header_name = nullptr;  // the headers' name, or nullptr: made from the file names
    bool force = false;
    const char* prefix = nullptr;  // before each failure message: "NAME: " in a batch
    run_inputs* inputs = nullptr;  // a batch's recordings, none of which the output may be
    long* only_by_scan = nullptr;  // counts a recording that a scan, not the offsets, reads right
    output_run* outputs = nullptr; // what a batch learns once for all its outputs, or nullptr
    std::FILE* messages = stdout;  // where the failure messages go; standard error where the TAP
                                   // goes to standard output, as the conversion finds
};

enum class conversion_result { converted, converted_with_warnings, failed };

conversion_result convert_recording(const conversion& job);
