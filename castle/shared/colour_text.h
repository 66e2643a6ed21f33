// Colour-coded text: a backtick and one character switch the foreground.
#pragma once

#include <string_view>

// The foreground colour of a code character, or -1 when it is not a code.
int colour_code_foreground(char code);
void write_coloured_line(std::string_view text);
