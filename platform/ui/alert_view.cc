/*
 * Builds modal alerts, action sheets and popovers out of plain views placed in a window. present()
 * gives an AlertView an AlertPanel holding two labels and one button per title, adds it to the
 * window and records it in a process-wide list of weak pointers; layoutSubviews then sizes and
 * places the panel. A button tap runs dismissWithClickedButtonIndex, which tells the delegate,
 * leaves the window and drops the list entry. PopoverController puts a ShieldView over the whole
 * window with a box holding the content view above it, and a tap on the shield goes through
 * outsideTapped to dismissal.
 */
#include "platform/ui/alert_view.h"

#include <algorithm>
#include <cmath>

#include "platform/gfx/gradient.h"
#include "platform/ui/chrome.h"
#include "platform/ui/device.h"
#include "platform/ui/window.h"

namespace ui {

namespace {

// Function-local static, so the list exists on first use; entries are added in present() and
// pruned in dismissWithClickedButtonIndex, and being weak they never keep an alert alive.
std::vector<std::weak_ptr<AlertView>>& shownAlerts() {
  static std::vector<std::weak_ptr<AlertView>> list;
  return list;
}

// Catches touches outside a popover.
class ShieldView : public View {
 public:
  explicit ShieldView(const Rect& frame) : View(frame) {}
  std::function<void()> onTap;
  // Swallows the start of a touch so the whole tap lands on this view; the reaction comes only in
  // touchesEnded.
  void touchesBegan(const TouchSet&, const Event&) override {}
  void touchesEnded(const TouchSet&, const Event&) override {
    // Calls a local copy, so the callable stays alive even if the call removes and frees this
    // shield, as a popover dismissal does.
    if (auto f = onTap) f();
  }
};

// The alert's glossy blue panel in a white border, or the action sheet's
// blue-grey sheet with a dark line along its top.
class AlertPanel : public View {
 public:
  // The shadow path set here uses the bounds at construction; layoutSubviews refreshes it once a
  // real frame is set.
  AlertPanel(AlertView::Kind kind, bool popover) : kind_(kind), popover_(popover) {
    setOpaque(false);
    if (kind == AlertView::Kind::Alert) {
      layer()->setShadowOpacity(0.6);
      layer()->setShadowRadius(6);
      layer()->setShadowOffset(Size{0, 3});
      layer()->setShadowPath(gfx::Path::roundedRect(bounds(), kRadius));
    }
  }
  void layoutSubviews() override {
    if (kind_ == AlertView::Kind::Alert)
      layer()->setShadowPath(gfx::Path::roundedRect(bounds(), kRadius));
  }
  // Draws either the sheet look (gradient plus two 1-pt lines) or the alert/popover look (clipped
  // gradient, gloss, then a stroked border).
  void drawRect(gfx::Context& ctx, const Rect& rect) override {
    (void)rect;
    Rect b = bounds();
    if (kind_ == AlertView::Kind::ActionSheet) {
      ctx.drawLinearGradient(
          gfx::Gradient::withColors({Color::rgba(0.46, 0.51, 0.6), Color::rgba(0.25, 0.29, 0.38)}),
          Point{0, 0}, Point{0, b.size.height});
      ctx.setFillColor(Color::white(0, 0.6));
      // A dark line at y 0 with a faint light line at y 1 beneath it form the sheet's top edge.
      ctx.fillRect(Rect(0, 0, b.size.width, 1));
      ctx.setFillColor(Color::white(1, 0.25));
      ctx.fillRect(Rect(0, 1, b.size.width, 1));
      return;
    }
    // Inset by 1 so the 2-pt border stroke, centred on the path, keeps its outer half inside the
    // bounds.
    Rect face = b.insetBy(1, 1);
    ctx.save();
    ctx.beginPath();
    ctx.addPath(gfx::Path::roundedRect(face, kRadius - 1));
    // Clips the gradient and gloss to the rounded face; the matching restore comes before the
    // stroke so the border is not clipped.
    ctx.clip();
    // A popover's frame is near black; an alert's panel deep blue.
    Color top = popover_ ? Color::rgba(0.2, 0.22, 0.28) : Color::rgba(0.13, 0.2, 0.42);
    Color bottom = popover_ ? Color::rgba(0.04, 0.05, 0.08) : Color::rgba(0.04, 0.08, 0.25);
    ctx.drawLinearGradient(gfx::Gradient::withColors({top, bottom}), Point{0, 0},
                           Point{0, b.size.height});
    // The gloss: a wide light ellipse over the top.
    ctx.setFillColor(Color::white(1, 0.12));
    // The ellipse's bottom edge always lands at y 30 whatever the height: its top is -0.6h-30 and
    // its height 0.6h+60, so for h 95 it spans -87 to 30 and shines only on the top strip.
    ctx.fillEllipse(Rect(-b.size.width * 0.5, -b.size.height * 0.6 - 30, b.size.width * 2,
                         b.size.height * 0.6 + 60));
    ctx.restore();
    ctx.setStrokeColor(popover_ ? Color::white(0, 0.8) : Color::white(1, 0.9));
    ctx.setLineWidth(2);
    ctx.beginPath();
    ctx.addPath(gfx::Path::roundedRect(face, kRadius - 1));
    ctx.strokePath();
  }

