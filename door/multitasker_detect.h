// Which multitasker the node runs under, and giving up a time slice to it.
#pragma once

#include "door_settings.h"

Multitasker detect_multitasker();
const char* multitasker_message(Multitasker kind);
