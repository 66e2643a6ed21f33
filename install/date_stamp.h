// The visitor list's date stamp: year, month, day and day of the week in
// decimal, run together (5 March 2024, a Tuesday: 2024352).
#pragma once

#include <string>

#include "platform/clock.h"

std::string date_stamp(const DosDate& date);
std::string todays_date_stamp();

// The stamp the installer writes when it installs: a past day, so the
// castle's first start begins a fresh list.
constexpr const char* install_date_stamp = "19955103";
