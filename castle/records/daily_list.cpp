// INCASTLE.DAT, the day's visitor list: a date stamp, then one line per
// visit.  The first start on a new day empties it.
//
// The list is read a line at a time: it grows by a line per visit and may be
// large, and the reset needs only its first line.
#include <string>

#include "castle/records/addon_files.h"
#include "castle.h"
#include "records/player_file.h"
#include "platform/base/clock.h"
#include "platform/files/dos_file.h"
#include "platform/base/halt.h"

namespace {
constexpr const char* visitor_list = "INCASTLE.DAT";
}

void reset_daily_list() {
    std::string stamp = todays_date_stamp();
    TextLine first;
    {
        FileReader list;
        int error = 0;
        if (!list.try_open(visitor_list, error)) {
            if (error != dos_file_not_found) run_time_error(error, visitor_list);
            rewrite_file(visitor_list, dos_line(stamp));
            list.open(visitor_list);
        }
        list.read_line(first);
    }
    if (first.text != stamp) rewrite_file(visitor_list, dos_line(stamp));
}

void check_visited_today() {
    visited_today = false;
    FileReader list;
    list.open(visitor_list);
    // A line is cut far beyond the longest name, so a cut line matches none.
    TextLine line;
    while (list.read_line(line))
        if (line.text == player.real_name) visited_today = true;
}
