// The ends from inside a send or a clock check, run through the exits that
// door_open installed.
#include "run_ends.h"

#include "platform/base/halt.h"

namespace {

RunEnd carrier_loss_end = nullptr;
RunEnd time_out_end = nullptr;

}  // namespace

void set_run_ends(RunEnd on_carrier_loss, RunEnd on_time_out) {
    carrier_loss_end = on_carrier_loss;
    time_out_end = on_time_out;
}

void carrier_loss_exit() {
    if (carrier_loss_end) carrier_loss_end();
    halt(0);
}

void time_out_exit() {
    if (time_out_end) time_out_end();
    halt(0);
}
