#include "liveshow/live_show_support.h"

#include <cmath>
#include <map>
#include <utility>
#include <vector>

#include "platform/gfx/context.h"
#include "platform/runloop/dispatch_queue.h"
#include "platform/ui/button.h"
#include "platform/ui/device.h"
#include "platform/ui/label.h"
#include "platform/ui/view.h"
#include "shell/kit/fonts.h"

namespace live_show_support {

std::shared_ptr<const gfx::Image> photoNamed(const std::string& name, ui::Size size) {
  const double scale = ui::Screen::mainScreen().scale();
  std::shared_ptr<const gfx::Image> photo = gfx::Image::named(name, scale);
  if (!photo || photo->scale() == scale || photo->isResizable() ||
      photo->orientation() != gfx::ImageOrientation::Up || !photo->bitmap())
    return photo;
  const auto& pixels = *photo->bitmap();
  if (pixels.width() != static_cast<int>(std::lround(size.width * scale)) ||
      pixels.height() != static_cast<int>(std::lround(size.height * scale)))
    return photo;
  return gfx::Image::withImage(*photo, scale, gfx::ImageOrientation::Up);
}

double appWidth() { return ui::Screen::mainScreen().applicationFrame().size.width; }

gfx::Color dark() { return gfx::Color::white(0, 0.6); }
gfx::Color rule() { return gfx::Color::white(1, 0.2); }

std::shared_ptr<ui::View> filled(const ui::Rect& frame, const gfx::Color& color) {
  auto v = std::make_shared<ui::View>(frame);
  v->setBackgroundColor(color);
  return v;
}

base::Range phraseIn(const std::string& text, const std::string& phrase) {
  // The search opens a collator each time, far dearer than the lookup.
  static std::map<std::pair<std::string, std::string>, base::Range> found;
  auto key = std::make_pair(text, phrase);
  if (auto it = found.find(key); it != found.end()) return it->second;
  if (found.size() > 64) found.clear();
  const base::Range r = base::rangeOf(text, phrase, base::kCaseInsensitiveSearch);
  found.emplace(std::move(key), r);
  return r;
}

namespace {

void layOutLabels(ui::View& view, gfx::Context& scratch) {
  if (view.isHidden() || view.alpha() <= 0) return;
  if (auto* label = dynamic_cast<ui::Label*>(&view); label && !label->text().empty()) {
    // Drawn once where nothing lands: the label lays its text out as the
    // frame would, and keeps the layout for it.
    scratch.save();
    label->drawRect(scratch, label->bounds());
    scratch.restore();
  }
  for (const auto& sub : view.subviews()) layOutLabels(*sub, scratch);
}

void collectButtonFaces(
    const ui::View& view,
    std::vector<std::pair<std::shared_ptr<const gfx::Image>, ui::Size>>& faces) {
  if (view.isHidden() || view.alpha() <= 0) return;
  if (auto* button = dynamic_cast<const ui::Button*>(&view))
    if (auto face = button->currentBackgroundImage()) faces.emplace_back(face, view.bounds().size);
  for (const auto& sub : view.subviews()) collectButtonFaces(*sub, faces);
}

}  // namespace

void smoothButtonFacesAhead(const ui::View& root) {
  std::vector<std::pair<std::shared_ptr<const gfx::Image>, ui::Size>> faces;
  collectButtonFaces(root, faces);
  if (faces.empty()) return;
  const double scale = ui::Screen::mainScreen().scale();
  rl::globalQueue(rl::Priority::Low)->async([faces = std::move(faces), scale] {
    // Drawn at a whole-pixel corner, as a frame draws a button's face.
    for (const auto& [face, size] : faces)
      if (auto scratch = gfx::Context::createBitmap(size, scale))
        scratch->drawImage(*face, {0, 0, size.width, size.height});
  });
}

void layOutTexts(ui::View& root) {
  // The whole tree, as the next frame would: a page may take its place
  // from its superview's layout.
  ui::View* top = &root;
  while (top->superview()) top = top->superview();
  top->layoutIfNeeded();
  auto scratch = gfx::Context::createBitmap({1, 1}, 1);
  if (!scratch) return;
  // Far from the one pixel: no glyph is rasterised here.
  scratch->translate(-1e5, -1e5);
  layOutLabels(root, *scratch);
}

}  // namespace live_show_support
