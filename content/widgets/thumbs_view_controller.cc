/*
 * Builds a photo thumbnail grid. ThumbsViewController loads a view that holds a background image
 * and a ThumbsView, and it acts as that grid's data source, reading counts, layout overrides and
 * images from a PhotoBrowserDataSource. On each layout pass the grid works out spacing and rows
 * from the thumbnail size, returns off-screen ThumbViews to a pool, and asks its data source only
 * for indices outside the range it placed last time. The controller fills pooled or new thumbs. A
 * tap reaches the controller through the thumb's tag, and the base controller pushes a paging
 * viewer at that index.
 */
#include "content/widgets/thumbs_view_controller.h"

#include <algorithm>
#include <cmath>

#include "content/widgets/photo_scroll_view_controller.h"
#include "platform/gfx/image.h"
#include "platform/ui/device.h"
#include "platform/ui/image_view.h"
#include "platform/ui/navigation_bar.h"
#include "platform/ui/navigation_controller.h"

// --- Thumbnail ---

std::shared_ptr<ThumbView> ThumbView::create(const ui::Rect& frame) {
  auto view = std::make_shared<ThumbView>();
  view->setFrame(frame);
  std::weak_ptr<ThumbView> weak = std::static_pointer_cast<ThumbView>(view->shared());
  // The target closure holds the thumb weakly, so the thumb's own target list does not keep it
  // alive.
  view->addTarget(
      view.get(),
      [weak](ui::Control&, const ui::Event*) {
        if (auto self = weak.lock()) self->didTouch();
      },
      ui::kControlEventTouchUpInside);
  view->setClipsToBounds(true);
  view->imageView()->setContentMode(ui::ContentMode::ScaleAspectFill);
  return view;
}

ThumbView::ThumbView() : ui::Button(ui::ButtonType::Custom) {}

void ThumbView::setThumbImage(std::shared_ptr<const gfx::Image> image) {
  setImage(std::move(image), ui::kControlStateNormal);
}

// Turning the border off clears only its colour; the 1-point width set earlier stays but draws
// nothing.
void ThumbView::setHasBorder(bool border) {
  if (border) {
    layer()->setBorderWidth(1);
    layer()->setBorderColor(ui::Color::white(0.85, 1));
  } else {
    layer()->setBorderColor(ui::Color::clearColor());
  }
}

void ThumbView::layoutSubviews() {
  ui::Button::layoutSubviews();
  // The image view takes the whole bounds, so the aspect-fill picture covers the square and is
  // cropped by clipsToBounds.
  imageView()->setFrame(bounds());
}

// The tag is the index layoutSubviews assigned; a thumb without a live controller ignores the tap.
void ThumbView::didTouch() {
  if (auto controller = controller_.lock()) controller->didSelectThumbAtIndex(tag());
}

// --- Grid ---

std::shared_ptr<ThumbsView> ThumbsView::create(const ui::Rect& frame) {
  // create builds the body panel through init; layoutSubviews later resizes that panel.
  auto view = std::make_shared<ThumbsView>(frame);
  view->init();
  return view;
}

void ThumbsView::init() {
  thumbsHaveBorder_ = false;
  // 6 per row on iPad and 4 elsewhere; a data source override applied in loadView replaces this.
  thumbsPerRow_ = ui::isPad() ? 6 : 4;
  thumbSize_ = {66, 66};
  bodyView_ = std::make_shared<ui::View>(ui::Rect(0, 0, 0, 0));
  bodyView_->setBackgroundColor(ui::Color::white(0, 0.6));
  // Inserted at index 0 so that thumbs added later draw above the translucent panel.
  insertSubview(bodyView_, 0);
}

void ThumbsView::reloadData() {
  // Pooling every thumb and emptying the placed range makes the next layout request every visible
  // index again.
  queueReusableThumbViews();
  setNeedsLayout();
}

void ThumbsView::queueReusableThumbViews() {
  // Iterates a copy because removeFromSuperview changes the subview list.
  std::vector<ui::ViewPtr> subviews = this->subviews();
  for (const auto& v : subviews) {
    if (auto thumb = std::dynamic_pointer_cast<ThumbView>(v)) {
      reusable_.push_back(thumb);
      thumb->removeFromSuperview();
    }
  }
  // INT_MAX to INT_MIN contains no index, so every index the next layout shows counts as new and
  // is fetched.
  firstVisible_ = INT_MAX;
  lastVisible_ = INT_MIN;
}

