// The installer's screen pieces.
#include "install_screen.h"

#include <string>

#include "platform/sysop_console.h"

// Draws hotkey labels, the separator and key prompts through the console calls. A colour stays set
// until the next change, so what follows the separator is red unless the caller picks another.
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
    // The key is dropped: the read only holds the screen.
    console_read_key();
}
