/*
 * Implements a control whose title, title colour, shadow colour, image and background image are
 * kept in maps keyed by control-state bits. Every setter edits its map and calls refresh, which
 * resolves the current values through pick for the present state and pushes them into the title
 * label and image view; state changes arrive through stateDidChange and do the same. Sizing puts
 * the image left of the title and adds the content insets, and layoutSubviews positions both
 * inside the inset bounds by the content alignments.
 */
#include "platform/ui/button.h"

#include <cmath>

namespace ui {

namespace {
const Color kSystemBlue = Color::rgba(0.22, 0.33, 0.53);
}

Button::Button(ButtonType type) : Control(Rect()), type_(type) {
  titleLabel_ = std::make_shared<Label>();
  titleLabel_->setFont(Font::boldSystemFont(type == ButtonType::Custom ? 15 : 15));
  titleLabel_->setTextAlignment(TextAlignment::Center);
  imageView_ = std::make_shared<ImageView>();
  imageView_->setContentMode(ContentMode::Center);
  addSubview(imageView_);
  addSubview(titleLabel_);
  // RoundedRect draws a white rounded face with a blue title that turns white when highlighted.
  // Other non-Custom types start at 22 by 22, and Custom gets a white normal title.
  if (type == ButtonType::RoundedRect) {
    setBackgroundColor(Color::whiteColor());
    layer()->setCornerRadius(8);
    layer()->setBorderWidth(1);
    layer()->setBorderColor(Color::lightGrayColor());
    titleColors_[kControlStateNormal] = kSystemBlue;
    titleColors_[kControlStateHighlighted] = Color::whiteColor();
  } else if (type != ButtonType::Custom) {
    setFrame(Rect(0, 0, 22, 22));
  } else {
    titleColors_[kControlStateNormal] = Color::whiteColor();
  }
  // Applies the initial per-state values to the subviews.
  refresh();
}

// Lookup order is the exact state, then Selected when the state carries the selected bit, then
// Normal. For example, highlighted plus selected with only Selected and Normal entries yields the
// Selected value; nothing found gives nullopt.
template <typename T>
std::optional<T> Button::pick(const std::map<unsigned, T>& m, unsigned state) {
  if (auto it = m.find(state); it != m.end()) return it->second;
  // Highlighted while selected falls back to selected, then normal.
  if (state & kControlStateSelected) {
    if (auto it = m.find(kControlStateSelected); it != m.end()) return it->second;
  }
  if (auto it = m.find(kControlStateNormal); it != m.end()) return it->second;
  return std::nullopt;
}

// Passing nullopt removes the entry, so that state falls back through pick again.
void Button::setTitle(std::optional<std::string> title, unsigned state) {
  if (title)
    titles_[state] = std::move(*title);
  else
    titles_.erase(state);
  refresh();
}
void Button::setTitleColor(std::optional<Color> color, unsigned state) {
  if (color)
    titleColors_[state] = *color;
  else
    titleColors_.erase(state);
  refresh();
}
void Button::setTitleShadowColor(std::optional<Color> color, unsigned state) {
  if (color)
    shadowColors_[state] = *color;
  else
    shadowColors_.erase(state);
  refresh();
}
void Button::setImage(std::shared_ptr<const Image> image, unsigned state) {
  if (image)
    images_[state] = std::move(image);
  else
    images_.erase(state);
  refresh();
}
void Button::setBackgroundImage(std::shared_ptr<const Image> image, unsigned state) {
  if (image)
    backgrounds_[state] = std::move(image);
  else
    backgrounds_.erase(state);
  refresh();
}

// These return only values set for exactly that state, with no fallback.
std::optional<std::string> Button::titleForState(unsigned state) const {
  if (auto it = titles_.find(state); it != titles_.end()) return it->second;
  return std::nullopt;
}
std::optional<Color> Button::titleColorForState(unsigned state) const {
  if (auto it = titleColors_.find(state); it != titleColors_.end()) return it->second;
  return std::nullopt;
}
std::shared_ptr<const Image> Button::imageForState(unsigned state) const {
  if (auto it = images_.find(state); it != images_.end()) return it->second;
  return nullptr;
}
std::shared_ptr<const Image> Button::backgroundImageForState(unsigned state) const {
  if (auto it = backgrounds_.find(state); it != backgrounds_.end()) return it->second;
  return nullptr;
}

std::string Button::currentTitle() const { return pick(titles_, state()).value_or(""); }
Color Button::currentTitleColor() const {
  return pick(titleColors_, state()).value_or(Color::whiteColor());
}
std::shared_ptr<const Image> Button::currentImage() const {
  return pick(images_, state()).value_or(nullptr);
}
std::shared_ptr<const Image> Button::currentBackgroundImage() const {
  return pick(backgrounds_, state()).value_or(nullptr);
}

void Button::setContentEdgeInsets(EdgeInsets i) {
  contentInsets_ = i;
  setNeedsLayout();
}
void Button::setTitleEdgeInsets(EdgeInsets i) {
  titleInsets_ = i;
  setNeedsLayout();
}
void Button::setImageEdgeInsets(EdgeInsets i) {
  imageInsets_ = i;
  setNeedsLayout();
}

void Button::stateDidChange() { refresh(); }

void Button::refresh() {
  titleLabel_->setText(currentTitle());
  Color c = currentTitleColor();
  if (!isEnabled() && !pick(titleColors_, kControlStateDisabled)) c = c.withAlpha(c.alpha() * 0.5);
  titleLabel_->setTextColor(c);
  titleLabel_->setShadowColor(pick(shadowColors_, state()));
  imageView_->setImage(currentImage());
  setNeedsLayout();
  setNeedsDisplay();
}

Size Button::contentSize() const {
  // Image and title sit side by side, so widths add and the taller sets the height: a 40 by 18
  // title and a 20 by 20 image give 60 by 20.
  Size t = titleLabel_->text().empty() ? Size{} : titleLabel_->sizeThatFits(Size{});
  Size i = currentImage() ? currentImage()->size() : Size{};
  return Size{t.width + i.width, std::max(t.height, i.height)};
}

Size Button::sizeThatFits(Size size) const {
  (void)size;
  Size c = contentSize();
  // With 10-point left and right insets that 60 by 20 content becomes 80 by 20, then grows to any
  // larger background image.
  Size s{c.width + contentInsets_.left + contentInsets_.right,
         c.height + contentInsets_.top + contentInsets_.bottom};
  if (auto bg = currentBackgroundImage()) {
    s.width = std::max(s.width, bg->size().width);
    s.height = std::max(s.height, bg->size().height);
  }
  return s;
}

void Button::layoutSubviews() {
  Rect area = bounds().inset(contentInsets_);
  Size t = titleLabel_->text().empty() ? Size{} : titleLabel_->sizeThatFits(Size{});
  // The title is narrowed so title plus image fit the inset area, never below zero width.
  t.width = std::min(
      t.width,
      std::max(0.0, area.size.width - (currentImage() ? currentImage()->size().width : 0)));
  Size i = currentImage() ? currentImage()->size() : Size{};
  double total = t.width + i.width;
  double x = area.origin.x;
  switch (contentHorizontalAlignment()) {
    case ContentHorizontalAlignment::Left:
      break;
    case ContentHorizontalAlignment::Right:
      x = area.maxX() - total;
      break;
    default:
      // Centring floors the offset: a 100-point area holding 60 points of content starts 20 points
      // in.
      x = area.origin.x + std::floor((area.size.width - total) / 2);
      break;
  }
  auto yFor = [&](double h) {
    switch (contentVerticalAlignment()) {
      case ContentVerticalAlignment::Top:
        return area.origin.y;
      case ContentVerticalAlignment::Bottom:
        return area.maxY() - h;
      default:
        return area.origin.y + std::floor((area.size.height - h) / 2);
    }
  };
  // The image comes first and the title directly after it; the per-part insets shrink each frame
  // after placement.
  imageView_->setFrame(Rect(x, yFor(i.height), i.width, i.height).inset(imageInsets_));
  titleLabel_->setFrame(Rect(x + i.width, yFor(t.height), t.width, t.height).inset(titleInsets_));
}

bool Button::hasContentToDraw() const {
  // Only a background image or the highlight glow needs drawing, which lets a plain button skip
  // drawing.
  return currentBackgroundImage() != nullptr || (showsTouch_ && isHighlighted());
}

void Button::drawRect(gfx::Context& ctx, const Rect& rect) {
  (void)rect;
  if (auto bg = currentBackgroundImage()) ctx.drawImage(*bg, bounds());
  if (showsTouch_ && isHighlighted()) {
    ctx.setFillColor(Color::white(1, 0.5));
    // Insetting by a quarter on each side gives a centred ellipse half the button's size: 40 by 40
    // yields 20 by 20 at (10, 10).
    ctx.fillEllipse(bounds().insetBy(bounds().size.width / 4, bounds().size.height / 4));
  }
}

}  // namespace ui
