// The one reader of menu keys, and the loop every location runs on it.
#include "shared/menu.h"

#include "shared/screen_helpers.h"
#include "door/door.h"

namespace {

constexpr std::uint8_t enter_key = '\r';

std::uint8_t folded(std::uint8_t key) {
    return key >= 'a' && key <= 'z' ? static_cast<std::uint8_t>(key - 'a' + 'A') : key;
}

}  // namespace

const MenuEntry* read_menu_choice(std::span<const MenuEntry> menu, EnterKey enter) {
    for (;;) {
        std::uint8_t key = door_read_key();
        // Tested before the table is searched, so no entry can claim Enter in this mode. With
        // EnterKey::ignored the key goes on to the search, matches no letter, and the loop reads
        // again.
        if (key == enter_key && enter == EnterKey::leaves) return nullptr;
        key = folded(key);
        // The typed key is already folded, so 'q' arrives here as 'Q'; an entry whose own key were
        // lower case could never be chosen.
        for (const MenuEntry& entry : menu)
            if (key == static_cast<std::uint8_t>(entry.key)) return &entry;
    }
}

void write_menu_entries(std::span<const MenuEntry> menu) {
    for (const MenuEntry& entry : menu) {
        if (entry.label == nullptr) continue;  // drawn by its screen
        write_hotkey(entry.key);
        door_write_line(entry.label);
    }
}

void run_location(void (*draw)(), std::span<const MenuEntry> menu) {
    for (;;) {
        draw();
        const MenuEntry* choice = read_menu_choice(menu, EnterKey::leaves);
        // A null choice means Enter, so it has to be tested before its action is looked at.
        if (choice == nullptr || choice->action == nullptr) return;
        choice->action();
    }
}

bool read_yes() {
    std::uint8_t key = door_read_key();
    return key == 'Y' || key == 'y';
}
