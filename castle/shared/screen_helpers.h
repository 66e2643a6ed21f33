// The helpers every location draws with.
#pragma once

#include <span>
#include <string_view>

void write_hotkey(char letter);
void write_separator();
void wait_for_key_prompt();

// A fresh screen's heading: the screen cleared, the title in white, the
// separator under it (the colour stays red).
void write_title(std::string_view title, int colour = 15);

// Each line of a fixed text as a line of its own.
void write_lines(std::span<const char* const> lines);
