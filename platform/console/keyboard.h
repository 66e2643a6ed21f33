// The PC keyboard: characters, and extended keys as a zero followed by the
// key's scan code, read one byte at a time as the BIOS gives them.
//
// Keys reach the queue from the sysop's terminal (the terminal layer) or, in
// tests, from a script.
#pragma once

#include <cstdint>

// True while something can put keys on the queue: the sysop's terminal, or
// a test that types them itself (it sets keyboard_scripted).
bool keyboard_has_source();
extern bool keyboard_scripted;

bool keyboard_pressed();
// Keys already on the queue, without a look at the terminal: the wait does
// not sleep while there are any.
bool keyboard_queued();
std::uint8_t keyboard_read();  // call only when keyboard_pressed()

void keyboard_push(std::uint8_t character);
void keyboard_push_extended(std::uint8_t scan_code);
void keyboard_clear();

// Scan codes of the keys the door runtime knows.
constexpr std::uint8_t scan_f1 = 59;
constexpr std::uint8_t scan_f2 = 60;
constexpr std::uint8_t scan_f7 = 65;
constexpr std::uint8_t scan_f8 = 66;
constexpr std::uint8_t scan_f10 = 68;
