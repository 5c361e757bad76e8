/*
 * Base screen for the SDK's pickers with optional Cancel and Done items. When presented, it builds
 * its own toolbar from those items and its title, and shifts the canvas view below it. Inside a
 * navigation controller it puts Done on the navigation item instead. A press calls the delegate
 * first. When the screen was shown through presentModallyFromViewController, the press also
 * dismisses it and calls the stored handler.
 */
#include "sdk/friendnet/view_controller.h"

#include "platform/ui/navigation_bar.h"
#include "platform/ui/navigation_controller.h"

namespace {

ui::BarButtonItemPtr flexibleSpace() {
  return ui::BarButtonItem::withSystemItem(ui::BarButtonSystemItem::FlexibleSpace);
}

}  // namespace

FNViewController::FNViewController() {
  cancelButton_ = ui::BarButtonItem::withSystemItem(ui::BarButtonSystemItem::Cancel);
  doneButton_ = ui::BarButtonItem::withSystemItem(ui::BarButtonSystemItem::Done);
}

FNViewController::~FNViewController() = default;

void FNViewController::wireButtons() {
  // Items assigned from outside still reach this controller.
  std::weak_ptr<FNViewController> weak =
      std::static_pointer_cast<FNViewController>(sharedController());
  // Each item targets this controller through a weak pointer, so an item held elsewhere does not
  // keep the controller alive.
  if (cancelButton_) {
    cancelButton_->setTarget(this);
    cancelButton_->setAction([weak](ui::BarButtonItem&) {
      if (auto self = weak.lock()) self->cancelButtonPressed();
    });
  }
  if (doneButton_) {
    doneButton_->setTarget(this);
    doneButton_->setAction([weak](ui::BarButtonItem&) {
      if (auto self = weak.lock()) self->doneButtonPressed();
    });
  }
}

void FNViewController::setCancelButton(ui::BarButtonItemPtr item) {
  // Setting the same item again is a no-op. Items set before the view loads are wired in
  // viewDidLoad.
  if (item == cancelButton_) return;
  cancelButton_ = std::move(item);
  if (isViewLoaded()) wireButtons();
  updateBar();
}

void FNViewController::setDoneButton(ui::BarButtonItemPtr item) {
  if (item == doneButton_) return;
  doneButton_ = std::move(item);
  if (isViewLoaded()) wireButtons();
  updateBar();
}

void FNViewController::setTitle(std::string title) {
  ui::ViewController::setTitle(std::move(title));
  updateBar();
}

void FNViewController::presentModallyFromViewController(const ui::ViewControllerPtr& from,
                                                        bool animated, Handler handler) {
  // The handler and animation choice are stored before presenting, because a button may dismiss as
  // soon as the screen appears.
  handler_ = std::move(handler);
  dismissAnimated_ = animated;
  if (from) from->presentViewController(sharedController(), animated);
  // After the presentation: a view loaded during it clears the flag.
  autoDismiss_ = true;
}

ui::ViewControllerPtr FNViewController::compatiblePresentingViewController() const {
  return presentingViewController();
}

void FNViewController::viewDidLoad() {
  ui::ViewController::viewDidLoad();
  auto root = view();
  root->setAutoresizesSubviews(true);
  canvasView_ = std::make_shared<ui::View>(root->bounds());
  canvasView_->setAutoresizingMask(ui::kAutoresizingFlexibleWidth |
                                   ui::kAutoresizingFlexibleHeight);
  root->addSubview(canvasView_);
  // The canvas goes behind every other subview so the toolbar stays on top of it.
  root->sendSubviewToBack(canvasView_.get());
  autoDismiss_ = false;
  wireButtons();
  updateBar();
}

void FNViewController::viewDidDisappear(bool animated) {
  ui::ViewController::viewDidDisappear(animated);
  // Dropping the handler on disappearance means a later press does not call a finished
  // presentation's handler.
  handler_ = nullptr;
}

bool FNViewController::shouldAutorotateToInterfaceOrientation(ui::InterfaceOrientation) {
  return true;
}

