// Showing a text or ANSI file: its bytes go raw to the caller and through the
// local ANSI interpreter to the sysop's screen, with a look for a key before
// each, so that a key from either side can pause (Ctrl-S) or stop (Ctrl-K,
// Ctrl-C) it.  Where the looks are known to find nothing until the line is
// next flushed (a socket or standard I/O line that was found empty, no
// sysop terminal), the bytes up to that flush go as one text: what the
// caller and the sysop's screen get, and where a key can act, are the same.
//
// A Ctrl-Z ends the file: what follows it, such as an art file's trailing
// description record, is never sent.
//
// The file is read a piece at a time and each piece sent before the next is
// read, so the keys and the carrier are watched from the first byte on, and a
// large file costs no more memory than a small one.  A file that cannot be
// opened is only reported to the caller; one that opens and then cannot be
// read (a FIFO in its place, a read error) is a run-time error.
#include <algorithm>
#include <cstring>
#include <string>

#include "door/door.h"
#include "door_internal.h"
#include "door_settings.h"
#include "serial.h"
#include "platform/files/dos_file.h"

namespace {

constexpr std::uint8_t ctrl_c = 3;
constexpr std::uint8_t ctrl_k = 11;
constexpr std::uint8_t ctrl_s = 19;
constexpr char end_of_file = 26;
constexpr std::size_t piece_size = 4096;
constexpr std::size_t typed_ahead_limit = 255;  // keys kept for after the display

bool stops(std::uint8_t key) { return key == ctrl_k || key == ctrl_c; }

// How many of the bytes from `text` on may go as one text after a key check
// that found nothing: the checks before the others would find nothing too,
// as long as no flush comes between them.  Up to a Ctrl-Z, and no further
// than the line's buffer takes without a flush.
std::size_t settled_run(const char* text, std::size_t count) {
    if (!key_checks_settled()) return 1;
    std::size_t run = count;
    if (const void* mark = std::memchr(text, end_of_file, count))
        run = static_cast<std::size_t>(static_cast<const char*>(mark) - text);
    if (!door_settings.local_mode) run = std::min(run, serial_queue_room());
    return std::max<std::size_t>(run, 1);
}

}  // namespace

void door_show_file(const std::string& file_name) {
    door_state.file_display = true;
    FileReader file;
    int error = 0;
    if (!file.try_open(file_name, error)) {
        // Drawn like the file would have been; later text is plain text again.
        door_write_line("File " + file_name + " missing - please inform sysop");
        door_state.file_display = false;
        return;
    }

    // The last key keeps its value until another is read, so a Ctrl-S given
    // to resume pauses again at the next character.
    std::uint8_t last_key = ' ';
    // Other keys typed during the display are for what follows it (the
    // title's key, a menu): they go back to the input when it ends.
    std::string typed_ahead;
    bool stopped = false;
    bool ended = false;
    char piece[piece_size];
    while (!stopped && !ended) {
        std::size_t count = file.read_piece(piece, sizeof piece);
        if (count == 0) break;
        for (std::size_t i = 0; i < count; ++i) {
            if (piece[i] == end_of_file) {
                ended = true;
                break;
            }
            if (key_waiting()) {
                last_key = door_read_key();
                if (last_key != ctrl_s && !stops(last_key) && typed_ahead.size() < typed_ahead_limit)
                    typed_ahead.push_back(static_cast<char>(last_key));
            }
            if (last_key == ctrl_s) last_key = door_read_key();
            if (stops(last_key)) {
                stopped = true;
                break;
            }
            // A Ctrl-S given to resume pauses again at the next byte.
            std::size_t run = last_key == ctrl_s ? 1 : settled_run(piece + i, count - i);
            door_write(std::string_view(piece + i, run));
            i += run - 1;
        }
    }

    if (stopped) {
        // What the driver still holds for sending is dropped, so the stop
        // takes effect at once.
        if (!door_settings.local_mode) serial_discard();
        door_write_line("");
    } else {
        door_set_foreground(door_state.default_foreground);
    }
    door_state.file_display = false;
    door_unread_keys(typed_ahead);
}
