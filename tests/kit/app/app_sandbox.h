#pragma once

#include "tests/kit/sandbox.h"

namespace kit {

// Steps for the application's layers, added to a sandbox.

// An in-memory store over the application's object model (with the modules
// added so far), taken down after.
void useAppStore(Sandbox& sandbox);
// Takes down, with the sandbox, a store the code under test sets up.
void closeAppStore(Sandbox& sandbox);
// A fresh shared progress overlay.
void resetOverlay(Sandbox& sandbox);
// Default service settings, an in-memory keychain, no access grants, and
// plain navigation bars (a styled navigation controller sets them for the
// whole process).
void resetServices(Sandbox& sandbox);

}  // namespace kit