 private:
  static constexpr double kRadius = 9;
  AlertView::Kind kind_;
  bool popover_;
};

}  // namespace

// Builds titles_ in display order and fixes the special indices. For an alert, the cancel title
// goes first at 0; for a sheet, the destructive title goes first, then the others, then cancel
// last. Example: sheet with destructive "Delete", others {"Copy"}, cancel "Cancel" gives
// ["Delete","Copy","Cancel"], destructive 0, cancel 2. An empty title leaves its index at -1.
AlertView::AlertView(std::string title, std::string message,
                     std::weak_ptr<AlertViewDelegate> delegate, std::string cancelButtonTitle,
                     std::vector<std::string> otherButtonTitles, Kind kind,
                     std::string destructiveButtonTitle)
    : View(Rect()),
      title_(std::move(title)),
      message_(std::move(message)),
      delegate_(std::move(delegate)),
      kind_(kind) {
  // The view itself covers the window as a 40% black dimming layer behind the panel.
  setBackgroundColor(Color::white(0, 0.4));
  if (kind == Kind::Alert && !cancelButtonTitle.empty()) {
    cancelIndex_ = 0;
    titles_.push_back(cancelButtonTitle);
  }
  if (kind == Kind::ActionSheet && !destructiveButtonTitle.empty()) {
    destructiveIndex_ = 0;
    titles_.push_back(destructiveButtonTitle);
  }
  for (auto& t : otherButtonTitles) titles_.push_back(std::move(t));
  if (kind == Kind::ActionSheet && !cancelButtonTitle.empty()) {
    cancelIndex_ = static_cast<int>(titles_.size());
    titles_.push_back(cancelButtonTitle);
  }
}

// Returns the new button's index. For a sheet with a cancel button, the title goes in the cancel
// slot and cancel shifts down one: with cancel at 2, the new title takes 2 and cancelIndex_
// becomes 3.
int AlertView::addButtonWithTitle(std::string title) {
  // An action sheet keeps its cancel button last.
  if (kind_ == Kind::ActionSheet && cancelIndex_ >= 0) {
    titles_.insert(titles_.begin() + cancelIndex_, std::move(title));
    return cancelIndex_++;
  }
  titles_.push_back(std::move(title));
  return static_cast<int>(titles_.size()) - 1;
}

std::string AlertView::buttonTitleAtIndex(int index) const {
  // Out-of-range indices, including -1, give an empty string.
  if (index < 0 || index >= numberOfButtons()) return {};
  return titles_[static_cast<size_t>(index)];
}

std::vector<std::shared_ptr<AlertView>> AlertView::visibleAlerts() {
  std::vector<std::shared_ptr<AlertView>> out;
  for (auto& w : shownAlerts())
    if (auto a = w.lock(); a && a->visible_) out.push_back(a);
  return out;
}

void AlertView::show() { present(Application::sharedApplication()->keyWindow()); }
void AlertView::showInView(View& view) {
  present(view.window() ? view.window() : Application::sharedApplication()->keyWindow());
}
void AlertView::showFromBarButtonItem(const BarButtonItem& item, bool animated) {
  (void)animated;
  const ViewPtr& v = item.customView();
  present(v && v->window() ? v->window() : Application::sharedApplication()->keyWindow());
}

void AlertView::present(Window* window) {
  if (visible_ || !window) return;
  // Needs the alert to be owned by a shared pointer; the window and the list hold this pointer.
  auto self = std::static_pointer_cast<AlertView>(shared());
  setFrame(window->bounds());
  // On a tablet an action sheet gets the alert-shaped panel with popover colours, and
  // layoutSubviews centres it.
  box_ = std::make_shared<AlertPanel>(kind_ == Kind::ActionSheet && isPad() ? Kind::Alert : kind_,
                                      kind_ == Kind::ActionSheet && isPad());
  addSubview(box_);
  // Makes the title label then the message label; layoutSubviews takes box_'s first two subviews
  // as these labels, so they must be added before any button.
  for (int i = 0; i < 2; ++i) {
    auto l = std::make_shared<Label>();
    l->setText(i == 0 ? title_ : message_);
    l->setNumberOfLines(0);
    l->setTextAlignment(TextAlignment::Center);
    l->setTextColor(Color::whiteColor());
    l->setShadowColor(Color::white(0, 0.5));
    l->setShadowOffset(Size{0, -1});
    if (kind_ == Kind::Alert) {
      l->setFont(i == 0 ? Font::boldSystemFont(18) : Font::systemFont(16));
    } else {
      l->setFont(Font::systemFont(13));
    }
    box_->addSubview(l);
  }
  buttons_.clear();
  for (int i = 0; i < numberOfButtons(); ++i) {
    auto b = Button::withType(ButtonType::Custom);
    b->setTitle(titles_[static_cast<size_t>(i)]);
    styleButton(*b, i);
    // Each button holds only a weak pointer, so a tap after the alert is freed does nothing; the
    // captured i is the index reported to the delegate.
    std::weak_ptr<AlertView> weak = self;
    b->addTarget(
        this,
        [weak, i](Control&, const Event*) {
          if (auto a = weak.lock()) a->dismissWithClickedButtonIndex(i, true);
        },
        kControlEventTouchUpInside);
    box_->addSubview(b);
    buttons_.push_back(b);
  }
  window->addSubview(self);
  visible_ = true;
  // Registered only after visible_ is set, so visibleAlerts includes it at once.
  shownAlerts().push_back(self);
  setNeedsLayout();
  layoutIfNeeded();
}

// Picks one of four faces: alert buttons (cancel darker), then for a sheet the destructive, cancel
// and plain faces in that order of precedence.
void AlertView::styleButton(Button& b, int index) const {
  // Faces: the alert's glossy blue-grey (the cancel button darker); the
  // sheet's light grey, red for destroying, dark for cancelling.
  struct Face {
    Color top, bottom, border, title;
  };
  Face face;
  const Color white = Color::whiteColor();
  if (kind_ == Kind::Alert) {
    face = index == cancelIndex_
               ? Face{Color::rgba(0.42, 0.47, 0.58), Color::rgba(0.17, 0.22, 0.34),
                      Color::rgba(0.02, 0.04, 0.14), white}
               : Face{Color::rgba(0.58, 0.63, 0.75), Color::rgba(0.28, 0.34, 0.5),
                      Color::rgba(0.02, 0.04, 0.14), white};
  } else if (index == destructiveIndex_) {
    face = Face{Color::rgba(0.93, 0.45, 0.45), Color::rgba(0.75, 0.08, 0.08),
                Color::rgba(0.3, 0.02, 0.02), white};
  } else if (index == cancelIndex_) {
    face = Face{Color::rgba(0.5, 0.53, 0.58), Color::rgba(0.2, 0.22, 0.27),
                Color::rgba(0.05, 0.06, 0.1), white};
  } else {
    face =
        Face{Color::white(1), Color::white(0.86), Color::rgba(0.1, 0.12, 0.18), Color::white(0.13)};
  }
  const double height = 43;
  const Color black = Color::blackColor();
  b.setBackgroundImage(chrome::buttonFace(face.top, face.bottom, face.border, 6, height, true));
  // The pressed image darkens both gradient stops 30% toward black and keeps the border.
  b.setBackgroundImage(
      chrome::buttonFace(chrome::mix(face.top, black, 0.3), chrome::mix(face.bottom, black, 0.3),
                         face.border, 6, height, true),
      kControlStateHighlighted);
  b.setTitleColor(face.title);
  // A title with red below 0.5 (the plain sheet button's dark grey) gets a white shadow 1 pt down;
  // light titles get a dark shadow 1 pt up.
  bool light = face.title.red() < 0.5;
  b.setTitleShadowColor(light ? Color::white(1, 0.8) : Color::white(0, 0.5));
  b.titleLabel()->setShadowOffset(Size{0, light ? 1.0 : -1.0});
  // Alerts use 18 pt, tablet sheets 16, phone sheets 19.
  b.titleLabel()->setFont(Font::boldSystemFont(kind_ == Kind::Alert ? 18 : isPad() ? 16 : 19));
}

// Stacks labels and buttons from y 10 inside a fixed width, then centres the panel or pins it to
// the bottom. Example: alert 284 wide, 22-pt title, no message: y = 10+22+8 = 40; two buttons
// share a row, each (284-36)/2 = 124 wide at x 12 and 148; y becomes 91 and the height 95; in a
// 320x480 window the panel sits at (18, 192).
void AlertView::layoutSubviews() {
  // Nothing to place until present() has built the panel.
  if (!box_) return;
  Rect b = bounds();
  // On the tablet a sheet floats in the middle as a popover does.
  bool floating = kind_ == Kind::Alert || isPad();
  // A phone sheet spans the whole window width.
  double width = kind_ == Kind::Alert ? 284 : isPad() ? 272 : b.size.width;
  double y = 10;
  const auto& subs = box_->subviews();
  for (size_t i = 0; i < 2 && i < subs.size(); ++i) {
    auto* l = static_cast<Label*>(subs[i].get());
    // An empty label is given zero height and adds no 8-pt gap below.
    Size s = l->text().empty() ? Size{} : l->sizeThatFits(Size{width - 24, 0});
    l->setFrame(Rect(12, y, width - 24, s.height));
    y += s.height + (s.height > 0 ? 8 : 0);
  }
  // Two alert buttons share a row; otherwise one per row.
  bool row = kind_ == Kind::Alert && buttons_.size() == 2;
  for (size_t i = 0; i < buttons_.size(); ++i) {
    if (row) {
      double w = (width - 36) / 2;
      buttons_[i]->setFrame(Rect(12 + static_cast<double>(i) * (w + 12), y, w, 43));
    } else {
      buttons_[i]->setFrame(Rect(12, y, width - 24, 43));
      // 43-pt button plus 8-pt gap.
      y += 51;
    }
  }
  if (row) y += 51;
  double height = y + 4;
  box_->setFrame(floating ? Rect(std::floor((b.size.width - width) / 2),
                                 std::floor((b.size.height - height) / 2), width, height)
                          : Rect(0, b.size.height - height, width, height));
}

// The delegate hears clicked then willDismiss before the view leaves the window, and didDismiss
// after. self keeps the alert alive through removeFromSuperview, which drops the window's
// reference.
void AlertView::dismissWithClickedButtonIndex(int index, bool animated) {
  (void)animated;
  if (!visible_) return;
  auto self = std::static_pointer_cast<AlertView>(shared());
  auto d = delegate_.lock();
  if (d) d->clickedButtonAtIndex(*this, index);
  if (d) d->willDismissWithButtonIndex(*this, index);
  visible_ = false;
  removeFromSuperview();
  auto& list = shownAlerts();
  list.erase(
      std::remove_if(list.begin(), list.end(),
                     [this](const auto& w) { return w.expired() || w.lock().get() == this; }),
      list.end());
  if (d) d->didDismissWithButtonIndex(*this, index);
}

// Searches depth-first; a hidden view hides its whole subtree, and a disabled button or one with
// another title is passed over.
std::shared_ptr<Button> buttonWithTitle(View& root, const std::string& title) {
  if (root.isHidden()) return nullptr;
  // Topmost first: later subviews lie above earlier ones.
  const auto subs = root.subviews();
  for (auto it = subs.rbegin(); it != subs.rend(); ++it) {
    if (auto b = buttonWithTitle(**it, title)) return b;
  }
  // Children are tried before the view itself, so a matching button nested inside another button
  // wins.
  auto* button = dynamic_cast<Button*>(&root);
  if (button && button->isEnabled() && button->currentTitle() == title)
    return std::static_pointer_cast<Button>(root.shared());
  return nullptr;
}

// --- Popover ---

PopoverController::PopoverController(ViewControllerPtr content) : content_(std::move(content)) {
  // Without content the size stays default, and presentFromRect refuses to show.
  if (content_) size_ = content_->contentSizeForViewInPopover();
}

PopoverController::~PopoverController() {
  if (shield_) shield_->removeFromSuperview();
  if (box_) box_->removeFromSuperview();
}

void PopoverController::setPopoverContentSize(Size s, bool animated) {
  (void)animated;
  size_ = s;
  // Keeps the box's origin; the content view follows through its flexible autoresizing mask.
  if (box_) box_->setFrame(Rect(box_->frame().origin, s));
}

Rect PopoverController::popoverFrame() const { return visible_ && box_ ? box_->frame() : Rect(); }

// Chooses the first set direction in the order up, down, left, right; any other value, including
// zero, means right. The box sits 13 pt from the anchor, is capped at the window size less 20,
// then kept 10 pt inside the window. Example: 768x1024 window, anchor midX 300 and maxY 100, size
// 320x400, up: frame (140, 113, 320, 400), and x stays within 10..438.
void PopoverController::presentFromRect(const Rect& rect, View& view, unsigned arrowDirections,
                                        bool animated) {
  Window* window = view.window();
  if (!window || !content_) return;
  // Re-presenting first dismisses the current box without telling the delegate.
  if (visible_) dismissPopoverAnimated(false);
  Rect anchor = view.convertRectTo(rect, nullptr);
  Rect wb = window->bounds();
  Size s{std::min(size_.width, wb.size.width - 20), std::min(size_.height, wb.size.height - 20)};
  Rect frame;
  if (arrowDirections & kPopoverArrowDirectionUp) {
    arrow_ = kPopoverArrowDirectionUp;
    // Height is capped by the room below the anchor: the 13-pt gap plus a 10-pt margin is 23.
    frame = Rect(anchor.midX() - s.width / 2, anchor.maxY() + 13, s.width,
                 std::min(s.height, wb.maxY() - anchor.maxY() - 23));
  } else if (arrowDirections & kPopoverArrowDirectionDown) {
    arrow_ = kPopoverArrowDirectionDown;
    double h = std::min(s.height, anchor.minY() - 23);
    frame = Rect(anchor.midX() - s.width / 2, anchor.minY() - 13 - h, s.width, h);
  } else if (arrowDirections & kPopoverArrowDirectionLeft) {
    arrow_ = kPopoverArrowDirectionLeft;
    frame = Rect(anchor.maxX() + 13, anchor.midY() - s.height / 2, s.width, s.height);
  } else {
    arrow_ = kPopoverArrowDirectionRight;
    frame = Rect(anchor.minX() - 13 - s.width, anchor.midY() - s.height / 2, s.width, s.height);
  }
  frame.origin.x =
      std::clamp(frame.origin.x, 10.0, std::max(10.0, wb.maxX() - 10 - frame.size.width));
  frame.origin.y =
      std::clamp(frame.origin.y, 10.0, std::max(10.0, wb.maxY() - 10 - frame.size.height));

  auto shield = std::make_shared<ShieldView>(wb);
  // The shield holds only a weak pointer to the controller, which must itself be owned by a shared
  // pointer.
  std::weak_ptr<PopoverController> weak = weak_from_this();
  shield->onTap = [weak] {
    if (auto self = weak.lock()) self->outsideTapped();
  };
  shield_ = shield;
  box_ = std::make_shared<View>(frame);
  box_->setBackgroundColor(Color::white(0.15));
  box_->layer()->setCornerRadius(8);
  box_->setClipsToBounds(true);
  ViewPtr v = content_->view();
  v->setFrame(box_->bounds());
  v->setAutoresizingMask(kAutoresizingFlexibleWidth | kAutoresizingFlexibleHeight);
  box_->addSubview(v);
  // The shield is added first so the box lies above it and only outside taps reach the shield.
  window->addSubview(shield_);
  window->addSubview(box_);
  visible_ = true;
  content_->beginAppearanceTransition(true, animated);
  content_->endAppearanceTransition();
}

void PopoverController::presentFromBarButtonItem(BarButtonItem& item, unsigned arrowDirections,
                                                 bool animated) {
  ViewPtr v = item.customView() ? item.customView() : item.barView();
  if (!v || !v->window()) return;
  presentFromRect(v->bounds(), *v, arrowDirections, animated);
}

void PopoverController::dismissPopoverAnimated(bool animated) {
  if (!visible_) return;
  // Keeps the controller alive while the views are torn down and the appearance callbacks run.
  auto keep = shared_from_this();
  // Cleared first so a nested dismissal during the callbacks returns at once.
  visible_ = false;
  content_->beginAppearanceTransition(false, animated);
  if (shield_) shield_->removeFromSuperview();
  if (box_) box_->removeFromSuperview();
  // Detaches the content view from the box so a later present can add it to a new one; skipped
  // when it was never loaded.
  if (content_->isViewLoaded()) content_->view()->removeFromSuperview();
  shield_.reset();
  box_.reset();
  content_->endAppearanceTransition();
}

void PopoverController::outsideTapped() {
  auto keep = shared_from_this();
  auto d = delegate_.lock();
  // The delegate may veto; then the popover stays and no did-dismiss follows.
  if (d && !d->popoverControllerShouldDismissPopover(*this)) return;
  dismissPopoverAnimated(true);
  if (d) d->popoverControllerDidDismissPopover(*this);
}

}  // namespace ui
