#pragma once

#include "shell/model/kvt_modules.h"

// The voting sign-up: its screen made by name and the first launch's
// keychain clean-up.
KVTModule KVTSignupModule();
