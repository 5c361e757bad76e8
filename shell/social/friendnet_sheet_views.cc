/*
 * Builds the views of a compose sheet: a rounded shadowed card with a patterned background, a text
 * view drawn over horizontal ruled lines with an optional "From:" account row above the text, and
 * a dimming radial gradient backdrop. FriendnetTextView owns a RuledView behind its text and
 * re-frames it whenever the font, the content size or the layout changes, so the lines track the
 * text as it grows. The account row's buttons are created on demand by updateAccountsView and
 * positioned by layoutRows on the next layout pass. A few free functions answer platform questions
 * from the current device and main screen.
 */
#include "shell/social/friendnet_sheet_views.h"

#include "platform/base/bundle.h"
#include "platform/base/text.h"
#include "platform/gfx/context.h"
#include "platform/gfx/gradient.h"
#include "platform/gfx/image.h"
#include "platform/ui/application.h"
#include "platform/ui/device.h"
#include "platform/ui/window.h"

namespace {

// Loads a bundled image at the main screen's scale; a missing image yields a null pointer, which
// callers test for.
std::shared_ptr<gfx::Image> sheetImage(const std::string& name) {
  return gfx::Image::named(name, ui::Screen::mainScreen().scale());
}

// Shared by the card layer and, plus one point, by its clipped background view.
constexpr double kCardCornerRadius = 12;

}  // namespace

// A numeric comparison that is not Ascending means the system version is at least 5.0; numeric
// search compares "10.0" above "5.0", where a plain string comparison would not.
bool device_isIOS5() {
  // The JSON serialization class came with system 5.
  return base::compare(ui::Device::currentDevice().systemVersion(), "5.0", base::kNumericSearch) !=
         base::Ordering::Ascending;
}
bool device_isPhone() { return !ui::isPad(); }
bool device_isPad() { return ui::isPad(); }
// Only an exact scale of 2.0 counts; any other scale returns false.
bool device_isRetinaDisplay() { return ui::Screen::mainScreen().scale() == 2.0; }

// --- Card ---

FriendnetSheetCardView::FriendnetSheetCardView() { tweetSheetCardViewInit(); }
FriendnetSheetCardView::FriendnetSheetCardView(const ui::Rect& frame) : ui::View(frame) {
  tweetSheetCardViewInit();
}

// The shadow sits on the card's own layer, which does not clip. The pattern sits on a separate
// subview that clips to a radius of 13, so its corners are cut while the shadow still shows
// outside the card.
void FriendnetSheetCardView::tweetSheetCardViewInit() {
  setBackgroundColor(ui::Color::clearColor());
  layer()->setCornerRadius(kCardCornerRadius);
  layer()->setBorderWidth(1);
  layer()->setBorderColor(ui::Color::white(0.17));
  layer()->setShadowOpacity(1);
  layer()->setShadowOffset({0, 3});
  layer()->setShadowRadius(5);
  backgroundView_ = std::make_shared<ui::View>(bounds());
  backgroundView_->setClipsToBounds(true);
  backgroundView_->layer()->setCornerRadius(kCardCornerRadius + 1);
  // When the pattern image is missing, a flat light grey is used instead.
  if (auto pattern = sheetImage("FriendnetCardBackground")) {
    backgroundView_->setBackgroundColor(ui::Color::patternImage(pattern));
  } else {
    backgroundView_->setBackgroundColor(ui::Color::white(0.95));
  }
  backgroundView_->setAutoresizingMask(ui::kAutoresizingFlexibleWidth |
                                       ui::kAutoresizingFlexibleHeight);
  // Index 0 keeps the background behind any content added to the card later.
  insertSubview(backgroundView_, 0);
}

void FriendnetSheetCardView::layoutSubviews() {
  ui::View::layoutSubviews();
  // The null test covers a background cleared through setBackgroundView.
  if (backgroundView_) backgroundView_->setFrame(bounds());
}

// --- Ruled lines ---

RuledView::RuledView() { tweetRuledViewInit(); }
RuledView::RuledView(const ui::Rect& frame) : ui::View(frame) { tweetRuledViewInit(); }

// Redraw content mode repaints the lines on every resize instead of stretching them. Disabling
// interaction lets touches reach the text view underneath.
void RuledView::tweetRuledViewInit() {
  rowHeight_ = 20;
  lineWidth_ = 1;
  lineColor_ = ui::Color::white(0.5, 0.15);
  setBackgroundColor(ui::Color::clearColor());
  setContentMode(ui::ContentMode::Redraw);
  setUserInteractionEnabled(false);
}

