/*
 * Declares a control that keeps a title, title colour, title shadow colour, image and background
 * image per control state, in maps keyed by the state bits, and shows them through its own title
 * label and image view within content, title and image insets. The set…(value, state) calls store
 * a value under a state. titleForState and the other …ForState getters read it back. The current…
 * getters answer for whatever Control::state() gives now. stateDidChange, which Control calls
 * after each real change of highlighted, enabled or selected, is the hook through which the shown
 * values follow the state.
 */
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>

#include "platform/ui/control.h"
#include "platform/ui/image_view.h"
#include "platform/ui/label.h"

namespace ui {

// Each type carries a fixed number from 0 to 5. Only the constructor chooses it, and buttonType()
// returns it as given.
enum class ButtonType {
  Custom = 0,
  RoundedRect = 1,
  DetailDisclosure = 2,
  InfoLight = 3,
  InfoDark = 4,
  ContactAdd = 5
};

// A control with a title and an image per state (a state without its own
// value shows the normal state's), a background image, and insets for its
// content, title and image. Main thread.
class Button : public Control {
 public:
  explicit Button(ButtonType type = ButtonType::Custom);
  // Returns the new button already owned by a shared_ptr, as Control's touch handling keeps the
  // object alive through shared().
  static std::shared_ptr<Button> withType(ButtonType type) {
    return std::make_shared<Button>(type);
  }

  ButtonType buttonType() const { return type_; }

  // `state` is a mask of kControlState bits as Control::state() combines them. A combined mask
  // such as highlighted plus selected is a key of its own, distinct from either bit alone.
  void setTitle(std::optional<std::string> title, unsigned state = kControlStateNormal);
  void setTitleColor(std::optional<Color> color, unsigned state = kControlStateNormal);
  void setTitleShadowColor(std::optional<Color> color, unsigned state = kControlStateNormal);
  void setImage(std::shared_ptr<const Image> image, unsigned state = kControlStateNormal);
  void setBackgroundImage(std::shared_ptr<const Image> image, unsigned state = kControlStateNormal);
  // The value set for exactly this state.
  std::optional<std::string> titleForState(unsigned state) const;
  std::optional<Color> titleColorForState(unsigned state) const;
  std::shared_ptr<const Image> imageForState(unsigned state) const;
  std::shared_ptr<const Image> backgroundImageForState(unsigned state) const;
  // What the current state shows.
  std::string currentTitle() const;
  Color currentTitleColor() const;
  std::shared_ptr<const Image> currentImage() const;
  std::shared_ptr<const Image> currentBackgroundImage() const;

  // The reference stays valid only as long as the button.
  const std::shared_ptr<Label>& titleLabel() const { return titleLabel_; }
  const std::shared_ptr<ImageView>& imageView() const { return imageView_; }
  EdgeInsets contentEdgeInsets() const { return contentInsets_; }
  void setContentEdgeInsets(EdgeInsets i);
  EdgeInsets titleEdgeInsets() const { return titleInsets_; }
  void setTitleEdgeInsets(EdgeInsets i);
  EdgeInsets imageEdgeInsets() const { return imageInsets_; }
  void setImageEdgeInsets(EdgeInsets i);
  bool adjustsImageWhenHighlighted() const { return adjustsImageWhenHighlighted_; }
  void setAdjustsImageWhenHighlighted(bool a) { adjustsImageWhenHighlighted_ = a; }
  bool showsTouchWhenHighlighted() const { return showsTouch_; }
  void setShowsTouchWhenHighlighted(bool s) { showsTouch_ = s; }

  Size sizeThatFits(Size size) const override;
  void layoutSubviews() override;
  void drawRect(gfx::Context& ctx, const Rect& rect) override;
  bool hasContentToDraw() const override;
  // Always true, whatever the button's type or content.
  bool drawsStraightSafely() const override { return true; }

 protected:
  void stateDidChange() override;

 private:
  // Chooses, from one of the per-state maps below, the value to show for `state`.
  template <typename T>
  static std::optional<T> pick(const std::map<unsigned, T>& m, unsigned state);
  void refresh();
  Size contentSize() const;

  ButtonType type_;
  // Keyed by the state mask given to setTitle. The four maps after it are keyed the same way by
  // their own setters.
  std::map<unsigned, std::string> titles_;
  std::map<unsigned, Color> titleColors_;
  std::map<unsigned, Color> shadowColors_;
  std::map<unsigned, std::shared_ptr<const Image>> images_;
  std::map<unsigned, std::shared_ptr<const Image>> backgrounds_;
  std::shared_ptr<Label> titleLabel_;
  std::shared_ptr<ImageView> imageView_;
  EdgeInsets contentInsets_{};
  EdgeInsets titleInsets_{};
  EdgeInsets imageInsets_{};
  // Highlighted images are adjusted unless turned off. Touches are not shown unless turned on.
  bool adjustsImageWhenHighlighted_ = true;
  bool showsTouch_ = false;
};

}  // namespace ui
