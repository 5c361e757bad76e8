/*
 * Builds a music shop row in code: a cell that cannot be selected, with a clear background, a
 * translucent panel, a flag, three labels, a buy button and a separator. The constructor adds all
 * of these to the content view once. addTarget later swaps the button when the purchase mode
 * changes, and rewires its tap action for the row being shown.
 */
#include "content/shop/kvt_music_shop_cell.h"

#include "content/content_support.h"
#include "platform/gfx/image.h"
#include "platform/ui/device.h"
#include "shell/kit/fonts.h"
#include "shell/kit/labels.h"
#include "shell/kit/text.h"
#include "shell/localization/string_localization.h"

KVTMusicShopCell::KVTMusicShopCell(const std::string& reuseIdentifier)
    : ui::TableViewCell(ui::TableViewCellStyle::Default, reuseIdentifier) {
  auto clear = std::make_shared<ui::View>();
  clear->setBackgroundColor(ui::Color::clearColor());
  setBackgroundView(clear);
  setSelectionStyle(ui::TableViewCellSelectionStyle::None);

  background_ = std::make_shared<ui::View>(ui::Rect(10, 0, 300, 66));
  background_->setBackgroundColor(ui::Color::white(0, 0.6));
  flagImageView_ = std::make_shared<ui::ImageView>(ui::Rect(20, 8, 16, 16));
  countryLabel_ =
      screen_kit::makeLabel({46, 10, 162, 14}, {.font = screen_kit::kFontMedium, .size = 13});
  artistLabel_ =
      screen_kit::makeLabel({46, 28, 162, 14}, {.font = screen_kit::kFontLight, .size = 12});
  songLabel_ =
      screen_kit::makeLabel({46, 44, 162, 14}, {.font = screen_kit::kFontItalic, .size = 12});
  // Starts in song mode, matching the initial true of purchaseModeSong_, so addTarget rebuilds the
  // button only on a switch to album mode.
  purchaseButton_ = makeButton(true);
  separator_ = std::make_shared<ui::View>(ui::Rect(10, 0, 300, 1));
  separator_->setBackgroundColor(ui::Color::rgba(68 / 255.0, 70 / 255.0, 68 / 255.0, 1));

  for (const ui::ViewPtr& v :
       {background_, ui::ViewPtr(flagImageView_), ui::ViewPtr(countryLabel_),
        ui::ViewPtr(artistLabel_), ui::ViewPtr(songLabel_), ui::ViewPtr(purchaseButton_),
        separator_})
    contentView()->addSubview(v);
}

std::shared_ptr<KVTIconButton> KVTMusicShopCell::makeButton(bool songMode) const {
  return std::make_shared<KVTIconButton>(
      ui::Rect(212, 19, 88, 30), "btn_blue.png",
      screen_kit::localizedText(songMode ? "live_liveshow_buy_song_button_title"
                                         : "live_liveshow_buy_album_button_title"),
      "btn_music_shop.png");
}

void KVTMusicShopCell::setFlagImageForCountryCode(const std::string& countryCode) {
  // The comparison is exact: a screen of scale 3 also gets the "_16.png" file, loaded at scale 3.
  const bool retina = ui::Screen::mainScreen().scale() == 2.0;
  flagImageView_->setImage(gfx::Image::named(countryCode + (retina ? "_32.png" : "_16.png"),
                                             ui::Screen::mainScreen().scale()));
}

void KVTMusicShopCell::addTarget(PurchaseAction action, int arrayIdx, bool purchaseModeSong) {
  // A mode change needs a new button, since the title is fixed when makeButton builds it.
  if (purchaseModeSong != purchaseModeSong_) {
    auto replacement = makeButton(purchaseModeSong);
    // Same place: the tablet may have moved the old one.
    replacement->setFrame(purchaseButton_->frame());
    // The old button leaves the content view; the replacement is added at the end of this method.
    purchaseButton_->removeFromSuperview();
    purchaseButton_ = replacement;
    purchaseModeSong_ = purchaseModeSong;
  }
  // The tag carries the row index, so the action can tell which song was tapped; a reused cell
  // gets the new index on every call.
  purchaseButton_->setTag(arrayIdx);
  // Clearing every target first keeps a reused cell from also firing the previous row's action.
  purchaseButton_->removeTarget(nullptr);
  purchaseButton_->addTarget(
      this,
      [action = std::move(action)](ui::Control& sender, const ui::Event*) {
        // An empty action, or a sender that is not an icon button, does nothing.
        if (auto* button = dynamic_cast<KVTIconButton*>(&sender); button && action) action(*button);
      },
      ui::kControlEventTouchUpInside);
  // Needed after a mode change, because the replacement button is not yet in the content view.
  contentView()->addSubview(purchaseButton_);
}