void RuledView::drawRect(gfx::Context& ctx, const ui::Rect& rect) {
  // A zero or negative row height would keep y from advancing, so nothing is drawn.
  if (rowHeight_ <= 0) return;
  ctx.setStrokeColor(lineColor_);
  ctx.setLineWidth(lineWidth_);
  // Lines run 100 points past the frame's height, regardless of the dirty rect's height. With rows
  // of 20, a dirty rect starting at y 0 and a frame 300 high, lines fall at 0, 20, …, 380, which
  // makes 20 strokes.
  const double limit = frame().size.height + 100;
  for (double y = rect.origin.y; y < limit; y += rowHeight_) {
    ctx.beginPath();
    // Shifting by half the line width centres a 1-point line inside a pixel row: a line at y 20 is
    // stroked at 20.5 and fills 20 to 21 without blurring across two rows.
    ctx.moveTo({rect.origin.x + lineWidth_ / 2, y + lineWidth_ / 2});
    ctx.lineTo({rect.origin.x + rect.size.width + lineWidth_ / 2, y + lineWidth_ / 2});
    ctx.strokePath();
  }
}

// --- Text view ---

FriendnetTextView::FriendnetTextView() { textViewInit(); }
FriendnetTextView::FriendnetTextView(const ui::Rect& frame) : ui::TextView(frame) {
  textViewInit();
}

// Clipping is off because the ruled view may start above the text view's top or reach past its
// edge. The row height comes from the current font, so each ruled line matches one line of text.
void FriendnetTextView::textViewInit() {
  setClipsToBounds(false);
  ruledView_ = std::make_shared<RuledView>(ruledViewFrame());
  ruledView_->setLineColor(ui::Color::white(0.5, 0.15));
  ruledView_->setLineWidth(1);
  ruledView_->setRowHeight(font().lineHeight());
  insertSubview(ruledView_, 0);
}

// With an account name, a content height of 500 gives {0, 30, 1024, 700}; without one, it gives
// {0, -202, 1024, 900}.
ui::Rect FriendnetTextView::ruledViewFrame() const {
  const double content = contentSize().height;
  if (!accountName_.empty()) return {0, 30, 1024, content + 200};
  return {0, -202, 1024, content + 400};
}

ui::Rect FriendnetTextView::fromButtonFrame() const {
  return fromButton_ ? fromButton_->frame() : ui::Rect();
}

// Keeps the line spacing in step with a font change made after construction.
void FriendnetTextView::setFont(const ui::Font& f) {
  ui::TextView::setFont(f);
  if (ruledView_) ruledView_->setRowHeight(f.lineHeight());
}

// Growing content needs a taller ruled view, so the rows are laid out again at once.
void FriendnetTextView::setContentSize(ui::Size size) {
  ui::TextView::setContentSize(size);
  layoutRows();
}

void FriendnetTextView::layoutSubviews() {
  ui::TextView::layoutSubviews();
  layoutRows();
}

// Runs only when the account row is fully built. The "From:" button sits at (12, -21), above the
// text's origin. The account button goes 3 points to its right, and the line goes 2 points below
// its bottom. For a "From:" button 50 × 22, the account button lands at x 65 and the line at y 3.
// A top inset of 25 moves the text below the row.
void FriendnetTextView::layoutRows() {
  if (!accountName_.empty() && fromButton_ && accountButton_) {
    ui::Rect from = fromButton_->frame();
    from.origin = {12, -21};
    fromButton_->setFrame(from);
    ui::Rect account = accountButton_->frame();
    account.origin = {from.maxX() + 3, from.origin.y};
    accountButton_->setFrame(account);
    if (accountLine_) {
      ui::Rect line = accountLine_->frame();
      line.origin = {0, from.maxY() + 2};
      accountLine_->setFrame(line);
    }
    setContentInset({25, 0, 0, 0});
  }
  if (ruledView_) ruledView_->setFrame(ruledViewFrame());
}

void FriendnetTextView::setAccountName(const std::string& name) {
  // An unchanged name skips rebuilding the buttons.
  if (name == accountName_) return;
  accountName_ = name;
  updateAccountsView();
}

