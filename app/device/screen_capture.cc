#include "app/device/screen_capture.h"

#include <algorithm>
#include <fstream>

#include "platform/gfx/context.h"
#include "platform/ui/application.h"
#include "platform/ui/button.h"
#include "platform/ui/device.h"
#include "platform/ui/label.h"
#include "platform/ui/snapshot.h"
#include "platform/ui/text_field.h"
#include "platform/ui/window.h"

namespace app {
namespace {

std::vector<ui::Window*> visibleWindowsBottomUp() {
  std::vector<ui::Window*> windows;
  for (auto* w : ui::Application::sharedApplication()->windows())
    if (w && !w->isHidden() && w->alpha() > 0.01) windows.push_back(w);
  std::stable_sort(windows.begin(), windows.end(), [](ui::Window* a, ui::Window* b) {
    return a->windowLevel() < b->windowLevel();
  });
  return windows;
}

bool showsLabel(const ui::View& view, const std::string& label) {
  if (view.accessibilityLabel() == label) return true;
  if (auto* l = dynamic_cast<const ui::Label*>(&view)) return l->text() == label;
  if (auto* b = dynamic_cast<const ui::Button*>(&view)) return b->currentTitle() == label;
  if (auto* t = dynamic_cast<const ui::TextField*>(&view))
    return t->text() == label || (t->text().empty() && t->placeholder() == label);
  return false;
}

// Front-most first: later subviews are drawn over earlier ones.
ui::ViewPtr search(const ui::ViewPtr& view, const std::string& label) {
  if (view->isHidden() || view->alpha() <= 0.01) return nullptr;
  const auto& subviews = view->subviews();
  for (auto it = subviews.rbegin(); it != subviews.rend(); ++it)
    if (auto found = search(*it, label)) return found;
  if (showsLabel(*view, label)) {
    auto b = view->bounds();
    if (b.size.width > 0 && b.size.height > 0) return view;
  }
  return nullptr;
}

}  // namespace

std::shared_ptr<gfx::Image> captureScreen() {
  auto& screen = ui::Screen::mainScreen();
  auto bounds = screen.bounds();
  auto context = gfx::Context::createBitmap(bounds.size, screen.scale(), true);
  if (!context) return nullptr;
  for (auto* window : visibleWindowsBottomUp()) {
    auto image = ui::snapshotView(*window, screen.scale());
    if (image) context->drawImage(*image, window->frame());
  }
  return context->makeImage();
}

bool writeScreenPNG(const std::string& path, std::string* error) {
  auto image = captureScreen();
  auto png = image ? gfx::encodePNG(*image) : std::nullopt;
  if (!png) {
    if (error) *error = "the screen could not be drawn";
    return false;
  }
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(png->data()), static_cast<std::streamsize>(png->size()));
  out.close();
  if (!out) {
    if (error) *error = "cannot write " + path;
    return false;
  }
  return true;
}

ui::ViewPtr findViewByLabel(const std::string& label) {
  auto windows = visibleWindowsBottomUp();
  for (auto it = windows.rbegin(); it != windows.rend(); ++it)
    if (auto found = search((*it)->shared(), label)) return found;
  return nullptr;
}

}  // namespace app
