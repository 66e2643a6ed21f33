// The castle's priest: five gold pieces a hit point, as far as the gold goes.
//
// A player with as many hit points as the maximum, or more, has nothing to
// heal: no price is asked and no gold changes hands.  Negative gold buys
// nothing.
#include <cstdint>
#include <string>

#include "locations.h"
#include "shared/menu.h"
#include "records/player_file.h"
#include "shared/screen_helpers.h"
#include "door/door.h"

namespace {

constexpr std::int64_t gold_per_hit_point = 5;

void heal();
constexpr MenuEntry priest_menu[] = {
    {'H', "eal all possible", heal},
    your_information_entry,
    {'B', "id the healer goodbye", nullptr},
};

void heal() {
    door_clear_screen();
    // Formed wide: a record far out of the usual range cannot wrap round.
    std::int64_t missing = std::int64_t{player.hit_max} - player.hit_points;
    if (missing <= 0) {
        door_write_line("I see nothing wrong with you!");
        door_write_line("");
        wait_for_key_prompt();
        return;
    }
    std::int64_t price = missing * gold_per_hit_point;
    std::int64_t healed = missing;
    if (price <= player.gold) {
        player.hit_points = player.hit_max;
        player.gold = static_cast<std::int32_t>(player.gold - price);
    } else {
        healed = player.gold > 0 ? player.gold / gold_per_hit_point : 0;
        player.hit_points = static_cast<std::int16_t>(player.hit_points + healed);
        player.gold = static_cast<std::int32_t>(player.gold - healed * gold_per_hit_point);
    }
    door_write_line(std::to_string(healed) + " hit points were healed.");
    door_write_line("");
    wait_for_key_prompt();
}

void draw_priest() {
    door_clear_screen();
    door_set_colour(15, 0);
    door_write_line("The Castle's Priest");
    door_set_foreground(13);
    door_write_line("-=-=-=-=-=-=-=-=-=-=-");
    door_set_foreground(2);
    door_write_line("Just as you think to yourself that you need healing, a priest appears");
    door_write_line("from out of NOWHERE.");
    door_write_line("");
    door_set_foreground(10);
    door_write_line("\"Would you be needin healing from my divine touch?\"");
    door_write_line("");
    write_menu_entries(priest_menu);
    door_write_line("");
    door_write("What will you do : ");
}

}  // namespace

void healing_priest() { run_location(draw_priest, priest_menu); }
