// The one set of door settings and the runtime's state.
#include "door_settings.h"

#include "door_internal.h"

DoorSettings door_settings;
DoorState door_state;
