#pragma once

#include <memory>
#include <vector>

#include "platform/gfx/context.h"
#include "platform/ui/types.h"

namespace ui {

class View;

// Keeps the last frame of a view tree and composites again only where
// layers changed since it (what a window shows from frame to frame). Layers
// keep their drawn content, so a frame draws only the layers marked as
// needing display. One compositor per tree. Main thread.
class Compositor {
 public:
  // A scale of 0 means the main screen's.
  explicit Compositor(std::shared_ptr<View> root, double scale = 0);
  ~Compositor();

  // Lays the tree out and brings the frame up to date.
  void render();
  // The frame (after render); null before the first.
  const gfx::Bitmap* frame() const;
  // A copy of the frame as an image.
  std::shared_ptr<gfx::Image> image() const;
  // The device pixel rectangles the last render composited again.
  const std::vector<Rect>& damage() const { return damage_; }

 private:
  std::shared_ptr<View> root_;
  double scale_;
  std::unique_ptr<gfx::Context> ctx_;
  Rect frameRect_;
  std::vector<Rect> damage_;
};

}  // namespace ui
