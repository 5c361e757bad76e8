/*
 * Builds the running-order strip's cells: each setup step adds one part after a 5-point gap from
 * the x it is given and returns where the next part begins, and the factory sets the cell's width
 * to the last x returned. After the strip gives a cell a new width, adjustWidthFromOriginal moves
 * the parts by half the change to centre them, and adjustFont shows the parts at full alpha only
 * while the cell overlaps its parent's bounds, at 0.6 otherwise. The label cell reuses these
 * steps, adds an optional icon and drops the splitter for the opening act. The hit view hands
 * every touch inside it to the strip's scroll view.
 */
#include "liveshow/views/kvt_horizontal_timeline.h"

#include <cmath>

#include "platform/base/locale.h"
#include "platform/gfx/image.h"
#include "platform/gfx/string_drawing.h"
#include "platform/ui/device.h"
#include "shell/kit/fonts.h"

namespace {

ui::Font medium12() { return screen_kit::font(screen_kit::kFontMedium, 12); }

// Width of the text in the 12-point medium font, word-wrapped in a box maxWidth wide and 27 high,
// rounded up to whole points; empty text gives 0 without measuring.
double measure(const std::string& text, double maxWidth) {
  if (text.empty()) return 0;
  return std::ceil(
      gfx::sizeWithFont(text, medium12(), gfx::Size(maxWidth, 27), gfx::LineBreakMode::WordWrap)
          .width);
}

// The strip's texts never change once built and each is shown again at
// every later frame: stored when first drawn rather than drawn straight
// once and then stored, which would put a second drawing into the next
// page switch.
class StripLabel : public ui::Label {
 public:
  using ui::Label::Label;
  bool drawsStraightSafely() const override { return false; }
};

std::shared_ptr<ui::Label> stripLabel(const ui::Rect& frame, const std::string& text) {
  auto l = std::make_shared<StripLabel>(frame.integral());
  l->setFont(medium12());
  l->setTextColor(ui::Color::whiteColor());
  l->setBackgroundColor(ui::Color::clearColor());
  l->setText(text);
  return l;
}

// Whether the cell overlaps its strip's window; a neighbour that only
// touches the window's edge is outside it.
bool underWindow(const ui::View& cell) {
  // A cell without a superview counts as outside the window.
  auto parent = cell.superview();
  if (!parent) return false;
  const ui::Rect f = cell.frame(), w = parent->bounds();
  // Comparisons are strict: a cell spanning 0 to 100 beside a window starting at 100 gives 100 <
  // 100, false, so it is faded.
  return f.minX() < w.maxX() && w.minX() < f.maxX() && f.minY() < w.maxY() &&
         w.minY() < f.maxY();
}

void fade(ui::View* view, double alpha) {
  if (view) view->setAlpha(alpha);
}

}  // namespace

// --- Artist cell ---

std::shared_ptr<KVTHorizontalTimelineCell> KVTHorizontalTimelineCell::initWithFrame(
    const ui::Rect& frame, const std::shared_ptr<KVTArtist>& artist) {
  // Built with new because the constructor is protected.
  std::shared_ptr<KVTHorizontalTimelineCell> cell(new KVTHorizontalTimelineCell(frame));
  cell->artist_ = artist;
  // Splitter, number, flag and country in that order, each taking the x the previous one returned;
  // a null artist still gets every part, with empty texts and no flag image.
  double x = cell->setupLeftSplitter();
  x = cell->setupNumber(artist ? artist->ddi() : "", x);
  x = cell->setupFlag(artist ? artist->countryCode() : "", x);
  // The country name comes from the artist's info for the current locale; with no info it is
  // empty.
  auto info = artist ? artist->artistInfoForLocale(base::Locale::current().identifier()) : nullptr;
  x = cell->setupCountry(info ? info->countryName() : "", x);
  // Only the width changes: the splitter ends at 3, a 20-wide code at 28, the flag at 49, and a
  // 60-wide name at 114 plus a 5-point margin, giving 119.
  ui::Rect f = frame;
  f.size.width = x;
  cell->setFrame(f);
  return cell;
}

double KVTHorizontalTimelineCell::setupLeftSplitter() {
  // The splitter spans x 2 to 3; returning 3 puts the next part's gap right after it.
  left_ = std::make_shared<ui::ImageView>(ui::Rect(2, 12, 1, 27));
  left_->setImage(gfx::Image::named("img_trenner.png", ui::Screen::mainScreen().scale()));
  addSubview(left_);
  return 3;
}

