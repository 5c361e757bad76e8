#pragma once

#include <optional>

#include "platform/ui/view.h"

namespace ui {

enum class ActivityIndicatorViewStyle { WhiteLarge = 0, White = 1, Gray = 2 };

// A spinner: 37 points square in the large style, 20 otherwise. While it
// animates it is shown; when stopped it hides if hidesWhenStopped (the
// default), so a new one starts hidden. Main thread.
class ActivityIndicatorView : public View {
 public:
  explicit ActivityIndicatorView(
      ActivityIndicatorViewStyle style = ActivityIndicatorViewStyle::White);
  explicit ActivityIndicatorView(const Rect& frame);

  ActivityIndicatorViewStyle activityIndicatorViewStyle() const { return style_; }
  // Resizes to the style's size, keeping the centre.
  void setActivityIndicatorViewStyle(ActivityIndicatorViewStyle style);
  // The spinner's colour (null: the style's).
  std::optional<Color> color() const { return color_; }
  void setColor(std::optional<Color> c);
  bool hidesWhenStopped() const { return hidesWhenStopped_; }
  void setHidesWhenStopped(bool h);
  void startAnimating();
  void stopAnimating();
  bool isAnimating() const { return animating_; }

  Size sizeThatFits(Size size) const override;
  void drawRect(gfx::Context& ctx, const Rect& rect) override;

 private:
  ActivityIndicatorViewStyle style_;
  std::optional<Color> color_;
  bool hidesWhenStopped_ = true;
  bool animating_ = false;
};

}  // namespace ui
