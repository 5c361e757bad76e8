#pragma once

#include "shell/model/kvt_modules.h"

// The media screens: news detail, galleries, videos and the countdown,
// made by class name from the menu and the centre. They read the
// timeline's entities (its module adds them).
// Add it once at start-up: KVTAddModule(KVTMediaModule()).
KVTModule KVTMediaModule();
