// The drivers' waits to send: bounded and blocking.
//
// A wait that makes no progress for about 30 seconds ends: a caller who
// stops reading, or a cable without clear to send, must not hold the node.
// Each step flushes the line, gives the emulated hardware its turn and
// sleeps, so a wait never spins.
#pragma once

#include "platform/lines/line.h"  // line_send_bound_ms, the bound of every send

constexpr int serial_wait_step_ms = 10;

struct SendWait {
    int waited_ms = 0;
};

// One step of the wait; false once the bound has passed without progress.
bool send_wait_step(SendWait& wait, int port);
inline void send_wait_progress(SendWait& wait) { wait.waited_ms = 0; }
