#pragma once

#include "shell/model/kvt_modules.h"

// The timeline's part of the application: its entities (news, galleries and
// their photos, videos, quotes, tweets) and its classes, the timeline screen
// among them (opened by class name from the side menu and the centre).
// Add it once at start-up: KVTAddModule(KVTTimelineModule()).
KVTModule KVTTimelineModule();
