// The Cutthroat's Guild: a contract on a sleeping warrior for 5000 gold a
// level of that warrior, and the list of warriors.
//
// A target's level below 1 is priced as level 1.  The checks use the record
// as the search read it; the contract itself marks the record the file holds
// when it runs (see mark_warrior_dead).  A target neither awake (on_now 1)
// nor asleep (on_now 0) is refused only for want of gold: with the gold in
// hand nothing happens and nothing is paid.
//
// A contract saves the visit: the price, the mark of death and the caller's
// record as it stands go into PLAYER.DAT together, before the key prompt
// that follows "It shall be done!", and CASTLE.DAT is empty again by then.
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

#include "locations.h"
#include "shared/menu.h"
#include "records/player_file.h"
#include "shared/screen_helpers.h"
#include "records/warriors.h"
#include "door/door.h"
#include "platform/files/dos_file.h"

namespace {

constexpr std::int32_t price_per_level = 5000;
constexpr std::uint8_t awake = 1;
constexpr std::uint8_t asleep = 0;

void hire_the_assassin();
void list_of_warriors();
constexpr MenuEntry guild_menu[] = {
    {'H', "ire the assassin to kill someone", hire_the_assassin},
    your_information_entry,
    {'L', "ist of Warriors", list_of_warriors},
    {'E', "xit the Alley", nullptr},
};

void draw_guild() {
    write_title("The Cutthroat's Guild");
    door_set_colour(2, 0);
    door_write_line("You are walking down the street when, suddenly, you are pulled into");
    door_write_line("an alley. A man wearing a dark cloak speaks to you.");
    door_write_line("");
    door_set_colour(10, 0);
    door_write_line("\"Ya need an assassin? I be looking for work...\"");
    door_write_line("");
    door_set_colour(2, 0);
    write_menu_entries(guild_menu);
    door_write_line("");
    door_write("Quickly, before he slits your throat: ");
}

void list_of_warriors() {
    list_warriors("The assassin hands you a sheet of paper on which are scrawled the",
                  "names of the warriors in the town.");
}

// The assassin's refusals: the lines, an empty line, the key prompt.
void refuse(std::initializer_list<std::string_view> lines) {
    for (std::string_view line : lines) door_write_line(line);
    door_write_line("");
    wait_for_key_prompt();
}

void hire_the_assassin() {
    std::optional<FoundWarrior> target =
        ask_for_warrior("The Assassin",
                        {"Oh, thank you sire...I life to serve those who wish to KILL!",
                         "However, you must give me the name of this warrior, and pay", "me what I ask."},
                        "Whom shall I kill?");
    if (!target) return;
    const PlayerRecord& record = target->record;
    std::int32_t price = price_for_level(price_per_level, record.level);
    door_write_line("");
    door_write_line("Ahh, to kill " + target->plain_name + ", it will cost ya " + std::to_string(price) + "!");
    door_write("Do your still want to kill this warrior? (Y/[N]): ");
    bool yes = read_yes();
    door_write_line("");
    if (!yes) return;

    bool is_awake = record.on_now == awake;
    bool is_dead = record.dead == dead_mark;
    if (is_awake)
        refuse({"Sorry, but that player is already awake and walking around.",
                "I can't do anything to him while he's awake."});
    if (is_dead) refuse({"This person is already dead! Come back to me when you REALLY", "need my services!"});
    if (is_awake || is_dead) return;
    if (player.gold < price) {
        refuse({"Don't toy with me! I'll slit your throat! Come back when you have", "enough money for my services!"});
        return;
    }
    if (record.on_now != asleep) return;

    door_write_line("It shall be done! Thank you kind warrior!");
    door_write_line("");
    // Paid, marked, saved and the scratch copy emptied before the caller
    // is waited for: a hang-up at the prompt costs nothing of the contract.
    mark_warrior_dead(target->index, price);
    wait_for_key_prompt();
    door_write_line("");
}

}  // namespace

void visit_guild() { run_location(draw_guild, guild_menu); }
