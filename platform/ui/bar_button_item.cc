/*
 * Builds bar items and lays them out on a toolbar. Each item either hands over its custom view or
 * lazily makes one Custom button, which refresh restyles from the item's title, image, enabled
 * flag, style, tint and width. A tap reaches the item's action through a weak reference.
 * Toolbar::setItems swaps the shown views and lays them out at once, and layoutSubviews places
 * items left to right from a 5-point edge with 10-point gaps, giving flexible spaces equal shares
 * of what is left.
 */
#include "platform/ui/bar_button_item.h"

#include <cmath>

#include "platform/ui/chrome.h"

namespace ui {

namespace {
constexpr double kItemGap = 10;
constexpr double kEdge = 5;
constexpr double kHeight = 30;
}  // namespace

// Only Done, Cancel, Edit, Save and Add have titles; every other system item, spaces included,
// falls to the empty default.
std::string systemItemTitle(BarButtonSystemItem item) {
  switch (item) {
    case BarButtonSystemItem::Done:
      return "Done";
    case BarButtonSystemItem::Cancel:
      return "Cancel";
    case BarButtonSystemItem::Edit:
      return "Edit";
    case BarButtonSystemItem::Save:
      return "Save";
    case BarButtonSystemItem::Add:
      return "+";
    default:
      return "";
  }
}

BarButtonItemPtr BarButtonItem::withTitle(std::string title, BarButtonItemStyle style,
                                          Action action, const void* target) {
  auto item = std::make_shared<BarButtonItem>();
  item->title_ = std::move(title);
  item->style_ = style;
  item->action_ = std::move(action);
  item->target_ = target;
  return item;
}

BarButtonItemPtr BarButtonItem::withImage(std::shared_ptr<const Image> image,
                                          BarButtonItemStyle style, Action action,
                                          const void* target) {
  auto item = std::make_shared<BarButtonItem>();
  item->image_ = std::move(image);
  item->style_ = style;
  item->action_ = std::move(action);
  item->target_ = target;
  return item;
}

BarButtonItemPtr BarButtonItem::withSystemItem(BarButtonSystemItem system, Action action,
                                               const void* target) {
  auto item = std::make_shared<BarButtonItem>();
  item->systemItem_ = system;
  item->title_ = systemItemTitle(system);
  // Only the Done system item gets the blue Done style; all other system items are Bordered.
  item->style_ =
      system == BarButtonSystemItem::Done ? BarButtonItemStyle::Done : BarButtonItemStyle::Bordered;
  item->action_ = std::move(action);
  item->target_ = target;
  return item;
}

BarButtonItemPtr BarButtonItem::withCustomView(ViewPtr view) {
  auto item = std::make_shared<BarButtonItem>();
  item->customView_ = std::move(view);
  return item;
}

void BarButtonItem::setTitle(std::string t) {
  title_ = std::move(t);
  refresh();
}
void BarButtonItem::setImage(std::shared_ptr<const Image> i) {
  image_ = std::move(i);
  refresh();
}
void BarButtonItem::setStyle(BarButtonItemStyle s) {
  style_ = s;
  refresh();
}
void BarButtonItem::setCustomView(ViewPtr v) { customView_ = std::move(v); }
void BarButtonItem::setEnabled(bool e) {
  enabled_ = e;
  if (auto c = std::dynamic_pointer_cast<Control>(customView_)) c->setEnabled(e);
  refresh();
}

void BarButtonItem::sendAction() {
  if (!enabled_ || !action_) return;
  // Holding a shared reference keeps the item alive while its action runs, even if the action
  // drops the last outside reference; shared_from_this requires the item to be owned by a
  // shared_ptr.
  auto keep = shared_from_this();
  action_(*this);
}

ViewPtr BarButtonItem::barView() {
  if (customView_) return customView_;
  if (isSpace()) return nullptr;
  if (!button_) {
    button_ = Button::withType(ButtonType::Custom);
    // The button belongs to the item, so capturing the item strongly in the button's target
    // closure would keep both alive forever; a weak pointer avoids that cycle.
    std::weak_ptr<BarButtonItem> weak = weak_from_this();
    button_->addTarget(
        this,
        [weak](Control&, const Event*) {
          if (auto self = weak.lock()) self->sendAction();
        },
        kControlEventTouchUpInside);
  }
  refresh();
  return button_;
}

void BarButtonItem::refresh() {
  if (!button_) return;
  button_->setTitle(title_);
  button_->setImage(image_);
  button_->setEnabled(enabled_);
  button_->setTitleColor(Color::whiteColor());
  button_->setTitleShadowColor(Color::white(0, 0.5));
  button_->titleLabel()->setShadowOffset(Size{0, -1});
  // Plain items get no face and tighter padding (4 points a side); Bordered and Done get the drawn
  // face and 10 points a side.
  bool bordered = style_ != BarButtonItemStyle::Plain;
  button_->titleLabel()->setFont(Font::boldSystemFont(12));
  button_->setContentEdgeInsets(bordered ? EdgeInsets{0, 10, 0, 10} : EdgeInsets{0, 4, 0, 4});
  if (bordered) {
    // A rounded face in the bar's colour (blue for Done), lighter at the top,
    // in a dark border, set into the bar; darker while pressed.
    Color base = style_ == BarButtonItemStyle::Done ? Color::rgba(0.2, 0.4, 0.82)
                 : tint_                            ? *tint_
                                                    : Color::rgba(0.42, 0.51, 0.64);
    button_->setBackgroundImage(chrome::barButtonFace(base, false));
    button_->setBackgroundImage(chrome::barButtonFace(base, true), kControlStateHighlighted);
  } else {
    button_->setBackgroundImage(nullptr);
    button_->setBackgroundImage(nullptr, kControlStateHighlighted);
  }
  button_->setBackgroundColor(std::nullopt);
  Size s = button_->sizeThatFits(Size{});
  // An explicit width wins; otherwise the fitted width with a 30-point minimum, e.g. fit 24 gives
  // 30, fit 41.5 rounds up to 42. Height is always 30, and the origin is kept so a laid-out
  // position survives a restyle.
  double w = width_ > 0 ? width_ : std::max(s.width, 30.0);
  button_->setFrame(Rect(button_->frame().origin, Size{std::ceil(w), kHeight}));
}

Toolbar::Toolbar() : Toolbar(Rect(0, 0, 320, 44)) {}
Toolbar::Toolbar(const Rect& frame) : View(frame) {
  setBackgroundColor(Color::rgba(0.43, 0.52, 0.64));
}

void Toolbar::setItems(std::vector<BarButtonItemPtr> items, bool animated) {
  (void)animated;
  // Old views come off first, so items dropped from the list leave the bar; an item kept across
  // calls re-adds its same button.
  for (auto& v : shown_) v->removeFromSuperview();
  shown_.clear();
  items_ = std::move(items);
  for (auto& item : items_) {
    if (auto v = item->barView()) {
      addSubview(v);
      shown_.push_back(v);
    }
  }
  // Layout runs immediately, so the new views are positioned before setItems returns.
  setNeedsLayout();
  layoutIfNeeded();
}

void Toolbar::setBarStyle(BarStyle s) {
  barStyle_ = s;
  // A tint overrides the style; without one, Default is blue-grey, Black opaque black and
  // BlackTranslucent half-transparent black.
  if (!tint_)
    setBackgroundColor(s == BarStyle::Default ? Color::rgba(0.43, 0.52, 0.64)
                                              : Color::white(0, s == BarStyle::Black ? 1 : 0.5));
}

void Toolbar::setTintColor(std::optional<Color> c) {
  tint_ = c;
  // Clearing the tint reapplies the bar style's colour.
  if (c)
    setBackgroundColor(*c);
  else
    setBarStyle(barStyle_);
}

Size Toolbar::sizeThatFits(Size size) const { return Size{size.width, 44}; }

void Toolbar::layoutSubviews() {
  double fixed = 0;
  int flexible = 0;
  for (auto& item : items_) {
    if (item->systemItem() == BarButtonSystemItem::FlexibleSpace)
      ++flexible;
    else if (item->isSpace())
      fixed += item->width();
    else if (auto v = item->barView())
      fixed += v->frame().size.width;
  }
  // Every item, spaces included, is followed by a gap except the last.
  double gaps = items_.empty() ? 0 : kItemGap * static_cast<double>(items_.size() - 1);
  double spare = std::max(0.0, bounds().size.width - 2 * kEdge - fixed - gaps);
  // Worked case on a 320-point bar with a 60-point button, a flexible space and a 50-point button:
  // fixed 110, gaps 20, spare 320 − 10 − 110 − 20 = 180. The space takes all 180, so the buttons
  // land at x 5 and 265, leaving 5 points at the right edge.
  double flex = flexible ? spare / flexible : 0;
  double x = kEdge;
  for (auto& item : items_) {
    if (item->systemItem() == BarButtonSystemItem::FlexibleSpace) {
      x += flex + kItemGap;
    } else if (item->isSpace()) {
      x += item->width() + kItemGap;
    } else if (auto v = item->barView()) {
      Size s = v->frame().size;
      // Origins are floored to whole points, and the view is centred vertically: a 30-point button
      // in a 44-point bar sits at y 7.
      v->setFrame(Rect(std::floor(x), std::floor((bounds().size.height - s.height) / 2), s.width,
                       s.height));
      x += s.width + kItemGap;
    }
  }
}

}  // namespace ui
