#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/ui/bar_button_item.h"
#include "platform/ui/button.h"
#include "platform/ui/view_controller.h"

namespace ui {

class AlertView;

// Told when an alert's button is tapped and around its dismissal. Main thread.
class AlertViewDelegate {
 public:
  virtual ~AlertViewDelegate() = default;
  virtual void clickedButtonAtIndex(AlertView&, int index) { (void)index; }
  virtual void willDismissWithButtonIndex(AlertView&, int index) { (void)index; }
  virtual void didDismissWithButtonIndex(AlertView&, int index) { (void)index; }
};

// A modal box over the key window with a title, a message and buttons
// (the cancel button is index 0 when given, then the others in order), or
// an action sheet (destructive first, then the others, cancel last). Its
// buttons are real buttons in the window, so the device input answers it by
// tapping one (see buttonWithTitle). Main thread.
class AlertView : public View {
 public:
  enum class Kind { Alert, ActionSheet };
  AlertView(std::string title, std::string message, std::weak_ptr<AlertViewDelegate> delegate,
            std::string cancelButtonTitle, std::vector<std::string> otherButtonTitles,
            Kind kind = Kind::Alert, std::string destructiveButtonTitle = {});

  const std::string& title() const { return title_; }
  const std::string& message() const { return message_; }
  int addButtonWithTitle(std::string title);
  int numberOfButtons() const { return static_cast<int>(titles_.size()); }
  std::string buttonTitleAtIndex(int index) const;
  int cancelButtonIndex() const { return cancelIndex_; }
  int destructiveButtonIndex() const { return destructiveIndex_; }
  bool isVisible() const { return visible_; }

  // Shows over the key window (alerts) or at the bottom of `view`'s window
  // (action sheets, also from a bar item).
  void show();
  void showInView(View& view);
  void showFromBarButtonItem(const BarButtonItem& item, bool animated);
  void dismissWithClickedButtonIndex(int index, bool animated);

  // The alerts and sheets on screen, the last shown last.
  static std::vector<std::shared_ptr<AlertView>> visibleAlerts();

  void layoutSubviews() override;

 private:
  void present(Window* window);
  void styleButton(Button& b, int index) const;
  std::string title_;
  std::string message_;
  std::weak_ptr<AlertViewDelegate> delegate_;
  std::vector<std::string> titles_;
  std::vector<std::shared_ptr<Button>> buttons_;
  int cancelIndex_ = -1;
  int destructiveIndex_ = -1;
  Kind kind_;
  bool visible_ = false;
  std::shared_ptr<View> box_;
};

// The first visible, enabled button in the view tree titled `title`; null
// when none. Tests and the device program answer alerts and bars with it.
std::shared_ptr<Button> buttonWithTitle(View& root, const std::string& title);

class PopoverController;

// Told when the user taps outside a popover. Main thread.
class PopoverControllerDelegate {
 public:
  virtual ~PopoverControllerDelegate() = default;
  virtual bool popoverControllerShouldDismissPopover(PopoverController&) { return true; }
  virtual void popoverControllerDidDismissPopover(PopoverController&) {}
};

enum PopoverArrowDirection : unsigned {
  kPopoverArrowDirectionUp = 1,
  kPopoverArrowDirectionDown = 2,
  kPopoverArrowDirectionLeft = 4,
  kPopoverArrowDirectionRight = 8,
  kPopoverArrowDirectionAny = 15,
};

// Shows a controller's view in a box next to a rectangle or bar item, with
// a clear layer over the rest of the window that catches outside taps.
// Programmatic dismissal does not tell the delegate; an outside tap asks
// and tells it. Main thread.
class PopoverController : public std::enable_shared_from_this<PopoverController> {
 public:
  explicit PopoverController(ViewControllerPtr content);
  ~PopoverController();

  const ViewControllerPtr& contentViewController() const { return content_; }
  void setDelegate(std::weak_ptr<PopoverControllerDelegate> d) { delegate_ = std::move(d); }
  Size popoverContentSize() const { return size_; }
  void setPopoverContentSize(Size s, bool animated = false);
  bool isPopoverVisible() const { return visible_; }
  unsigned popoverArrowDirection() const { return arrow_; }

  // `rect` in `view`'s space.
  void presentFromRect(const Rect& rect, View& view, unsigned arrowDirections, bool animated);
  // From a bar item's custom view (or its bar view) in a window.
  void presentFromBarButtonItem(BarButtonItem& item, unsigned arrowDirections, bool animated);
  void dismissPopoverAnimated(bool animated);
  // The frame of the box in window coordinates (empty when hidden).
  Rect popoverFrame() const;

 private:
  void outsideTapped();
  ViewControllerPtr content_;
  std::weak_ptr<PopoverControllerDelegate> delegate_;
  Size size_;
  bool visible_ = false;
  unsigned arrow_ = 0;
  ViewPtr shield_;
  ViewPtr box_;
};

}  // namespace ui
