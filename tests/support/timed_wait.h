// How long one wait for input took, in milliseconds: what the wait's tests
// judge it by.
#pragma once

#include <chrono>

#include "platform/input_wait.h"

inline double timed_wait_ms(int timeout_ms) {
    auto start = std::chrono::steady_clock::now();
    wait_for_input(timeout_ms);
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}
