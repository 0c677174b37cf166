// Where memory runs out, the run ends at once, and says so: "out of
// memory" on standard error, the temporary output (remove_on_ending_signal)
// removed, status 1. Allocation is the standard library's; only its
// new-handler is the program's.
#pragma once

// Sets the handler, once, at the start of the run.
void end_run_when_memory_runs_out();
