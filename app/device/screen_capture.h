#pragma once

#include <memory>
#include <string>

#include "platform/base/expected.h"
#include "platform/gfx/image.h"
#include "platform/ui/view.h"

namespace app {

// The whole screen as the user sees it: every visible window, lowest level
// first, over black, at the screen's scale. Screenshots and the window's
// frames both come from here. Main thread.
std::shared_ptr<gfx::Image> captureScreen();
// Writes the screen as PNG, or says why it could not.
base::Expected<void> writeScreenPNG(const std::string& path);

// The front-most visible view whose accessibility name, label text, button
// title or text field text equals `label`, searched through the windows
// from the top; null when none shows it.
ui::ViewPtr findViewByLabel(const std::string& label);
// Taps the first link with this text in a visible web view; false when no
// web view on the screen shows one.
bool tapWebLink(const std::string& text);
// Taps the first link to this address in a visible web view; false when no
// web view on the screen shows one.
bool tapWebLinkTo(const std::string& address);

}  // namespace app
