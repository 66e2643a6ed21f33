// The menus of the grounds and of every location: a table of entries, each a
// key, the rest of its word and the procedure it runs, read by one reader.
//
// A key is read without echo and folded to upper case (the letters a to z
// only); a key that is none of the menu's letters is ignored without a
// trace.  At a location's menu Enter leaves the location at once; the
// grounds menu ignores Enter like any other stray key.
#pragma once

#include <cstdint>
#include <span>

struct MenuEntry {
    char key;           // upper case
    const char* label;  // the word behind the hotkey label; nullptr where the screen draws it itself
    void (*action)();   // nullptr: the entry leaves the menu
};

enum class EnterKey { leaves, ignored };

// The entry chosen, or nullptr for Enter where Enter leaves.
const MenuEntry* read_menu_choice(std::span<const MenuEntry> menu, EnterKey enter);

// Each entry with a label as one line: its hotkey label, then the rest of
// its word.
void write_menu_entries(std::span<const MenuEntry> menu);

// A location's loop: draw the screen, read a choice and run it, until the
// player picks the entry that leaves or presses Enter.
void run_location(void (*draw)(), std::span<const MenuEntry> menu);

// The answer to a "(Y/[N])" question: only Y or y is yes.
bool read_yes();
