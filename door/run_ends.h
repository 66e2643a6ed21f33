// The two ends a send or the status line's clock check can meet: the
// caller's carrier lost, the caller's time used up.  The output and the
// status line sit below the exits (which say their farewells through the
// output), so they end the run through these procedures; door_open points
// them at the exits (install_door_exits in exits.h).
#pragma once

using RunEnd = void (*)();

// The exits the two ends run; a null one ends the run with exit code 0 alone.
void set_run_ends(RunEnd on_carrier_loss, RunEnd on_time_out);

// Each runs its exit and ends with exit code 0.
[[noreturn]] void carrier_loss_exit();
[[noreturn]] void time_out_exit();
