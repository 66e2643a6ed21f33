// The three helpers every location draws with.
#pragma once

void write_hotkey(char letter);
void write_separator();
void wait_for_key_prompt();
