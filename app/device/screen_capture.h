#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/base/expected.h"
#include "platform/gfx/image.h"
#include "platform/ui/view.h"

namespace app {

// The whole screen as the user sees it: every visible window, lowest level
// first, over black, at the screen's scale. Screenshots and the window's
// frames both come from here. Main thread.
std::shared_ptr<gfx::Image> captureScreen();
// Writes the screen as PNG, whole or not at all, or says why it could not;
// a want of room or write access is noted as "the screenshot" too
// (base::noteWriteFailure).
base::Expected<void> writeScreenPNG(const std::string& path);

// The front-most visible view whose accessibility name, label text, button
// title or text field text equals `label`, searched through the windows
// from the top; null when none shows it.
ui::ViewPtr findViewByLabel(const std::string& label);
// Every visible view showing `label`, front-most first.
std::vector<ui::ViewPtr> findViewsByLabel(const std::string& label);
// Where a finger taps the view, in its window's coordinates: the centre of
// its part that lies on the screen and inside every view around it. Fails,
// saying why, when no part does or when a view drawn over it takes the
// touch there.
base::Expected<ui::Point> tapPointOf(const ui::View& view);
// Taps the first link with this text in a visible web view; false when no
// web view on the screen shows one.
bool tapWebLink(const std::string& text);
// Taps the first link to this address in a visible web view; false when no
// web view on the screen shows one.
bool tapWebLinkTo(const std::string& address);

}  // namespace app
