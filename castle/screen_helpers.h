// The helpers every location draws with.
#pragma once

#include <string_view>

void write_hotkey(char letter);
void write_separator();
void wait_for_key_prompt();

// A fresh screen's heading: the screen cleared, the title in white, the
// separator under it (the colour stays red).
void write_title(std::string_view title);
