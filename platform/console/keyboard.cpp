// The PC keyboard queue.
#include "platform/console/keyboard.h"

#include <deque>

#include "platform/console/terminal.h"

namespace {
std::deque<std::uint8_t> queue;
}

bool keyboard_scripted = false;

bool keyboard_has_source() { return keyboard_scripted || terminal_attached(); }

// The one place where the sysop's terminal gives up its keys.
bool keyboard_pressed() {
    if (queue.empty()) terminal_read_keys();
    return !queue.empty();
}

bool keyboard_queued() { return !queue.empty(); }

std::uint8_t keyboard_read() {
    if (queue.empty()) return 0;
    std::uint8_t key = queue.front();
    queue.pop_front();
    return key;
}

void keyboard_push(std::uint8_t character) {
    // A NUL typed as a character would read as the start of an extended key.
    if (character == 0) return;
    queue.push_back(character);
}

void keyboard_push_extended(std::uint8_t scan_code) {
    queue.push_back(0);
    queue.push_back(scan_code);
}

void keyboard_clear() { queue.clear(); }
