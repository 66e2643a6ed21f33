// The locations entered from the grounds menu and from each other.  Each
// works on the caller's record and returns when the player leaves it.
#pragma once

#include "shared/menu.h"

void weapons_shop();
void training_grounds();
void master_challenge();  // from the training grounds
void armour_shop();
void jeweler_shop();
void visit_sage();
void visit_palace();
void visit_king();
void visit_bard();
void visit_guild();
void visit_arena();
void healing_priest();
void show_player_stats();

// The statistics screen as an entry of a location's menu.
constexpr MenuEntry your_information_entry = {'Y', "our information", show_player_stats};
