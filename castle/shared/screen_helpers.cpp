// The hotkey label, the separator line, the screen title and the key prompt.
#include "shared/screen_helpers.h"

#include "door/door.h"

namespace {

constexpr const char* prompt_dot = "\xFA";  // the small centred dot of the PC character set

}  // namespace

void write_hotkey(char letter) {
    const char text[3] = {'[', letter, ']'};
    door_write_three(text, {10, 13, 10}, 2);
}

void write_separator() {
    door_set_colour(4, 0);
    door_write_line("-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-");
}

void write_lines(std::span<const char* const> lines) {
    for (const char* line : lines) door_write_line(line);
}

void write_title(std::string_view title, int colour) {
    door_clear_screen();
    door_set_colour(colour, 0);
    door_write_line(title);
    write_separator();
}

void wait_for_key_prompt() {
    door_write_line("");
    door_set_colour(10, 0);
    door_write(prompt_dot);
    door_set_colour(2, 0);
    door_write(" Recover ");
    door_set_colour(10, 0);
    door_write("any");
    door_set_colour(2, 0);
    door_write(" Key to advance ");
    door_set_colour(10, 0);
    door_write(prompt_dot);
    door_read_key();
}