// Returns the most recently pooled thumb, or null when the pool is empty so the caller creates
// one.
std::shared_ptr<ThumbView> ThumbsView::dequeueReusableThumbView() {
  if (reusable_.empty()) return nullptr;
  auto thumb = reusable_.back();
  reusable_.pop_back();
  return thumb;
}

void ThumbsView::setBodyViewHeight(double h) {
  bodyView_->setFrame(ui::isPad() ? ui::Rect(10, 10, 500, h).integral()
                                  : ui::Rect(0, 10, 300, h).integral());
}

// Worked numbers with phone defaults: the usable width is 280 and the thumb 66, and 4 per row
// leaves 16 ≥ 5. That gives spacing s = round(16 / 5) = 3 and row pitch r = 69. 10 photos make 3
// rows and a content height of 69 × 3 + 3 + 40 = 250, with a 230-point panel.
void ThumbsView::layoutSubviews() {
  ui::ScrollView::layoutSubviews();
  auto source = dataSource_.lock();
  const ui::Rect b = bounds();
  const double tw = thumbSize_.width, th = thumbSize_.height;
  const int n = source ? std::max(0, source->thumbsViewNumberOfThumbs(*this)) : 0;
  const double usable = ui::isPad() ? 480 : 280;
  // INT_MIN in thumbsPerRow_ means as many as fit: floor(280 / 66) = 4.
  int perRow = thumbsPerRow_ == INT_MIN ? int(std::floor(usable / tw)) : thumbsPerRow_;
  // A new column count moves every thumb, so all are pooled and the placed range is emptied; the
  // comparison uses the count before the slack adjustment below.
  if (perRow != lastItemsPerRow_) queueReusableThumbViews();
  lastItemsPerRow_ = perRow;
  // Less than 5 points of slack drops one column; the max keeps at least one.
  if (usable - perRow * tw < 5) perRow -= 1;
  perRow = std::max(1, perRow);
  const double s = std::round((usable - tw * perRow) / (perRow + 1));
  const double r = std::trunc(s + th);
  const int rows = (n + perRow - 1) / perRow;
  const double contentHeight = r * rows + s + 20 + 20;
  // Setting the content size asks for another pass: only on a change.
  if (contentSize() != ui::Size{usable, contentHeight}) setContentSize({usable, contentHeight});
  setBodyViewHeight(contentHeight - 20);

  // The visible band starts at the top, ignoring negative bounce offsets, and reaches one row past
  // the bottom, so a partly shown row keeps its thumbs.
  const ui::Rect visible{b.origin.x, std::max(b.origin.y, 0.0), b.size.width, b.size.height + r};
  std::vector<ui::ViewPtr> subviews = this->subviews();
  for (const auto& v : subviews) {
    auto thumb = std::dynamic_pointer_cast<ThumbView>(v);
    if (thumb && !thumb->frame().intersects(visible)) {
      reusable_.push_back(thumb);
      thumb->removeFromSuperview();
    }
  }
  // Index window: with r 69 and offset 140, 2 rows are above, so the first index is 8 at 4 per
  // row. A 250-point height gives 250 / 69 → 3 rows, and last is min(n, (2 + 3 + 1) × 4 = 24).
  const int rowsAbove = r > 0 ? std::max(0, int(std::floor(b.origin.y / r))) : 0;
  const int visibleRows = r > 0 ? int(std::trunc(b.size.height) / r) : 0;
  const int first = std::max(0, rowsAbove * perRow);
  const int last = std::min(n, (rowsAbove + visibleRows + 1) * perRow);
  double y = rowsAbove * r + s + 20;
  double x = s + 10;
  int column = 0;
  // Only indices outside the previous window are fetched; thumbs already placed keep their frames.
  // The loop runs only when n is above 0, which needs a data source, so source is non-null inside
  // it.
  for (int i = first; i < last; ++i) {
    if (i < firstVisible_ || i >= lastVisible_) {
      auto thumb = source->thumbsViewThumbForIndex(*this, i);
      if (thumb) {
        thumb->setFrame({x, y, tw, th});
        thumb->setTag(i);
        thumb->setHasBorder(thumbsHaveBorder_);
        addSubview(thumb);
      }
    }
    // Wraps after perRow columns and moves down by s + th.
    if (++column == perRow) {
      column = 0;
      x = s + 10;
      y += s + th;
    } else {
      x += s + tw;
    }
  }
  firstVisible_ = first;
  lastVisible_ = last;
  // Tall as its content, so that a container can scroll it as one view.
  const ui::Rect f = frame();
  ui::View::setFrame({f.origin.x, f.origin.y, f.size.width, contentHeight});
}

// --- Controller ---

