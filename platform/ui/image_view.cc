/*
 * Keeps the layer's contents in step with the image, the highlighted image and the highlight flag,
 * so the layer draws the picture and drawRect draws nothing. Each constructor ends in the frame
 * constructor, which turns user interaction off.
 */
#include "platform/ui/image_view.h"

namespace ui {

ImageView::ImageView() : ImageView(Rect()) {}

ImageView::ImageView(const Rect& frame) : View(frame) { setUserInteractionEnabled(false); }

ImageView::ImageView(std::shared_ptr<const Image> image)
    : ImageView(image ? Rect(Point{}, image->size()) : Rect()) {
  setImage(std::move(image));
}

void ImageView::setImage(std::shared_ptr<const Image> image) {
  image_ = std::move(image);
  // While highlighted with a highlighted image set, the layer keeps showing that image; the new
  // one appears once the highlight ends or the highlighted image is cleared.
  if (!highlighted_ || !highlightedImage_) layer()->setContents(image_);
}

void ImageView::setHighlightedImage(std::shared_ptr<const Image> image) {
  highlightedImage_ = std::move(image);
  if (highlighted_) layer()->setContents(highlightedImage_ ? highlightedImage_ : image_);
}

void ImageView::setHighlighted(bool h) {
  highlighted_ = h;
  layer()->setContents(h && highlightedImage_ ? highlightedImage_ : image_);
}

Size ImageView::sizeThatFits(Size size) const {
  (void)size;
  return image_ ? image_->size() : Size{0, 0};
}

void ImageView::drawRect(gfx::Context& ctx, const Rect& rect) {
  // The image is the layer's contents, drawn by the layer.
  (void)ctx;
  (void)rect;
}

}  // namespace ui
