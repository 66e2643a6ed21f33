// Showing a text or ANSI file: its bytes go raw to the caller and through the
// local ANSI interpreter to the sysop's screen, one at a time, so that a key
// from either side can pause (Ctrl-S) or stop (Ctrl-K, Ctrl-C) it.
//
// A Ctrl-Z ends the file: what follows it, such as an art file's trailing
// description record, is never sent.
#include <string>

#include "door/door.h"
#include "door/door_internal.h"
#include "door/door_settings.h"
#include "door/serial.h"
#include "platform/dos_file.h"

namespace {

constexpr std::uint8_t ctrl_c = 3;
constexpr std::uint8_t ctrl_k = 11;
constexpr std::uint8_t ctrl_s = 19;
constexpr char end_of_file = 26;

bool stops(std::uint8_t key) { return key == ctrl_k || key == ctrl_c; }

}  // namespace

void door_show_file(const std::string& file_name) {
    door_state.file_display = true;
    std::string bytes;
    int error = 0;
    if (!try_read_file(file_name, bytes, error)) {
        // Drawn like the file would have been; later text is plain text again.
        door_write_line("File " + file_name + " missing - please inform sysop");
        door_state.file_display = false;
        return;
    }

    // The last key keeps its value until another is read, so a Ctrl-S given
    // to resume pauses again at the next character.
    std::uint8_t last_key = ' ';
    bool stopped = false;
    for (char c : bytes) {
        if (c == end_of_file) break;
        if (key_waiting()) last_key = door_read_key();
        if (last_key == ctrl_s) last_key = door_read_key();
        if (stops(last_key)) {
            stopped = true;
            break;
        }
        door_write_char(c);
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
}
