#pragma once

#include "content/shop/kvt_music_shop_view_controller.h"

// The music shop on the tablet: the phone screen in a 540-point sheet, with
// wider rows, the close button and the tablet's microblog settings.
class KVTMusicShopViewControlleriPad : public KVTMusicShopViewController {
 public:
  static constexpr const char* kClassName = "KVTMusicShopViewControlleriPad";

  void viewDidLoad() override;
  bool isKindOfClass(std::string_view name) const override;

 protected:
  double descriptionWidth() const override { return 350; }
  ui::Rect errorViewFrame(const ui::Rect&) const override { return {0, 0, 550, 640}; }
  std::string twitterSettingsClassName() const override {
    return "KVTTwitterSettingsViewControlleriPad";
  }
  void adjustDescriptionCell(ui::TableViewCell& cell) override;
  void adjustSongCell(KVTMusicShopCell& cell) override;
};
