// The one blocking wait of the program: flushes the caller's output, draws
// the local screen, then blocks until a byte arrives on the caller's line or
// a key on the sysop's terminal, or the timeout passes (none when negative).
// A hang-up signal always cuts it short, also one that came just before it.
#pragma once

#include <chrono>

void wait_for_input(int timeout_ms);
// The same with the timeout counted from `from`, a reading of the steady
// clock the caller has just taken: one look at the clock less.
void wait_for_input(int timeout_ms, std::chrono::steady_clock::time_point from);

// Called when a wait finds nothing at all to do and no terminal or line can
// bring anything (tests use it to end a script that ran dry).
using IdleHook = void (*)();
extern IdleHook idle_hook;
