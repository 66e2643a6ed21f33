// The roll of knights, KNIGHT.DAT, under its lock KNIGHT.DAX.
//
// Striking and dubbing replace the roll whole through a scratch file beside
// it, synced and then renamed over it, so a crash at any instant leaves the
// old roll or the new one, never a short or missing one.  KNIGHT.TMP is
// still written with the new roll first; nothing reads it afterwards.  Lines
// are copied whole with their own endings.
//
// A roll that cannot be read or written stops the program with the run-time
// error; the locks this run holds go with it (the lock's exit handler), so
// the other nodes need not wait for them to go stale.  An append to a roll whose last line has no line end starts a
// line of its own, so two names never run together.
#include "knights.h"

#include <cstddef>
#include <string_view>
#include <vector>

#include "castle.h"
#include "player_file.h"
#include "platform/dos_file.h"
#include "platform/halt.h"

namespace {

std::string scratch_roll_name() { return castle_dir + "KNIGHT.TMP"; }

bool roll_holds_caller(const std::string& roll) {
    FileReader file(false);
    int error = 0;
    if (!file.try_open(roll, error)) run_time_error(error, roll);
    bool found = false;
    TextLine line;
    while (file.read_line(line))
        if (line.text == player.real_name) found = true;
    if (file.failure() != 0) run_time_error(file.failure(), roll);
    return found;
}

// What the roll's last line needs before a new line goes behind it: a lone
// CR ends a line only at the very end of the file, so it gets its LF.
std::string_view line_end_missing(std::string_view tail) {
    if (tail.empty() || tail.back() == '\n') return "";
    return tail.back() == '\r' ? "\n" : "\r\n";
}

}  // namespace

std::string knight_roll_name() { return castle_dir + "KNIGHT.DAT"; }

bool is_knight() {
    std::string roll = knight_roll_name();
    lock_file(roll);
    bool found = roll_holds_caller(roll);
    unlock_file(roll);
    return found || castle_state.dubbed_this_visit;
}

void strike_from_roll() {
    castle_state.dubbed_this_visit = false;
    std::string roll = knight_roll_name();
    lock_file(roll);
    std::string bytes;
    int error = 0;
    if (!try_read_file(roll, bytes, error)) run_time_error(error, roll);
    std::vector<TextLine> lines = split_text_lines(bytes);
    std::size_t last = lines.size();
    for (std::size_t i = 0; i < lines.size(); ++i)
        if (lines[i].text == player.real_name) last = i;
    if (last != lines.size()) {
        std::string kept;
        kept.reserve(bytes.size());
        for (std::size_t i = 0; i < lines.size(); ++i)
            if (i != last) kept += lines[i].text + lines[i].ending;
        std::string scratch = scratch_roll_name();
        if (!try_rewrite_file(scratch, kept, error)) run_time_error(error, scratch);
        if (!try_rewrite_file(roll, kept, error)) run_time_error(error, roll);
    }
    unlock_file(roll);
}

void add_to_roll() {
    std::string roll = knight_roll_name();
    lock_file(roll);
    std::string tail;
    int error = 0;
    if (!try_read_tail(roll, 1, tail, error)) run_time_error(error, roll);
    append_whole(roll, std::string(line_end_missing(tail)) + dos_line(player.real_name));
    unlock_file(roll);
}
