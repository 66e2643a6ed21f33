// The system clock: date, time of day to hundredths, a seed, and delays.
//
// Tests freeze the clock at a chosen instant; a frozen clock moves only when
// a test advances it or the program waits (delay_ms advances it instead of
// sleeping, so waits in tests are instant and still counted).
#pragma once

#include <cstdint>

struct DosDate {
    int year;
    int month;        // 1-12
    int day;          // 1-31
    int day_of_week;  // 0 = Sunday .. 6 = Saturday
};

struct DosTime {
    int hour;
    int minute;
    int second;
    int hundredths;
};

DosDate get_date();
DosTime get_time();

// A seed at the clock's finest resolution.
std::uint64_t clock_seed();

// Milliseconds of a clock that only moves forward (not frozen by tests).
long long monotonic_ms();

// Blocks for the given milliseconds (never spins).  The delay watch, when
// set, runs before and after the sleep: a hang-up signal cuts the sleep short
// and the watch may end the program there, so no wait of the program is deaf
// to it.
void delay_ms(int milliseconds);
using DelayWatch = void (*)();
extern DelayWatch delay_watch;

// Test control.
void freeze_clock(int year, int month, int day, int hour, int minute, int second);
void advance_clock_ms(long long milliseconds);
void unfreeze_clock();
extern long delay_calls;  // every delay_ms call counts, frozen or not
