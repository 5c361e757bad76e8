/*
 * Builds and fills a results row: a shaded name band, a lighter points band, a top separator, a
 * flag, and country and points labels, plus a rank label in the numbered layout only. Both
 * constructors go through build, which differs only in whether the rank label exists and where the
 * flag and country sit. setNumberText picks the largest font that fits the rank slot and records
 * each shrunk font it readies in one process-wide list, so fitNumbersAhead can run it on a
 * throwaway cell before a scoreboard is built. The free functions supply the shared colours, the
 * flag file name and the localized points text.
 */
#include "liveshow/views/kvt_final_result_cell.h"

#include <algorithm>
#include <vector>

#include "liveshow/live_show_support.h"
#include "platform/base/format.h"
#include "platform/gfx/image.h"
#include "platform/gfx/string_drawing.h"
#include "platform/ui/device.h"
#include "shell/kit/labels.h"
#include "shell/kit/text.h"

namespace kvtresults {

// Each colour is built anew at every call; this shade is the name band's normal colour and is also
// what the detail list gives its points band.
ui::Color shadeColor() { return ui::Color::white(0, 0.6); }
ui::Color pointsShadeColor() { return ui::Color::white(1, 0.2); }
ui::Color highlightColor() { return ui::Color::rgba(47 / 255.0, 200 / 255.0, 215 / 255.0, 0.6); }
ui::Color headlineHighlightColor() {
  return ui::Color::rgba(47 / 255.0, 200 / 255.0, 215 / 255.0, 1);
}
ui::Color separatorColor() { return ui::Color::rgba(68 / 255.0, 70 / 255.0, 68 / 255.0, 1); }

std::string flagImageName(const std::string& countryCode) {
  // Only a scale of exactly 2 picks the _32 file; any other scale picks _16, so "de" gives
  // "de_32.png" at scale 2 and "de_16.png" at scale 1.
  const bool retina = ui::Screen::mainScreen().scale() == 2.0;
  return countryCode + (retina ? "_32.png" : "_16.png");
}

std::string pointsText(int points) {
  // Only exactly 1 takes the singular text, which is returned without the number filled in; 0 and
  // every other count take the plural format.
  if (points == 1) {
    const char* key = "live_results_point_text";
    return screen_kit::localizedText(key);
  }
  const char* key = "live_results_points_text";
  // The table's text is a format from outside: the safe formatter only.
  return base::format(screen_kit::localizedText(key), points);
}

}  // namespace kvtresults

// The numbered layout, with a rank label.
KVTFinalResultCell::KVTFinalResultCell(ui::TableViewCellStyle style,
                                       const std::string& reuseIdentifier)
    : ui::TableViewCell(style, reuseIdentifier) {
  build(true);
}

// The NoNumber tag keeps this constructor private, so the detail layout is reached only through
// initWithNoNumberAndStyle.
KVTFinalResultCell::KVTFinalResultCell(NoNumber, ui::TableViewCellStyle style,
                                       const std::string& reuseIdentifier)
    : ui::TableViewCell(style, reuseIdentifier) {
  build(false);
}

std::shared_ptr<KVTFinalResultCell> KVTFinalResultCell::initWithNoNumberAndStyle(
    ui::TableViewCellStyle style, const std::string& reuseIdentifier) {
  // Built with new rather than make_shared because the tagged constructor is private.
  return std::shared_ptr<KVTFinalResultCell>(
      new KVTFinalResultCell(NoNumber{}, style, reuseIdentifier));
}

void KVTFinalResultCell::build(bool numbered) {
  // A clear background view and colour let the table's own background show through; the shaded
  // bands added below give the row its look.
  auto clear = std::make_shared<ui::View>();
  clear->setBackgroundColor(ui::Color::clearColor());
  setBackgroundView(clear);
  setBackgroundColor(ui::Color::clearColor());

  // Frames assume a 320-wide row: name band from 10 to 210, points band from 210 to 310, separator
  // across both; adjustLeftPadding moves these same frames.
  backgroundViewBlack_ = std::make_shared<ui::View>(ui::Rect(10, 0, 200, 48));
  backgroundViewBlack_->setBackgroundColor(kvtresults::shadeColor());
  backgroundViewPoints_ = std::make_shared<ui::View>(ui::Rect(210, 0, 100, 48));
  backgroundViewPoints_->setBackgroundColor(kvtresults::pointsShadeColor());
  separatorTop_ = std::make_shared<ui::View>(ui::Rect(10, 0, 300, 1));
  separatorTop_->setBackgroundColor(kvtresults::separatorColor());
  // Without a rank the flag and country move 30 left and the country label gains those 30 in width
  // (200 becomes 230).
  flagImageView_ =
      std::make_shared<ui::ImageView>(numbered ? ui::Rect(50, 16, 16, 16) : ui::Rect(20, 16, 16, 16));
  flagImageView_->setTag(2);
  country_ = screen_kit::makeLabel(numbered ? ui::Rect(76, 14, 200, 20) : ui::Rect(46, 14, 230, 20),
                                   {.size = 12});
  points_ = screen_kit::makeLabel({210, 14, 100, 20}, {.size = 12});
  points_->setTextAlignment(gfx::TextAlignment::Center);

  // Bands and separator are added first so that the rank, flag and labels added after them draw on
  // top.
  for (const ui::ViewPtr& v : {backgroundViewBlack_, backgroundViewPoints_, separatorTop_})
    contentView()->addSubview(v);
  if (numbered) {
    number_ = screen_kit::makeLabel({20, 14, 20, 20}, {.size = 16});
    // The rank label's starting font becomes the base size that setNumberText shrinks from; in the
    // detail layout it stays the default 16-point system font.
    numberFont_ = number_->font();
    contentView()->addSubview(number_);
  }
  contentView()->addSubview(flagImageView_);
  contentView()->addSubview(country_);
  contentView()->addSubview(points_);
}

