// The drivers' bounded waits to send.
#include "serial_wait.h"

#include "platform/base/clock.h"
#include "platform/lines/line.h"
#include "platform/pc/hardware.h"

bool send_wait_step(SendWait& wait, int port) {
    // A spent wait fails at once, without flushing or sleeping, until send_wait_progress zeroes
    // it.
    if (wait.waited_ms >= line_send_bound_ms) return false;
    line_flush(port);
    hardware_service();
    delay_ms(serial_wait_step_ms);
    // Counts only the nominal sleep, not time spent flushing or servicing hardware.
    wait.waited_ms += serial_wait_step_ms;
    return wait.waited_ms < line_send_bound_ms;
}
