// The stamp the installer writes when it installs: a past day, so the
// castle's first start begins a fresh list.  Today's stamp is the castle's
// own (castle/records/addon_files.h).
#pragma once

#include "castle/records/addon_files.h"

constexpr const char* install_date_stamp = "19955103";
