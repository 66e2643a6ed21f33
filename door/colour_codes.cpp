// Taking a text's colour codes out.
#include <string>

#include "door/door.h"

void strip_colour_codes(std::string& text) {
    std::string plain;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '`')
            ++i;  // the code character goes with it
        else
            plain.push_back(text[i]);
    }
    text = plain;
}
