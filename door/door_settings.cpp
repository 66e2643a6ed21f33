// The one set of door settings and the runtime's state.
#include "door/door_settings.h"

#include "door/door_internal.h"

DoorSettings door_settings;
DoorState door_state;