void KVTFinalResultCell::setNumberText(const std::string& text) {
  // The detail layout has no rank label, so the call does nothing there.
  if (!number_) return;
  // Two digits in a narrow slot: shrink rather than cut off, half a point
  // at a time, as a label shrinking its text to its width would.
  const double width = number_->bounds().size.width;
  // Sizes are tried from the base size down in half-point steps and the first that fits is kept;
  // if none above half fits, half the base is used. With a 16-point base, 16, 15.5, 15 and so on
  // are measured until one is no wider than the slot; if even 8.5 is too wide, 8 is used.
  const double minimum = numberFont_.pointSize() * 0.5;
  ui::Font font = numberFont_;
  // An empty text keeps the base font without any measuring.
  if (!text.empty()) {
    font = numberFont_.withSize(minimum);
    for (double s = numberFont_.pointSize(); s > minimum; s -= 0.5) {
      ui::Font f = numberFont_.withSize(s);
      if (gfx::sizeWithFont(text, f).width <= width) {
        font = f;
        break;
      }
    }
  }
  // The font is set only when it differs, so rows whose rank keeps its size leave the label's font
  // untouched.
  if (!(number_->font() == font)) number_->setFont(font);
  number_->setText(text);
  // A shrunk size is one the pages' fonts did not ready: its digits are
  // rasterised here rather than by the frame that first shows the row,
  // once for every row (rows live on the main thread).
  static std::vector<ui::Font> warmed;
  // The base font is skipped; each shrunk font is warmed once per process, digits only, at the
  // main screen's scale, and the static list is shared by every cell.
  if (!(font == numberFont_) && std::find(warmed.begin(), warmed.end(), font) == warmed.end()) {
    gfx::warmFonts({font}, "0123456789", ui::Screen::mainScreen().scale());
    warmed.push_back(font);
  }
}

void KVTFinalResultCell::fitNumbersAhead(int rows) {
  // A throwaway numbered cell has the same slot and base font as a real row, so it picks the same
  // sizes and warms them into the shared list.
  KVTFinalResultCell scratch(ui::TableViewCellStyle::Default, "");
  // Rows count from 1, as the rank texts do.
  for (int row = 1; row <= rows; ++row) scratch.setNumberText(rankText(row));
}

std::string KVTFinalResultCell::rankText(int row) {
  // Rows below 10 get a leading zero: 7 gives "07", 12 gives "12", 0 gives "00".
  return base::printfString(row < 10 ? "0%d" : "%d", row);
}

void KVTFinalResultCell::setFlagImageForCountryCode(const std::string& countryCode) {
  // The image is looked up by the flagImageName file name at the main screen's scale.
  flagImageView_->setImage(gfx::Image::named(kvtresults::flagImageName(countryCode),
                                             ui::Screen::mainScreen().scale()));
}

void KVTFinalResultCell::adjustLeftPadding(double p) {
  // Positions are those of the numbered layout, each moved right by p; a p of 0 restores a
  // numbered row's build-time frames.
  backgroundViewBlack_->setFrame({p + 10, 0, 200, 48});
  backgroundViewPoints_->setFrame({p + 210, 0, 100, 48});
  separatorTop_->setFrame({p + 10, 0, 300, 1});
  flagImageView_->setFrame({p + 50, 16, 16, 16});
  country_->setFrame({p + 76, 14, 200, 20});
  points_->setFrame({p + 210, 14, 100, 20});
  if (number_) number_->setFrame({p + 20, 14, 20, 20});
}

void KVTFinalResultCell::setHighlighted(bool highlighted, bool animated) {
  // The base call runs first; the name band then takes the highlight colour only while the row is
  // highlighted and allowHighlight_ is set, which is false by default, so rows stay shaded unless
  // enabled.
  ui::TableViewCell::setHighlighted(highlighted, animated);
  backgroundViewBlack_->setBackgroundColor(highlighted && allowHighlight_
                                               ? kvtresults::highlightColor()
                                               : kvtresults::shadeColor());
}
