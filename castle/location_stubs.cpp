// Locations not built yet: they return to the grounds menu at once.
#include "castle/locations.h"

void weapons_shop() {}
void training_grounds() {}
void armour_shop() {}
void jeweler_shop() {}
void visit_sage() {}
void visit_palace() {}
void visit_guild() {}
void visit_arena() {}
void healing_priest() {}
void show_player_stats() {}
