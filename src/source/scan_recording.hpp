// A recording read through the scan: each save handed to the caller as it
// is found, the last ones once the recording has ended.
#pragma once

#include "source/recording_input.hpp"
#include "tape/tape_scan.hpp"

enum class scan_result { done, cannot_read, stopped };

// Scans the whole recording with `scan` (made new first), calling
// `handle(scan)` for each finished save; `handle` returns false to stop.
template <typename Handle>
scan_result scan_recording(recording_input& input, tape_scan& scan, Handle&& handle) {
    reset_scan(scan);
    bool stopped = false;
    const bool read = read_recording(input, [&](const std::uint8_t* data, std::size_t count) {
        while (count > 0 && !stopped) {
            const std::size_t used = scan_tape_bytes(scan, data, count);
            data += used;
            count -= used;
            if (scan.ready) {
                stopped = !handle(scan);
                save_handled(scan);
            }
        }
        return !stopped;
    });
    if (stopped)
        return scan_result::stopped;
    if (!read)
        return scan_result::cannot_read;
    while (scan_tape_end(scan)) {
        stopped = !handle(scan);
        save_handled(scan);
        if (stopped)
            return scan_result::stopped;
    }
    return scan_result::done;
}
