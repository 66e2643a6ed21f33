// The runtime's ends and its exit handler: they sit above the output and the
// status line, and speak to the caller through them.
#pragma once

#include <string>

// The carrier-loss and time-out exits behind carrier_loss_exit and
// time_out_exit (run_ends.h); door_open installs them.
void install_door_exits();

// The sysop's eject (F10): ends with exit code 0.
[[noreturn]] void sysop_eject();

// The run log's words for the end of the run: "5 minutes used".
std::string minutes_used_text();
// "1 minute", "5 minutes".
std::string minutes_text(long minutes);

// The caller told, in one line, that a write failed: for a run that ends
// with that run-time error.
void tell_caller_of_write_error();

// The exit handler, installed by door_open.
void door_exit_handler();
