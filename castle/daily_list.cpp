// INCASTLE.DAT, the day's visitor list: a date stamp, then one line per
// visit.  The first start on a new day empties it.
#include <string>

#include "castle/castle.h"
#include "castle/player_file.h"
#include "platform/clock.h"
#include "platform/dos_file.h"
#include "platform/halt.h"

namespace {
constexpr const char* visitor_list = "INCASTLE.DAT";
}

// The fields are joined without padding or separators, so Monday 15 January 2024 would give
// "2024115" and then the weekday number. The stamp is only compared for equality, never parsed
// back.
std::string date_stamp() {
    DosDate today = get_date();
    return std::to_string(today.year) + std::to_string(today.month) + std::to_string(today.day) +
           std::to_string(today.day_of_week);
}

// A missing list is created with today's stamp and read back; another read error goes to
// run_time_error.
void reset_daily_list() {
    std::string stamp = date_stamp();
    std::string bytes;
    int error = 0;
    if (!try_read_file(visitor_list, bytes, error)) {
        if (error != dos_file_not_found) run_time_error(error, visitor_list);
        rewrite_file(visitor_list, dos_line(stamp));
        bytes = read_file(visitor_list);
    }
    std::vector<TextLine> lines = split_text_lines(bytes);
    std::string first = lines.empty() ? "" : lines[0].text;
    // An empty file gives an empty first line, which also differs from the stamp.
    if (first != stamp) rewrite_file(visitor_list, dos_line(stamp));
}

// Needs the caller's record loaded and the list already reset, or yesterday's names would count.
void check_visited_today() {
    visited_today = false;
    for (const TextLine& line : read_text_lines(visitor_list))
        if (line.text == player.real_name) visited_today = true;
}
