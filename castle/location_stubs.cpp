// Locations not built yet: they return to the grounds menu at once.
#include "locations.h"

void visit_sage() {}
void visit_guild() {}