void FriendnetTextView::updateAccountsView() {
  // An empty name removes both buttons and drops them, so a later name creates them fresh.
  if (accountName_.empty()) {
    if (fromButton_) fromButton_->removeFromSuperview();
    if (accountButton_) accountButton_->removeFromSuperview();
    fromButton_.reset();
    accountButton_.reset();
    return;
  }
  // Both buttons share this one handler, so a tap on either reports the same touch.
  auto touched = [this](ui::Control&, const ui::Event*) { accountButtonTouched(); };
  // Each button is built once and reused; later calls with a new name only retitle the account
  // button.
  if (!fromButton_) {
    fromButton_ = ui::Button::withType(ui::ButtonType::Custom);
    fromButton_->setTitle(base::Bundle::mainBundle()->localizedStringForKey("From:"));
    fromButton_->titleLabel()->setFont(ui::Font::systemFont(17));
    fromButton_->setTitleColor(ui::Color::white(0.58));
    fromButton_->setTitleColor(ui::Color::white(1, 0.6), ui::kControlStateHighlighted);
    fromButton_->sizeToFit();
    fromButton_->addTarget(this, touched, ui::kControlEventTouchUpInside);
    addSubview(fromButton_);
  }
  if (!accountButton_) {
    accountButton_ = ui::Button::withType(ui::ButtonType::Custom);
    accountButton_->setTitleColor(ui::Color::blackColor());
    accountButton_->setTitleColor(ui::Color::white(1, 0.6), ui::kControlStateHighlighted);
    accountButton_->titleLabel()->setFont(ui::Font::systemFont(17));
    accountButton_->addTarget(this, touched, ui::kControlEventTouchUpInside);
    addSubview(accountButton_);
    // The separator line is created together with the account button, so it also exists only once.
    accountLine_ = std::make_shared<ui::ImageView>(sheetImage("FriendnetCardAccountLine"));
    addSubview(accountLine_);
  }
  accountButton_->setTitle(accountName_);
  accountButton_->sizeToFit();
  // The positions are set by layoutRows during the next layout pass, not here.
  setNeedsLayout();
}

void FriendnetTextView::accountButtonTouched() {
  // Only a delegate that is a FriendnetTextViewDelegate hears the touch; a plain text view
  // delegate is skipped.
  if (auto d = std::dynamic_pointer_cast<FriendnetTextViewDelegate>(delegate())) {
    d->tweetTextViewAccountButtonWasTouched(*this);
  }
}

// --- Backdrop ---

FriendnetGradientView::FriendnetGradientView() { tweetGradientViewInit(); }
FriendnetGradientView::FriendnetGradientView(const ui::Rect& frame) : ui::View(frame) {
  tweetGradientViewInit();
}

void FriendnetGradientView::tweetGradientViewInit() {
  setBackgroundColor(ui::Color::clearColor());
  // Drawn non-opaque, so the parts of the gradient that are partly transparent show the content
  // behind them.
  setOpaque(false);
  setContentMode(ui::ContentMode::Redraw);
}

void FriendnetGradientView::setCenterOffset(ui::Size offset) {
  // An equal offset skips the redraw.
  if (offset.width == centerOffset_.width && offset.height == centerOffset_.height) return;
  centerOffset_ = offset;
  setNeedsDisplay();
}

ui::Point FriendnetGradientView::gradientCenter() const {
  const ui::Rect b = bounds();
  // With bounds 320 × 480 and an offset of (0, -40), the centre is (160, 200).
  return {b.midX() + centerOffset_.width, b.midY() + centerOffset_.height};
}

void FriendnetGradientView::drawRect(gfx::Context& ctx, const ui::Rect& rect) {
  (void)rect;
  const ui::Point center = gradientCenter();
  double height = bounds().size.height;
  // The outer radius follows the key window's height, so the gradient spans the screen whatever
  // this view's size. With no key window, the view's own height is used.
  if (auto* key = ui::Application::sharedApplication()->keyWindow()) {
    height = key->bounds().size.height;
  }
  gfx::Gradient gradient({{0, ui::Color::white(0, 0.5)}, {1, ui::Color::white(0, 0.7)}});
  // The gradient runs from radius 50 (black at 50%) to half the height (black at 70%); at height
  // 480 the outer radius is 240. Both extend flags fill the inner disc with the start colour and
  // everything past the outer circle with the end colour.
  ctx.drawRadialGradient(gradient, center, 50, center, height / 2,
                         gfx::kGradientDrawsBeforeStartLocation |
                             gfx::kGradientDrawsAfterEndLocation);
}
