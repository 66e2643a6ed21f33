// The system clock, which tests can freeze.
#include "platform/base/clock.h"

#include <time.h>

#include <cerrno>

#include "platform/base/halt.h"

long delay_calls = 0;

namespace {

bool frozen = false;
long long frozen_ms = 0;  // milliseconds since the epoch, local time taken as UTC

long long now_local_ms() {
    if (frozen) return frozen_ms;
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    time_t seconds = now.tv_sec;
    // The zone's offset, looked up once a minute: every wait reads the clock
    // several times, and offsets change only on whole minutes.
    static long long offset_minute = -1;
    static long offset_seconds = 0;
    if (seconds / 60 != offset_minute) {
        tm local{};
        localtime_r(&seconds, &local);
        offset_minute = seconds / 60;
        offset_seconds = local.tm_gmtoff;
    }
    return (static_cast<long long>(seconds) + offset_seconds) * 1000 + now.tv_nsec / 1000000;
}

tm broken_down(long long ms) {
    time_t seconds = static_cast<time_t>(ms / 1000);
    tm result{};
    gmtime_r(&seconds, &result);
    return result;
}

}  // namespace

DosDate get_date() {
    tm t = broken_down(now_local_ms());
    return {t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_wday};
}

// The time of day from the milliseconds alone: every wait reads it, and
// the library's broken-down time takes its zone lock each time.
DosTime get_time() {
    long long ms = now_local_ms();
    constexpr long long day_ms = 24LL * 60 * 60 * 1000;
    long long of_day = ((ms % day_ms) + day_ms) % day_ms;
    long long seconds = of_day / 1000;
    return {static_cast<int>(seconds / 3600), static_cast<int>(seconds / 60 % 60), static_cast<int>(seconds % 60),
            static_cast<int>((of_day % 1000) / 10)};
}

std::uint64_t clock_seed() {
    if (frozen) return static_cast<std::uint64_t>(frozen_ms);
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return static_cast<std::uint64_t>(now.tv_sec) * 1000000000ull + static_cast<std::uint64_t>(now.tv_nsec);
}

long long monotonic_ms() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

DelayWatch delay_watch = nullptr;

void delay_ms(int milliseconds) {
    ++delay_calls;
    if (delay_watch != nullptr) delay_watch();
    if (milliseconds <= 0) return;
    if (frozen) {
        frozen_ms += milliseconds;
    } else {
        timespec wait{milliseconds / 1000, (milliseconds % 1000) * 1000000L};
        while (nanosleep(&wait, &wait) != 0 && errno == EINTR) {
            if (hangup_signalled) break;
        }
    }
    if (delay_watch != nullptr) delay_watch();
}

void freeze_clock(int year, int month, int day, int hour, int minute, int second) {
    tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    frozen_ms = static_cast<long long>(timegm(&t)) * 1000;
    frozen = true;
}

void advance_clock_ms(long long milliseconds) { frozen_ms += milliseconds; }

void unfreeze_clock() { frozen = false; }
