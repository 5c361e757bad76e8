/*
 * Lays out and paints a navigation bar over a stack of navigation items: the top item supplies the
 * title or title view and the bar buttons, and the item below it names the back button. Changing
 * the stack or style, or a watched item reporting a change, calls refresh. refresh removes the
 * shown subviews, rebuilds the title, left and right views from the top item and lays them out at
 * once. layoutSubviews places the side views at the margins and centres the title. drawRect paints
 * either a background image or a tinted gradient with a dark bottom line.
 */
#include "platform/ui/navigation_bar.h"

#include <cmath>

#include "platform/gfx/gradient.h"
#include "platform/ui/chrome.h"

namespace ui {

namespace {
constexpr double kBarHeight = 44;
constexpr double kMargin = 5;
const Color kDefaultTint = Color::rgba(0.43, 0.52, 0.64);
}  // namespace

void NavigationItem::setLeftBarButtonItem(BarButtonItemPtr item, bool animated) {
  (void)animated;
  left_ = std::move(item);
  changed();
}
void NavigationItem::setRightBarButtonItem(BarButtonItemPtr item, bool animated) {
  (void)animated;
  right_ = std::move(item);
  changed();
}
void NavigationItem::setHidesBackButton(bool h, bool animated) {
  (void)animated;
  hidesBack_ = h;
  changed();
}

NavigationBarAppearance& NavigationBar::appearance() {
  // One appearance shared by all bars; the constructor copies its values, so later edits reach
  // only bars built afterwards.
  static NavigationBarAppearance a;
  return a;
}

NavigationBar::NavigationBar() : NavigationBar(Rect(0, 0, 320, kBarHeight)) {}

NavigationBar::NavigationBar(const Rect& frame) : View(frame) {
  const auto& a = appearance();
  tint_ = a.tintColor;
  backgroundImage_ = a.backgroundImage;
  titleAttributes_ = a.titleTextAttributes;
  setContentMode(ContentMode::Redraw);
  titleLabel_ = std::make_shared<Label>();
  titleLabel_->setTextAlignment(TextAlignment::Center);
  addSubview(titleLabel_);
  backButton_ = Button::withType(ButtonType::Custom);
  backButton_->titleLabel()->setFont(Font::boldSystemFont(12));
  backButton_->setContentEdgeInsets(EdgeInsets{0, 14, 0, 8});
  backButton_->setTitleShadowColor(Color::white(0, 0.5));
  backButton_->titleLabel()->setShadowOffset(Size{0, -1});
  // Tapping back runs backAction_ when set, otherwise pops the top item.
  backButton_->addTarget(
      this,
      [this](Control&, const Event*) {
        if (backAction_)
          backAction_();
        else
          popNavigationItem(true);
      },
      kControlEventTouchUpInside);
  refresh();
}

void NavigationBar::watch(const std::shared_ptr<NavigationItem>& item) {
  if (!item) return;
  // From here on each change of the item refreshes this bar; the handler is cleared when setItems
  // replaces the item or popNavigationItem removes it.
  item->setChangeHandler([this] { refresh(); });
}

void NavigationBar::setItems(std::vector<std::shared_ptr<NavigationItem>> items, bool animated) {
  (void)animated;
  // Old handlers are cleared before the new list is watched, so an item in both lists stays
  // watched.
  for (auto& i : items_) i->setChangeHandler(nullptr);
  items_ = std::move(items);
  for (auto& i : items_) watch(i);
  refresh();
}

void NavigationBar::pushNavigationItem(std::shared_ptr<NavigationItem> item, bool animated) {
  (void)animated;
  if (!item) return;
  watch(item);
  items_.push_back(std::move(item));
  refresh();
}

std::shared_ptr<NavigationItem> NavigationBar::popNavigationItem(bool animated) {
  (void)animated;
  if (items_.empty()) return nullptr;
  auto top = items_.back();
  top->setChangeHandler(nullptr);
  items_.pop_back();
  refresh();
  return top;
}

std::shared_ptr<NavigationItem> NavigationBar::topItem() const {
  return items_.empty() ? nullptr : items_.back();
}
std::shared_ptr<NavigationItem> NavigationBar::backItem() const {
  // The back item is the one just below the top; fewer than two items means none.
  return items_.size() < 2 ? nullptr : items_[items_.size() - 2];
}

void NavigationBar::setBarStyle(BarStyle s) {
  barStyle_ = s;
  // BlackTranslucent also turns translucency on; other styles leave it as it was.
  if (s == BarStyle::BlackTranslucent) translucent_ = true;
  setNeedsDisplay();
  refresh();
}
void NavigationBar::setTranslucent(bool t) {
  translucent_ = t;
  setNeedsDisplay();
}
void NavigationBar::setTintColor(std::optional<Color> c) {
  tint_ = c;
  setNeedsDisplay();
  // refresh repaints the back button's face in the new colour.
  refresh();
}
void NavigationBar::setBackgroundImage(std::shared_ptr<const Image> image) {
  backgroundImage_ = std::move(image);
  setNeedsDisplay();
}
void NavigationBar::setTitleTextAttributes(TitleTextAttributes a) {
  titleAttributes_ = std::move(a);
  // Only the title label changes, so no redraw of the bar is asked for.
  refresh();
}

Size NavigationBar::sizeThatFits(Size size) const { return Size{size.width, kBarHeight}; }

void NavigationBar::refresh() {
  if (titleView_) titleView_->removeFromSuperview();
  if (leftView_) leftView_->removeFromSuperview();
  if (rightView_) rightView_->removeFromSuperview();
  // All three slots start empty, and the back button is re-added below only when it becomes the
  // left view.
  titleView_ = leftView_ = rightView_ = nullptr;
  backButton_->removeFromSuperview();
  // The back button: a bar button face pointing left, in the bar's colour.
  Color face = tint_ ? *tint_ : barStyle_ == BarStyle::Default ? kDefaultTint : Color::white(0.1);
  backButton_->setBackgroundImage(chrome::barButtonFace(face, false, true));
  backButton_->setBackgroundImage(chrome::barButtonFace(face, true, true),
                                  kControlStateHighlighted);
  auto top = topItem();
  // A title view takes the place of the text title, so the label is blanked.
  titleLabel_->setText(top && !top->titleView() ? top->title() : "");
  titleLabel_->setFont(titleAttributes_.font.value_or(Font::boldSystemFont(20)));
  titleLabel_->setTextColor(titleAttributes_.textColor.value_or(Color::whiteColor()));
  titleLabel_->setShadowColor(titleAttributes_.shadowColor.value_or(Color::white(0, 0.5)));
  titleLabel_->setShadowOffset(titleAttributes_.shadowOffset.value_or(Size{0, -1}));
  if (top) {
    if ((titleView_ = top->titleView())) addSubview(titleView_);
    // A left bar button item takes the left slot; only without one does the back button show, and
    // then only with an item below that the top does not hide.
    if (top->leftBarButtonItem()) {
      if ((leftView_ = top->leftBarButtonItem()->barView())) addSubview(leftView_);
    } else if (auto back = backItem(); back && !top->hidesBackButton()) {
      // The title is the lower item's back button title, else that item's title, else "Back" when
      // empty.
      std::string t =
          back->backBarButtonItem() ? back->backBarButtonItem()->title() : back->title();
      backButton_->setTitle(t.empty() ? "Back" : t);
      Size s = backButton_->sizeThatFits(Size{});
      // Width is the fitted width rounded up and capped at 140, height 30; e.g. 73.2 gives 74 and
      // 152.3 gives 140.
      backButton_->setFrame(Rect(0, 0, std::min(std::ceil(s.width), 140.0), 30));
      addSubview(backButton_);
      leftView_ = backButton_;
    }
    if (top->rightBarButtonItem()) {
      if ((rightView_ = top->rightBarButtonItem()->barView())) addSubview(rightView_);
    }
  }
  // Layout runs at once so the new views have their frames before the next draw.
  setNeedsLayout();
  layoutIfNeeded();
}

void NavigationBar::layoutSubviews() {
  Rect b = bounds();
  // left and right bound the free middle between the side views.
  double left = kMargin, right = b.size.width - kMargin;
  if (leftView_) {
    Size s = leftView_->frame().size;
    leftView_->setFrame(
        Rect(kMargin, std::floor((b.size.height - s.height) / 2), s.width, s.height));
    left = kMargin + s.width + kMargin;
  }
  if (rightView_) {
    Size s = rightView_->frame().size;
    rightView_->setFrame(Rect(b.size.width - kMargin - s.width,
                              std::floor((b.size.height - s.height) / 2), s.width, s.height));
    right = b.size.width - kMargin - s.width - kMargin;
  }
  // The title is centred on the bar when it fits between the buttons.
  double side = std::max(left, b.size.width - right);
  Rect titleArea(side, 0, std::max(0.0, b.size.width - 2 * side), b.size.height);
  if (titleArea.size.width < 60)
    titleArea = Rect(left, 0, std::max(0.0, right - left), b.size.height);
  if (titleView_) {
    Size s = titleView_->frame().size;
    // The title view keeps its size and is centred in the area, floored to whole points.
    titleView_->setFrame(Rect(std::floor(titleArea.midX() - s.width / 2),
                              std::floor((b.size.height - s.height) / 2), s.width, s.height));
  }
  // The label spans the whole area; its centred alignment centres the text.
  titleLabel_->setFrame(titleArea);
}

void NavigationBar::drawRect(gfx::Context& ctx, const Rect& rect) {
  (void)rect;
  Rect b = bounds();
  // A background image, stretched to the bounds, replaces both the gradient and the bottom line.
  if (backgroundImage_) {
    ctx.drawImage(*backgroundImage_, b);
    return;
  }
  Color base = tint_ ? *tint_ : barStyle_ == BarStyle::Default ? kDefaultTint : Color::white(0.1);
  double alpha = translucent_ ? 0.8 : 1.0;
  // The gradient runs from a lighter top, each channel raised by 0.15 and capped at 1 (0.9 becomes
  // 1.0), down to the base colour; translucency sets both ends to alpha 0.8.
  auto lighter = Color::rgba(std::min(1.0, base.red() + 0.15), std::min(1.0, base.green() + 0.15),
                             std::min(1.0, base.blue() + 0.15), alpha);
  auto g = gfx::Gradient::withColors({lighter, base.withAlpha(alpha)});
  ctx.save();
  ctx.clipToRect(b);
  ctx.drawLinearGradient(g, Point{0, 0}, Point{0, b.size.height});
  ctx.restore();
  // A one-point line in 30% black along the bottom edge.
  ctx.setFillColor(Color::white(0, 0.3));
  ctx.fillRect(Rect(0, b.size.height - 1, b.size.width, 1));
}

}  // namespace ui
