/*
 * Fits the music shop to the tablet by overriding the phone controller's hooks. After the base
 * viewDidLoad it pins the table to a fixed 540 by 576 frame, and it moves the description and song
 * cells into fixed, wider columns.
 */
#include "content/shop/ipad/kvt_music_shop_view_controller_ipad.h"

void KVTMusicShopViewControlleriPad::viewDidLoad() {
  KVTMusicShopViewController::viewDidLoad();
  setCustomBackButtoniPad();
  ui::Rect frame = tableView()->frame();
  // Only the table's y origin is kept from the base layout; x, width and height are fixed.
  tableView()->setFrame({0, frame.origin.y, 540, 576});
}

bool KVTMusicShopViewControlleriPad::isKindOfClass(std::string_view name) const {
  return name == kClassName || KVTMusicShopViewController::isKindOfClass(name);
}

void KVTMusicShopViewControlleriPad::adjustDescriptionCell(ui::TableViewCell& cell) {
  auto label = cell.contentView()->viewWithTag(kMusicShopDescriptionLabelTag);
  // A cell without the tagged label is left unchanged.
  if (!label) return;
  ui::Rect frame = label->frame();
  label->setFrame({70, frame.origin.y, 400, frame.size.height});
}

void KVTMusicShopViewControlleriPad::adjustSongCell(KVTMusicShopCell& cell) {
  // Separator and background become 420 points wide from x 60, keeping their y and height.
  for (auto* panel : {&cell.separator(), &cell.background()}) {
    ui::Rect frame = (*panel)->frame();
    (*panel)->setFrame({60, frame.origin.y, 420, frame.size.height});
  }
  for (const auto& view : cell.contentView()->subviews()) {
    ui::Rect frame = view->frame();
    if (std::dynamic_pointer_cast<KVTIconButton>(view)) {
      // The icon button is right-aligned to x 470: an 88-point-wide button starts at 382.
      view->setFrame({470 - frame.size.width, frame.origin.y, frame.size.width, frame.size.height});
    } else if (std::dynamic_pointer_cast<ui::ImageView>(view)) {
      view->setFrame({70, frame.origin.y, frame.size.width, frame.size.height});
    } else if (std::dynamic_pointer_cast<ui::Label>(view)) {
      view->setFrame({96, frame.origin.y, 300, frame.size.height});
    }
  }
}
