#pragma once

#include <string>

#include "platform/base/value.h"

namespace ui {

// The process entry's hand-over to the application: makes the delegate of
// the class registered under `delegateClassName` (ClassRegistry; it must be
// an ApplicationDelegate), installs it on the shared application, finishes
// launching with `launchOptions`, becomes active and runs the main loop
// until the application terminates. The principal class name is accepted
// for the entry's sake; only the platform's application class exists.
// Returns 0, or 1 when no delegate of that name can be made. Main thread.
int applicationMain(int argc, char** argv, const std::string& principalClassName,
                    const std::string& delegateClassName,
                    const base::Dictionary& launchOptions = {});

}  // namespace ui
