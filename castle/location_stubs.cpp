// Locations not built yet: they return to the grounds menu at once.
#include "locations.h"

void training_grounds() {}
void visit_palace() {}
void visit_arena() {}
