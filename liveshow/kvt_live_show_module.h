#pragma once

#include "shell/model/kvt_modules.h"

// The live show's entities and classes, added once at start-up.
KVTModule KVTLiveShowModule();
