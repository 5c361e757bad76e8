/*
 * Adapts the phone's artist and act pages to the tablet's two columns, with the pictures on the
 * left and the text on the right. The artist page runs rearrange once after build. It adds a
 * heading and a country label to the left column, drops the third tab and splits the remaining
 * two. Each text label gets its frame by measuring the text at the label font in a fixed column
 * width. The scroll height then follows the text: the artist page only ever grows it, while the
 * act page sets it on every call.
 */
#include "liveshow/views/ipad/kvt_live_show_pages_ipad.h"

#include <algorithm>
#include <cmath>

#include "liveshow/live_show_support.h"
#include "platform/base/locale.h"
#include "platform/gfx/string_drawing.h"
#include "platform/ui/device.h"
#include "shell/kit/fonts.h"
#include "shell/kit/text.h"
#include "shell/localization/string_localization.h"

namespace {

using live_show_support::appWidth;
using live_show_support::dark;
using live_show_support::filled;
using live_show_support::rule;

bool hasText(const std::optional<std::string>& text) { return text && !text->empty(); }

// The text's height in whole points in a content label; 0 for none.
double measure(const std::optional<std::string>& text) {
  // Null or empty text measures 0. The height is rounded up so frames land on whole points, and
  // 256 is the 300-point label less its 22-point insets on each side.
  if (!hasText(text)) return 0;
  return std::ceil(gfx::sizeWithFont(*text, screen_kit::font(screen_kit::kFontLight, 12),
                                     gfx::Size(256, 1e9), gfx::LineBreakMode::WordWrap)
                       .height);
}

// Shows the text, or the empty-content text without one, in `frame`.
void show(KVTContentInsetLabel& label, const std::optional<std::string>& text,
          const ui::Rect& frame) {
  // Without text the placeholder is shown, but the frame still uses the measured height of 0, so
  // only the padding sets its height.
  label.setText(hasText(text) ? *text
                              : screen_kit::localizedText("live_liveshow_artist_content_empty"));
  label.setFrame(frame);
  label.layoutSubviews();
}

// Grows the page's content to `height`, never shrinks it.
void growContent(ui::ScrollView& page, double height) {
  // Only the height is compared; the width is reset to the app width whenever the page grows.
  if (height > page.contentSize().height) page.setContentSize({appWidth(), height});
}

}  // namespace

// --- Artist page ---

std::shared_ptr<KVTLiveShowArtistViewiPad> KVTLiveShowArtistViewiPad::initWithFrame(
    const ui::Rect& frame, const std::shared_ptr<KVTArtist>& artist) {
  std::shared_ptr<KVTLiveShowArtistViewiPad> view(new KVTLiveShowArtistViewiPad(frame));
  // The phone page is built first; rearrange then moves or removes its views and adds the left
  // column.
  view->build(artist);
  view->rearrange();
  return view;
}

