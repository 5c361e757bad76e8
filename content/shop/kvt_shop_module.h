#pragma once

#include "shell/model/kvt_modules.h"

// The music shop's part of the application: the song entities and the
// shop screens the side menu makes by class name. Add once, before launch.
KVTModule KVTShopModule();
