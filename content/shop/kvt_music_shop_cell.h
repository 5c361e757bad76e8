#pragma once

#include <functional>
#include <memory>
#include <string>

#include "content/widgets/kvt_icon_button.h"
#include "platform/ui/image_view.h"
#include "platform/ui/label.h"
#include "platform/ui/table_view.h"

// A song row of the music shop: flag, country, artist, title and a buy
// button whose tag is the song's index in the list. Main thread.
class KVTMusicShopCell : public ui::TableViewCell {
 public:
  using PurchaseAction = std::function<void(KVTIconButton& button)>;

  explicit KVTMusicShopCell(const std::string& reuseIdentifier);

  const std::shared_ptr<ui::View>& background() const { return background_; }
  const std::shared_ptr<ui::ImageView>& flagImageView() const { return flagImageView_; }
  const std::shared_ptr<ui::Label>& countryLabel() const { return countryLabel_; }
  const std::shared_ptr<ui::Label>& artistLabel() const { return artistLabel_; }
  const std::shared_ptr<ui::Label>& songLabel() const { return songLabel_; }
  const std::shared_ptr<KVTIconButton>& purchaseButton() const { return purchaseButton_; }
  const std::shared_ptr<ui::View>& separator() const { return separator_; }
  bool purchaseModeSong() const { return purchaseModeSong_; }

  // "<code>_16.png", or "<code>_32.png" on a screen of scale 2.
  void setFlagImageForCountryCode(const std::string& countryCode);
  // Titles the button for the mode (a new button when the mode changes),
  // tags it with the index and makes `action` its only tap target.
  void addTarget(PurchaseAction action, int arrayIdx, bool purchaseModeSong);

 private:
  std::shared_ptr<KVTIconButton> makeButton(bool songMode) const;

  std::shared_ptr<ui::View> background_;
  std::shared_ptr<ui::ImageView> flagImageView_;
  std::shared_ptr<ui::Label> countryLabel_;
  std::shared_ptr<ui::Label> artistLabel_;
  std::shared_ptr<ui::Label> songLabel_;
  std::shared_ptr<KVTIconButton> purchaseButton_;
  std::shared_ptr<ui::View> separator_;
  bool purchaseModeSong_ = true;
};
