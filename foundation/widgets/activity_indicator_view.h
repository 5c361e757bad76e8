#pragma once

#include "platform/ui/view.h"

namespace widgets {

// An indeterminate progress spinner: twelve spokes fading round the circle,
// hidden while stopped when asked to. Main thread.
class ActivityIndicatorView : public ui::View {
 public:
  enum class Style { WhiteLarge = 0, White = 1, Gray = 2 };

  explicit ActivityIndicatorView(Style style = Style::White);

  Style style() const { return style_; }
  gfx::Color color() const { return color_; }
  void setColor(const gfx::Color& color);
  bool hidesWhenStopped() const { return hidesWhenStopped_; }
  void setHidesWhenStopped(bool hides);

  void startAnimating();
  void stopAnimating();
  bool isAnimating() const { return animating_; }

  void drawRect(gfx::Context& ctx, const gfx::Rect& rect) override;

 private:
  Style style_;
  gfx::Color color_;
  bool hidesWhenStopped_ = true;
  bool animating_ = false;
};

}  // namespace widgets