double KVTHorizontalTimelineCell::setupNumber(const std::string& text, double x) {
  // The code is measured no wider than 27 points.
  const double width = measure(text, 27);
  numberLabel_ = stripLabel({x + 5, 12, width, 27}, text);
  addSubview(numberLabel_);
  return x + 5 + width;
}

double KVTHorizontalTimelineCell::setupFlag(const std::string& countryCode, double x) {
  flag_ = std::make_shared<ui::ImageView>(ui::Rect(x + 5, 17.5, 16, 16));
  const bool retina = ui::Screen::mainScreen().scale() == 2.0;
  // An empty code leaves the flag view without an image but still reserves its 16 points; the file
  // name follows the same scheme as kvtresults::flagImageName.
  if (!countryCode.empty())
    flag_->setImage(gfx::Image::named(countryCode + (retina ? "_32.png" : "_16.png"),
                                      ui::Screen::mainScreen().scale()));
  addSubview(flag_);
  return x + 5 + 16;
}

double KVTHorizontalTimelineCell::setupCountry(const std::string& text, double x) {
  const double width = measure(text, 200);
  countryNameLabel_ = stripLabel({x + 5, 12, width, 27}, text);
  addSubview(countryNameLabel_);
  // The country ends with a further 5-point gap that forms the cell's right margin.
  return x + 5 + width + 5;
}

void KVTHorizontalTimelineCell::shift(ui::View* view, double d) {
  if (!view) return;
  ui::Rect f = view->frame();
  f.origin.x += d;
  // Labels are made integral again after the shift, as stripLabel built them; image views keep
  // fractional origins such as the flag's 17.5.
  view->setFrame(dynamic_cast<ui::Label*>(view) ? f.integral() : f);
}

void KVTHorizontalTimelineCell::adjustWidthFromOriginal(double naturalWidth) {
  // Half the difference between current and natural width: a cell natural at 119 and stretched to
  // 159 moves its parts 20 right, and a narrower cell moves them left. The splitter is not moved.
  const double d = (frame().size.width - naturalWidth) / 2;
  shift(numberLabel_.get(), d);
  shift(flag_.get(), d);
  shift(countryNameLabel_.get(), d);
}

void KVTHorizontalTimelineCell::adjustFont() {
  const double alpha = underWindow(*this) ? 1.0 : 0.6;
  fade(countryNameLabel_.get(), alpha);
  fade(numberLabel_.get(), alpha);
  fade(flag_.get(), alpha);
}

// --- Label cell ---

std::shared_ptr<KVTHorizontalLabelTimelineCell> KVTHorizontalLabelTimelineCell::initWithFrame(
    const ui::Rect& frame, const std::string& label, int ident,
    const std::optional<std::string>& image) {
  std::shared_ptr<KVTHorizontalLabelTimelineCell> cell(new KVTHorizontalLabelTimelineCell(frame));
  cell->ident_ = ident;
  // The opening act is always the first page: nothing to split from.
  double x = ident == kTimelineIdentOpeningAct ? 0 : cell->setupLeftSplitter();
  // A missing or empty image name adds neither an icon nor space for one.
  if (image && !image->empty()) x = cell->setupImage(*image, x);
  // The label text goes through setupCountry, so it fills countryNameLabel_; numberLabel_ and
  // flag_ stay null in a label cell.
  x = cell->setupCountry(label, x);
  ui::Rect f = frame;
  f.size.width = x;
  cell->setFrame(f);
  return cell;
}

double KVTHorizontalLabelTimelineCell::setupImage(const std::string& imageName, double x) {
  image_ = std::make_shared<ui::ImageView>(ui::Rect(x + 5, 18.5, 13, 13));
  image_->setImage(gfx::Image::named(imageName, ui::Screen::mainScreen().scale()));
  addSubview(image_);
  return x + 5 + 13;
}

void KVTHorizontalLabelTimelineCell::adjustWidthFromOriginal(double naturalWidth) {
  // The base call moves the label; its null number and flag are passed over by shift.
  KVTHorizontalTimelineCell::adjustWidthFromOriginal(naturalWidth);
  shift(image_.get(), (frame().size.width - naturalWidth) / 2);
}

void KVTHorizontalLabelTimelineCell::adjustFont() {
  KVTHorizontalTimelineCell::adjustFont();
  // The icon follows the same window test as the rest of the cell.
  fade(image_.get(), underWindow(*this) ? 1.0 : 0.6);
}

// --- Hit view ---

ui::ViewPtr KVTCustomScrollerHitView::hitTest(ui::Point p, const ui::Event* event) {
  // Any point inside returns the scroll view itself, so the strip receives the touch even where
  // the point lies outside its own frame; points outside return null and fall through to other
  // views.
  return pointInside(p, event) ? scrollView_ : nullptr;
}
