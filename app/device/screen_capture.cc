/*
 * Builds the device's screen picture and answers questions about what the screen shows.
 * captureScreen composites each visible window's snapshot in window-level order and then draws a
 * status bar on top; writeScreenPNG encodes that picture and writes it. The view searches,
 * tapPointOf and the web-link taps all go through visibleWindowsBottomUp, walking it in reverse so
 * that the front-most window is tried first. tapPointOf uses the same front-to-back rule through
 * hit testing and drawnOver, and fails with a message naming the view that covers the target.
 */
#include "app/device/screen_capture.h"

#include "platform/ui/web_view.h"

#include <algorithm>
#include <sstream>

#include "platform/base/date_formatter.h"
#include "platform/base/file_manager.h"
#include "platform/base/time_zone.h"
#include "platform/base/write_failure.h"
#include "platform/gfx/context.h"
#include "platform/gfx/gradient.h"
#include "platform/gfx/string_drawing.h"
#include "platform/runloop/clock.h"
#include "platform/ui/application.h"
#include "platform/ui/button.h"
#include "platform/ui/device.h"
#include "platform/ui/label.h"
#include "platform/ui/snapshot.h"
#include "platform/ui/text_field.h"
#include "platform/ui/web_view.h"
#include "platform/ui/window.h"

