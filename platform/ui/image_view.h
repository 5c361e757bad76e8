#pragma once

#include <memory>

#include "platform/ui/view.h"

namespace ui {

// A view that shows an image by its content mode (scale to fill by
// default), or its highlighted image while highlighted. Main thread.
class ImageView : public View {
 public:
  ImageView();
  explicit ImageView(const Rect& frame);
  // Sized to the image.
  explicit ImageView(std::shared_ptr<const Image> image);

  const std::shared_ptr<const Image>& image() const { return image_; }
  void setImage(std::shared_ptr<const Image> image);
  const std::shared_ptr<const Image>& highlightedImage() const { return highlightedImage_; }
  void setHighlightedImage(std::shared_ptr<const Image> image);
  bool isHighlighted() const { return highlighted_; }
  void setHighlighted(bool h);

  // The image's size (zero without one).
  Size sizeThatFits(Size size) const override;
  void drawRect(gfx::Context& ctx, const Rect& rect) override;

 private:
  std::shared_ptr<const Image> image_;
  std::shared_ptr<const Image> highlightedImage_;
  bool highlighted_ = false;
};

}  // namespace ui
