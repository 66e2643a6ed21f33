// The visitor list's date stamp.
#include "install/date_stamp.h"

// Runs year, month, day and weekday together unpadded, so Wednesday 10 May 1995 gives 19955103.
std::string date_stamp(const DosDate& date) {
    return std::to_string(date.year) + std::to_string(date.month) + std::to_string(date.day) +
           std::to_string(date.day_of_week);
}

std::string todays_date_stamp() { return date_stamp(get_date()); }