void ThumbsViewController::setDataSource(std::weak_ptr<PhotoBrowserDataSource> dataSource) {
  // Swapping sources rebuilds the grid at once.
  dataSource_ = std::move(dataSource);
  reloadThumbs();
}

// The hooks bracket the reload; before loadView there is no grid, so only the hooks run.
void ThumbsViewController::reloadThumbs() {
  willLoadThumbs();
  if (thumbsView_) thumbsView_->reloadData();
  didLoadThumbs();
}

void ThumbsViewController::loadView() {
  const ui::Rect app = ui::Screen::mainScreen().applicationFrame();
  const double a = app.size.height, b = app.size.width;
  setWantsFullScreenLayout(true);
  // Its own scrolling is switched off; the grid resizes itself to its content height in
  // layoutSubviews.
  thumbsView_ = ThumbsView::create({10, 0, ui::isPad() ? 480.0 : 300.0, a - 44 - 42});
  auto self = std::static_pointer_cast<ThumbsViewController>(sharedController());
  // The controller is both the grid's data source and the controller its taps go to; the grid
  // holds both weakly.
  thumbsView_->setDataSource(self);
  thumbsView_->setController(self);
  thumbsView_->setScrollsToTop(true);
  thumbsView_->setScrollEnabled(false);
  thumbsView_->setAlwaysBounceVertical(true);
  thumbsView_->setBackgroundColor(std::nullopt);
  thumbsView_->setTag(777);
  // Overrides apply only when the source answers; an empty optional keeps the grid's defaults.
  if (auto source = dataSource()) {
    if (auto border = source->thumbsHaveBorder()) thumbsView_->setThumbsHaveBorder(*border);
    if (auto size = source->thumbSize()) thumbsView_->setThumbSize(*size);
    if (auto perRow = source->thumbsPerRow()) thumbsView_->setThumbsPerRow(*perRow);
  }
  auto container = std::make_shared<ui::View>(ui::Rect(0, 0, ui::isPad() ? 500.0 : 320.0, a - 86));
  auto background = std::make_shared<ui::ImageView>(ui::Rect(0, 0, b, a - 44));
  background->setImage(gfx::Image::named(ui::isPad() ? "img_bg-568h@2x.png" : "img_bg.png",
                                         ui::Screen::mainScreen().scale()));
  container->addSubview(background);
  container->addSubview(thumbsView_);
  setView(container);
}

void ThumbsViewController::viewWillAppear(bool animated) {
  if (auto nav = navigationController()) {
    // Translucency is recorded on the first appearance only; later appearances find the bar
    // already forced translucent and would record that instead of the value to restore.
    if (!viewDidAppearOnce_) {
      viewDidAppearOnce_ = true;
      navbarWasTranslucent_ = nav->navigationBar()->isTranslucent();
    }
    nav->navigationBar()->setTranslucent(true);
  }
  ui::ViewController::viewWillAppear(animated);
}

void ThumbsViewController::viewWillDisappear(bool animated) {
  if (auto nav = navigationController()) {
    // Restores the recorded value, or sets it opaque when no navigation controller was present on
    // appearance to record one.
    nav->navigationBar()->setTranslucent(viewDidAppearOnce_ ? navbarWasTranslucent_ : false);
  }
  ui::ViewController::viewWillDisappear(animated);
}

int ThumbsViewController::thumbsViewNumberOfThumbs(ThumbsView&) {
  auto source = dataSource();
  return source ? source->numberOfPhotos() : 0;
}

std::shared_ptr<ThumbView> ThumbsViewController::thumbsViewThumbForIndex(ThumbsView& view,
                                                                         int index) {
  // Reuses a pooled thumb if one is available; a new thumb is given this controller for its taps.
  auto thumb = view.dequeueReusableThumbView();
  if (!thumb) {
    thumb = ThumbView::create({});
    thumb->setController(std::static_pointer_cast<ThumbsViewController>(sharedController()));
  }
  auto source = dataSource();
  if (!source) return thumb;
  // A source that answers the thumb-view form receives the thumb and sets its image itself.
  // Otherwise the returned image, possibly null, is set for the normal state.
  if (source->answersThumbImageAtIndexThumbView()) {
    source->thumbImageAtIndex(index, thumb);
  } else {
    thumb->setThumbImage(source->thumbImageAtIndex(index));
  }
  return thumb;
}

void ThumbsViewController::didSelectThumbAtIndex(int index) {
  auto nav = navigationController();
  if (!nav) return;
  // The viewer gets the same weak data source and starts at the tapped index; without a navigation
  // controller the tap does nothing.
  nav->pushViewController(PhotoScrollViewController::create(dataSource_, index), true);
}