void KVTLiveShowArtistViewiPad::rearrange() {
  const double w = appWidth();
  buttonRow()->setFrame({w - 350, 33, 300, 31});
  backgroundTopPart()->setFrame({50, 33, 300, 295});

  // The country information's heading in the left column.
  originalButtonRow_ = std::make_shared<ui::View>(ui::Rect(50, 358, 250, 31));
  originalButtonRow_->addSubview(filled({0, 0, 300, 1}, rule()));
  countryTap_ = std::make_shared<KVTContentInsetLabel>(ui::Rect(0, 1, 300, 30));
  countryTap_->leftInset = 22;
  countryTap_->setBackgroundColor(dark());
  countryTap_->textLabel()->setFont(screen_kit::font(screen_kit::kFontMedium, 12));
  countryTap_->textLabel()->setTextColor(ui::Color::whiteColor());
  countryTap_->setText(screen_kit::localizedText("live_liveshow_country_info_button_title"));
  countryTap_->layoutSubviews();
  originalButtonRow_->addSubview(countryTap_);
  originalButtonRow_->addSubview(filled({99, 1, 1, 30}, dark()));
  addSubview(originalButtonRow_);

  // Starts at 389, directly under the 31-point heading row at 358.
  originalContentLabel_ = std::make_shared<KVTContentInsetLabel>(ui::Rect(50, 389, 300, 50));
  originalContentLabel_->topInset = 0;
  originalContentLabel_->leftInset = 22;
  originalContentLabel_->rightInset = 22;
  originalContentLabel_->bottomInset = 0;
  originalContentLabel_->setBackgroundColor(dark());
  auto& text = originalContentLabel_->textLabel();
  text->setFont(screen_kit::font(screen_kit::kFontLight, 12));
  text->setTextColor(ui::Color::whiteColor());
  text->setNumberOfLines(200);
  text->setLineBreakMode(gfx::LineBreakMode::WordWrap);
  // Uses the country text for the current locale; with no artist, or no info for that locale, the
  // placeholder is shown.
  auto info =
      artist() ? artist()->artistInfoForLocale(base::Locale::current().identifier()) : nullptr;
  addTextToOriginalContentLabel(info ? std::optional<std::string>(info->countryInfo())
                                     : std::nullopt);
  addSubview(originalContentLabel_);

  // Two tabs: the country information has its own place now.
  thirdTab()->removeFromSuperview();
  separatorTab3()->removeFromSuperview();
  firstTab()->setFrame({0, 1, 150, 30});
  secondTab()->setFrame({150, 1, 150, 30});
  separatorTab1()->setFrame({149, 1, 1, 30});
  separatorTab2()->setFrame({149, 1, 1, 30});
  separatorBackgroundButtons()->setFrame({0, 0, 200, 1});
}

void KVTLiveShowArtistViewiPad::addTextToContentLabel(const std::optional<std::string>& text) {
  const double h = measure(text);
  // The right column's label begins at y 64, below the button row that spans 33 to 64.
  show(*contentLabel(), text, {appWidth() - 350, 64, 300, h + 40});
  // Example: a 200-point text needs at least 320 points of content.
  growContent(*this, h + 120);
}

void KVTLiveShowArtistViewiPad::addTextToOriginalContentLabel(
    const std::optional<std::string>& text) {
  // Does nothing until rearrange has created the label.
  if (!originalContentLabel_) return;
  const double h = measure(text);
  show(*originalContentLabel_, text, {50, 389, 300, h + 50});
  // Down to the label's end and a margin, so that a long country text can
  // be scrolled to its last line.
  growContent(*this, std::max(h + 120, 389 + h + 50 + 20));
}

// --- Act page ---

std::shared_ptr<KVTLiveShowActsViewiPad> KVTLiveShowActsViewiPad::initWithFrame(
    const ui::Rect& frame, const KVTAct& act) {
  std::shared_ptr<KVTLiveShowActsViewiPad> view(new KVTLiveShowActsViewiPad(frame));
  view->setUpWithAct(act);
  return view;
}

void KVTLiveShowActsViewiPad::setupView(const std::string& title, const std::string& song,
                                        std::shared_ptr<const gfx::Image> image,
                                        const std::string& purchaseMode,
                                        const std::optional<std::string>& text) {
  KVTLiveShowActsView::setupView(title, song, std::move(image), purchaseMode, text);
  // After the base layout, the picture block is moved to the same left place as on the artist
  // page.
  backgroundTopPart()->setFrame({50, 33, 300, 295});
}

void KVTLiveShowActsViewiPad::addTextToContentLabel(const std::optional<std::string>& text) {
  const double h = measure(text);
  // The label starts at 33, level with the top of the picture block.
  show(*contentLabel(), text, {appWidth() - 350, 33, 300, h + 40});
  // Set, not grown, so the act page's scroll height follows this text alone.
  setContentSize({appWidth(), h + 120});
  // Draws a 1-point rule along the label's top edge.
  contentLabel()->addSubview(filled({0, 0, 300, 1}, rule()));
}