namespace app {
namespace {

// Windows that are hidden or nearly transparent (alpha of 0.01 or less) are dropped. The stable
// sort keeps the application's own order among windows of equal level, so a later window at the
// same level counts as nearer the front.
std::vector<ui::Window*> visibleWindowsBottomUp() {
  std::vector<ui::Window*> windows;
  for (auto* w : ui::Application::sharedApplication()->windows())
    if (w && !w->isHidden() && w->alpha() > 0.01) windows.push_back(w);
  std::stable_sort(windows.begin(), windows.end(), [](ui::Window* a, ui::Window* b) {
    return a->windowLevel() < b->windowLevel();
  });
  return windows;
}

// The accessibility label matches any kind of view. A text field's placeholder matches only while
// the field is empty, because that is the only time it is drawn.
bool showsLabel(const ui::View& view, const std::string& label) {
  if (view.accessibilityLabel() == label) return true;
  if (auto* l = dynamic_cast<const ui::Label*>(&view)) return l->text() == label;
  if (auto* b = dynamic_cast<const ui::Button*>(&view)) return b->currentTitle() == label;
  if (auto* t = dynamic_cast<const ui::TextField*>(&view))
    return t->text() == label || (t->text().empty() && t->placeholder() == label);
  return false;
}

// Front-most first: later subviews are drawn over earlier ones. Stops at
// the first found unless `all`.
void search(const ui::ViewPtr& view, const std::string& label, bool all,
            std::vector<ui::ViewPtr>* found) {
  // A hidden or transparent view hides its whole subtree. Subviews are searched before the view
  // itself, so the deepest front-most match wins over the container around it.
  if (view->isHidden() || view->alpha() <= 0.01) return;
  const auto& subviews = view->subviews();
  for (auto it = subviews.rbegin(); it != subviews.rend(); ++it) {
    search(*it, label, all, found);
    if (!all && !found->empty()) return;
  }
  if (showsLabel(*view, label)) {
    auto b = view->bounds();
    // A zero-sized view cannot be seen or tapped, so it is skipped, although its subviews were
    // still searched.
    if (b.size.width > 0 && b.size.height > 0) found->push_back(view);
  }
}

std::vector<ui::ViewPtr> searchWindows(const std::string& label, bool all) {
  std::vector<ui::ViewPtr> found;
  auto windows = visibleWindowsBottomUp();
  // Front-most window first. A single search stops at the first window that has a match, which
  // means a match behind an alert is never reached.
  for (auto it = windows.rbegin(); it != windows.rend(); ++it) {
    search((*it)->shared(), label, all, &found);
    if (!all && !found.empty()) break;
  }
  return found;
}

// The views from the window down to `view`.
std::vector<const ui::View*> pathFromWindow(const ui::View& view) {
  std::vector<const ui::View*> path;
  for (const ui::View* v = &view; v; v = v->superview()) path.push_back(v);
  std::reverse(path.begin(), path.end());
  return path;
}

// Whether `a` is drawn over `b` (both in one window, neither inside the
// other): the later of their branches where the paths part.
bool drawnOver(const ui::View& a, const ui::View& b) {
  // i is the length of the shared ancestor chain. When i is 0 the views have different roots; when
  // i reaches a path's end, one view contains the other. Example: if the parent's subviews are [x,
  // y], a lies under y and b under x, then indexes 1 > 0 give true.
  auto pa = pathFromWindow(a), pb = pathFromWindow(b);
  std::size_t i = 0;
  while (i < pa.size() && i < pb.size() && pa[i] == pb[i]) ++i;
  if (i == 0 || i >= pa.size() || i >= pb.size()) return false;
  const auto& siblings = pa[i - 1]->subviews();
  auto index = [&](const ui::View* v) {
    for (std::size_t k = 0; k < siblings.size(); ++k)
      if (siblings[k].get() == v) return k;
    return std::size_t(0);
  };
  return index(pa[i]) > index(pb[i]);
}

// What a person would call a view in a message.
std::string nameOf(const ui::View& view) {
  // The name comes from the nearest view, or an ancestor, that has an accessibility label, label
  // text or button title, so an unnamed image inside a named button is reported as that button.
  for (const ui::View* v = &view; v; v = v->superview()) {
    if (!v->accessibilityLabel().empty()) return "\"" + v->accessibilityLabel() + "\"";
    if (auto* l = dynamic_cast<const ui::Label*>(v); l && !l->text().empty())
      return "\"" + l->text() + "\"";
    if (auto* b = dynamic_cast<const ui::Button*>(v); b && !b->currentTitle().empty())
      return "\"" + b->currentTitle() + "\"";
  }
  return "another view";
}

// The device's own status bar over the application's windows: carrier,
// time on the clock in the device's zone, and a full battery.
void drawStatusBar(gfx::Context& ctx, double width) {
  // A 20-point bar. Any style other than Default gets a black bar with white ink; the default
  // style gets a light grey gradient with black ink. The time comes from rl::now() in the default
  // zone, so screenshots taken on the manual clock show the manual time.
  auto app = ui::Application::sharedApplication();
  if (app->isStatusBarHidden()) return;
  const gfx::Rect bar(0, 0, width, 20);
  const bool dark = app->statusBarStyle() != ui::StatusBarStyle::Default;
  if (dark) {
    ctx.setFillColor(gfx::Color::blackColor());
    ctx.fillRect(bar);
  } else {
    ctx.save();
    ctx.clipToRect(bar);
    ctx.drawLinearGradient(gfx::Gradient::withColors({gfx::Color::white(0.82), gfx::Color::white(0.62)}),
                           gfx::Point{0, 0}, gfx::Point{0, 20});
    ctx.restore();
  }
  const gfx::Color ink = dark ? gfx::Color::whiteColor() : gfx::Color::blackColor();
  const gfx::Font font = gfx::Font::boldSystemFont(12);
  ctx.setFillColor(ink);
  gfx::drawString(ctx, "Carrier", gfx::Point{6, 3}, font);
  base::DateFormatter format("HH:mm");
  format.setTimeZone(base::TimeZone::defaultTimeZone());
  std::string time = format.stringFromDate(rl::now());
  gfx::Size size = gfx::sizeWithFont(time, font);
  gfx::drawString(ctx, time, gfx::Point{(width - size.width) / 2, 3}, font);
  // Battery: an outlined body with a nub, filled.
  const gfx::Rect body(width - 31, 6, 22, 9);
  ctx.setStrokeColor(ink);
  ctx.setLineWidth(1);
  ctx.strokeRect(body.insetBy(0.5, 0.5));
  ctx.fillRect(body.insetBy(2, 2));
  ctx.fillRect(gfx::Rect(body.maxX(), 8.5, 2, 4));
}

}  // namespace

std::shared_ptr<gfx::Image> captureScreen() {
  auto& screen = ui::Screen::mainScreen();
  auto bounds = screen.bounds();
  // Returns nullptr when the bitmap cannot be created, and writeScreenPNG turns that into its
  // error.
  auto context = gfx::Context::createBitmap(bounds.size, screen.scale(), true);
  if (!context) return nullptr;
  // Drawn bottom-up at each window's frame, so higher levels cover lower ones. A window whose
  // snapshot fails is left out rather than failing the whole capture.
  for (auto* window : visibleWindowsBottomUp()) {
    auto image = ui::snapshotView(*window, screen.scale());
    if (image) context->drawImage(*image, window->frame());
  }
  // Drawn last, so the bar covers whatever the windows put under the top 20 points.
  drawStatusBar(*context, bounds.size.width);
  return context->makeImage();
}

base::Expected<void> writeScreenPNG(const std::string& path) {
  auto image = captureScreen();
  auto png = image ? gfx::encodePNG(*image) : std::nullopt;
  if (!png) return base::Unexpected("the screen could not be drawn");
  // Whole or not at all: a folder that fills up keeps no cut picture.
  base::Error error;
  if (base::FileManager::writeData(path, *png, true, &error)) return {};
  const base::Error* posix = error.underlyingError();
  // The POSIX code is passed only when the underlying error is in the POSIX domain, otherwise 0.
  // The message prefers the underlying description because it is the more specific one.
  const int code =
      posix && posix->domain() == base::kPOSIXErrorDomain ? static_cast<int>(posix->code()) : 0;
  base::noteWriteFailure("the screenshot", path, code);
  return base::Unexpected("cannot write " + path + ": " +
                          (posix ? posix->localizedDescription() : error.localizedDescription()));
}

// The front-most match, or null when no visible view shows the label.
ui::ViewPtr findViewByLabel(const std::string& label) {
  auto found = searchWindows(label, false);
  return found.empty() ? nullptr : found.front();
}

// Every match, front-most window first, and within a window in the same front-to-back depth-first
// order as the single search.
std::vector<ui::ViewPtr> findViewsByLabel(const std::string& label) {
  return searchWindows(label, true);
}

base::Expected<ui::Point> tapPointOf(const ui::View& view) {
  ui::Window* window = view.window();
  if (!window) return base::Unexpected(std::string("it is in no window"));
  // A touch reaches a view only inside every view around it.
  ui::Rect visible = view.convertRectTo(view.bounds(), nullptr);
  for (const ui::View* v = view.superview(); v; v = v->superview())
    visible = visible.intersection(v->convertRectTo(v->bounds(), nullptr));
  // The screen rectangle, moved into window coordinates. A window at origin (0, 20) on a 320×480
  // screen gives (0, −20, 320, 480).
  const ui::Rect screen = ui::Screen::mainScreen().bounds();
  const ui::Point origin = window->frame().origin;
  visible = visible.intersection(ui::Rect(screen.origin.x - origin.x, screen.origin.y - origin.y,
                                          screen.size.width, screen.size.height));
  if (visible.isNull() || visible.isEmpty())
    return base::Unexpected(std::string("it is off the screen"));
  // The tap lands in the centre of the visible part, not of the whole view, so a view half
  // scrolled off the screen is tapped on the half that remains.
  const ui::Point point{visible.midX(), visible.midY()};
  auto hit = window->hitTest(point, nullptr);
  std::ostringstream at;
  at << point.x << "," << point.y;
  if (!hit) return base::Unexpected("nothing takes a touch at " + at.str());
  // A touch on the view, on something inside it or, where it takes no
  // touches itself, on what lies around or under it is the user's tap.
  if (hit.get() == &view || hit->isDescendantOfView(&view) || view.isDescendantOfView(hit.get()) ||
      !drawnOver(*hit, view))
    return point;
  return base::Unexpected("it is covered by " + nameOf(*hit) + " at " + at.str());
}

namespace {

// Finds the front-most web view that is not hidden in a window, checking subviews from last to
// first; only the first one found in a window is used.
std::shared_ptr<ui::WebView> findWebView(const ui::ViewPtr& view) {
  if (view->isHidden()) return nullptr;
  if (auto web = std::dynamic_pointer_cast<ui::WebView>(view)) return web;
  auto children = view->subviews();
  for (auto it = children.rbegin(); it != children.rend(); ++it)
    if (auto found = findWebView(*it)) return found;
  return nullptr;
}

}  // namespace

// The windows are tried front to back. The match is on the link's exact address, but the tap
// itself is made through the link's text.
bool tapWebLinkTo(const std::string& address) {
  auto windows = visibleWindowsBottomUp();
  for (auto it = windows.rbegin(); it != windows.rend(); ++it) {
    auto web = findWebView((*it)->shared());
    if (!web || !web->document()) continue;
    for (const auto& link : web->document()->links())
      if (link.url == address && ui::tapLink(*web, link.text)) return true;
  }
  return false;
}

// The first window whose web view accepts a tap on a link with this text wins; false when none
// does.
bool tapWebLink(const std::string& text) {
  auto windows = visibleWindowsBottomUp();
  for (auto it = windows.rbegin(); it != windows.rend(); ++it) {
    auto web = findWebView((*it)->shared());
    if (web && ui::tapLink(*web, text)) return true;
  }
  return false;
}

}  // namespace app
