// Taking a text's colour codes out.
#include <cstring>
#include <string>

#include "door/door.h"

// In place: the start-up takes the codes out of every player's name, and
// most names hold none.
void strip_colour_codes(std::string& text) {
    if (std::memchr(text.data(), '`', text.size()) == nullptr) return;
    std::size_t kept = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '`')
            ++i;  // the code character goes with it
        else
            text[kept++] = text[i];
    }
    text.resize(kept);
}
