// Other players' records in PLAYER.DAT: the lookup by a typed name and the
// list of all warriors (the sage's and the guild's), the guild's mark of
// death, and the price of a service on a warrior.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include "castle/records/player_record.h"

struct FoundWarrior {
    PlayerRecord record;     // as read from the file, its name with its colour codes
    long index = 0;          // record number in PLAYER.DAT, from 0
    std::string plain_name;  // the name without colour codes
};

// Offers, in file order, every warrior whose plain name begins with `typed`
// (case aside) until the caller takes one; nothing when every candidate is
// declined or none matches.
std::optional<FoundWarrior> find_warrior(std::string_view typed);

// The sage's and the assassin's question: the heading, the speech lines, the
// question and the typed name (20 characters), then find_warrior; when none
// is chosen, "Sorry, but I couldn't find that warrior." and the key prompt.
std::optional<FoundWarrior> ask_for_warrior(std::string_view heading, std::initializer_list<std::string_view> speech,
                                            std::string_view question);

// The heading, the two lines of introduction and every name of the table,
// a key prompt after each twenty and at the end.
void list_warriors(std::string_view first_line, std::string_view second_line);

// The contract, as one change of PLAYER.DAT under its lock: record `index`
// marked dead (every other byte of it as the file holds it now) and the
// caller's record at player_index as leaving writes it, with `price` paid
// (and the roll line of a dubbing of this visit, see knights.h).  CASTLE.DAT
// holds the new player file until PLAYER.DAT has it, and is empty after.
// The gold in memory is paid only once the file holds it.
void mark_warrior_dead(long index, std::int32_t price);

// What a service on a warrior of `level` costs: a level below 1 counts as 1,
// so no price is nothing or negative.
std::int32_t price_for_level(std::int32_t price_per_level, std::int16_t level);
