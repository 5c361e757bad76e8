#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/ui/bar_button_item.h"
#include "platform/ui/label.h"
#include "platform/ui/view_controller.h"

class FNViewController;

// Told of the Cancel and Done presses of an SDK screen. Every operation is
// optional; the defaults do nothing. Screens that add operations of their
// own extend this class. Main thread.
class FNViewControllerDelegate {
 public:
  virtual ~FNViewControllerDelegate() = default;
  virtual void friendnetViewControllerCancelWasPressed(FNViewController& sender) { (void)sender; }
  virtual void friendnetViewControllerDoneWasPressed(FNViewController& sender) { (void)sender; }
};

// The base screen of the SDK's UI kit: presented modally it has a toolbar
// with Cancel, a centred title and Done; pushed on a navigation stack its
// Done button goes to the navigation bar. Subclasses place their content in
// `canvasView`. Main thread.
class FNViewController : public ui::ViewController {
 public:
  // The sender and whether Done (not Cancel) was pressed.
  using Handler = std::function<void(FNViewController& sender, bool donePressed)>;

  FNViewController();
  ~FNViewController() override;

  const ui::BarButtonItemPtr& cancelButton() const { return cancelButton_; }
  // Null removes the button; the same item again changes nothing.
  void setCancelButton(ui::BarButtonItemPtr item);
  const ui::BarButtonItemPtr& doneButton() const { return doneButton_; }
  void setDoneButton(ui::BarButtonItemPtr item);
  std::shared_ptr<FNViewControllerDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(std::weak_ptr<FNViewControllerDelegate> d) { delegate_ = std::move(d); }
  const std::shared_ptr<ui::Toolbar>& toolbar() const { return toolbar_; }
  const ui::ViewPtr& canvasView() const { return canvasView_; }
  const ui::BarButtonItemPtr& titleLabel() const { return titleLabel_; }
  const Handler& handler() const { return handler_; }
  bool autoDismiss() const { return autoDismiss_; }
  bool dismissAnimated() const { return dismissAnimated_; }

  // Also rebuilds the bar.
  void setTitle(std::string title);

  // Presents this screen over `from`; Cancel and Done then dismiss it and
  // call the handler.
  void presentModallyFromViewController(const ui::ViewControllerPtr& from, bool animated,
                                        Handler handler);

  void cancelButtonPressed();
  void doneButtonPressed();

  // The presenting controller, or null when this screen is not presented.
  ui::ViewControllerPtr compatiblePresentingViewController() const;

  void viewDidLoad() override;
  void viewDidDisappear(bool animated) override;
  bool shouldAutorotateToInterfaceOrientation(ui::InterfaceOrientation o) override;

 protected:
  // Run after a dismissing Cancel (true) or Done (false); pickers log here.
  virtual void logInsights(bool cancelled) { (void)cancelled; }
  void updateBar();

 private:
  void updateBarForPresentedMode();
  void wireButtons();
  void buttonPressed(bool done);

  ui::BarButtonItemPtr cancelButton_;
  ui::BarButtonItemPtr doneButton_;
  std::weak_ptr<FNViewControllerDelegate> delegate_;
  std::shared_ptr<ui::Toolbar> toolbar_;
  ui::ViewPtr canvasView_;
  ui::BarButtonItemPtr titleLabel_;
  Handler handler_;
  bool autoDismiss_ = false;
  bool dismissAnimated_ = false;
};
