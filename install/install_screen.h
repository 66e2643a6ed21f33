// The installer's screen pieces: the PC colours it uses, the hotkey label,
// the separator line and the key prompts closed by a small filled square.
#pragma once

#include <string_view>

constexpr int colour_green = 2;
constexpr int colour_red = 4;
constexpr int colour_light_green = 10;
constexpr int colour_light_cyan = 11;
constexpr int colour_light_red = 12;
constexpr int colour_white = 15;

// Character 254 of the PC character set.
constexpr char small_square = '\xfe';

// "[" letter "]" in light green and light red; leaves the colour green.
void write_install_hotkey(char letter);

// The red separator line.
void write_install_separator();

// The square, the text, the square, without line end; then one key.
void press_key_prompt(std::string_view text);

// The add-on directory refused, with the reason (command_line_flaw) and what
// was done instead; then the key prompt.
void refuse_castle_directory(std::string_view directory, std::string_view flaw, std::string_view outcome);
