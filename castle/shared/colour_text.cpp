// Colour-coded text: a backtick and one character switch the foreground.
//
// A backtick before a character that is no code, or at the very end of a
// text, is dropped together with that character; the text around it is
// still written.
#include "shared/colour_text.h"

#include "door/door.h"

int colour_code_foreground(char code) {
    if (code >= '1' && code <= '9') return code - '0';
    switch (code) {
    case '0': return 10;
    case '!': return 11;
    case '@': return 12;
    case '#': return 13;
    case '$': return 14;
    case '%': return 15;
    case '^': return 128;  // a value the door ignores: the code changes nothing
    default: return -1;
    }
}

void write_coloured_line(std::string_view text) {
    for (std::size_t tick = text.find('`'); tick != std::string_view::npos; tick = text.find('`')) {
        door_write(text.substr(0, tick));
        if (tick + 1 < text.size()) {
            int colour = colour_code_foreground(text[tick + 1]);
            if (colour >= 0) door_set_foreground(colour);
            text.remove_prefix(tick + 2);
        } else {
            text.remove_prefix(tick + 1);
        }
    }
    door_write_line(text);
}
