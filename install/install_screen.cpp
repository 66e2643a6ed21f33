// The installer's screen pieces.
#include "install_screen.h"

#include <string>

#include "platform/console/sysop_console.h"

// Writes the installer's coloured labels, prompts and refusals to the sysop's console. A colour
// holds until the next change, so press_key_prompt, which sets none, appears in whatever colour
// its caller left.
void write_install_hotkey(char letter) {
    console_set_colour(colour_light_green);
    console_write("[");
    console_set_colour(colour_light_red);
    console_write(std::string_view(&letter, 1));
    console_set_colour(colour_light_green);
    console_write("]");
    console_set_colour(colour_green);
}

void write_install_separator() {
    console_set_colour(colour_red);
    console_write_line("-=-=-=-=-=-=-=-=-=-=-=-=-=-=-=-");
}

void press_key_prompt(std::string_view text) {
    std::string prompt(1, small_square);
    prompt += text;
    prompt += small_square;
    console_write(prompt);
    // The key only ends the wait; its value is dropped.
    console_read_key();
}

void refuse_castle_directory(std::string_view directory, std::string_view flaw, std::string_view outcome) {
    console_clear_screen();
    console_set_colour(colour_light_red);
    console_write("The Castle of V.A.S.K. directory ");
    console_write_typed(directory);
    // The flaw is worded to follow "cannot hold", as in "a blank: the host game splits its command
    // line at blanks".
    console_write_line(" cannot hold " + std::string(flaw) + ".");
    console_write_line(outcome);
    console_write_line();
    console_set_colour(colour_green);
    press_key_prompt(" Press any key ");
}