void FNViewController::updateBar() {
  // A presenter takes priority over a navigation controller; with neither, the bar is left
  // unchanged.
  if (compatiblePresentingViewController()) {
    updateBarForPresentedMode();
  } else if (navigationController()) {
    navigationItem()->setRightBarButtonItem(doneButton_);
  }
}

void FNViewController::updateBarForPresentedMode() {
  if (!isViewLoaded()) return;
  auto root = view();
  // With no items at all, the toolbar is removed and the canvas fills the whole view again.
  if (!cancelButton_ && !doneButton_) {
    if (toolbar_) toolbar_->removeFromSuperview();
    toolbar_ = nullptr;
    if (canvasView_) canvasView_->setFrame(root->bounds());
    return;
  }
  if (!toolbar_) {
    toolbar_ = std::make_shared<ui::Toolbar>();
    toolbar_->setBarStyle(ui::BarStyle::Default);
    toolbar_->setAutoresizingMask(ui::kAutoresizingFlexibleWidth);
    root->addSubview(toolbar_);
  }
  const bool hasTitle = !title().empty();
  std::vector<ui::BarButtonItemPtr> items;
  // Flexible spaces keep the title centred and Done at the right. Cancel, title and Done give
  // [Cancel, flex, title, flex, Done]. Done alone gives [flex, Done]. Cancel with a title gives
  // [Cancel, flex, title, flex, flex].
  if (cancelButton_) {
    items.push_back(cancelButton_);
  } else if (doneButton_ && hasTitle) {
    items.push_back(flexibleSpace());
  }
  if (hasTitle) {
    if (!titleLabel_) {
      auto label = std::make_shared<ui::Label>();
      label->setFont(ui::Font::named("Helvetica-Bold", 20).value_or(ui::Font::boldSystemFont(20)));
      label->setBackgroundColor(ui::Color::clearColor());
      label->setTextColor(ui::Color::rgba(1, 1, 1, 1));
      label->setTextAlignment(ui::TextAlignment::Center);
      label->setShadowColor(ui::Color::white(0, 0.5));
      titleLabel_ = ui::BarButtonItem::withCustomView(label);
    }
    auto label = std::static_pointer_cast<ui::Label>(titleLabel_->customView());
    label->setText(title());
    label->sizeToFit();
    items.push_back(flexibleSpace());
    items.push_back(titleLabel_);
    items.push_back(flexibleSpace());
  }
  if (doneButton_) {
    if (!hasTitle) items.push_back(flexibleSpace());
    items.push_back(doneButton_);
  } else if (cancelButton_ && hasTitle) {
    items.push_back(flexibleSpace());
  }
  toolbar_->sizeToFit();
  // The canvas moves down by the toolbar's height: a 480-high view with a 44-high toolbar leaves
  // the canvas at y 44 with height 436.
  const double height = toolbar_->frame().size.height;
  toolbar_->setFrame(ui::Rect(0, 0, root->bounds().size.width, height));
  if (canvasView_) {
    ui::Rect canvas = root->bounds();
    canvas.origin.y += height;
    canvas.size.height -= height;
    canvasView_->setFrame(canvas);
  }
  toolbar_->setItems(std::move(items));
}

void FNViewController::cancelButtonPressed() { buttonPressed(false); }

void FNViewController::doneButtonPressed() { buttonPressed(true); }

void FNViewController::buttonPressed(bool done) {
  // The delegate or handler may drop the last outside reference.
  auto keep = sharedController();
  if (auto d = delegate()) {
    if (done) {
      d->friendnetViewControllerDoneWasPressed(*this);
    } else {
      d->friendnetViewControllerCancelWasPressed(*this);
    }
  }
  auto presenter = compatiblePresentingViewController();
  // Without auto-dismiss, or without a presenter, only the delegate hears of the press.
  if (!autoDismiss_ || !presenter) return;
  // A dismissal without animation makes the view disappear at once, which
  // lets go of the handler; it is still owed this call.
  auto handler = handler_;
  presenter->dismissViewControllerAnimated(dismissAnimated_);
  // logInsights receives true for Cancel and false for Done.
  logInsights(!done);
  if (handler) handler(*this, done);
}
