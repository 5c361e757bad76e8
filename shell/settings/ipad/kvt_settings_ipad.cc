/*
 * Widens the phone settings screens to the 540-point sheet by resetting the widths or x positions
 * of views and cell subviews after each base viewDidLoad and cellForRow. Settings rows 0 to 2 open
 * the tablet variants of the friendnet, twitter and language screens. Closing the settings sheet
 * first makes the root screen of the side-panel container's centre refresh itself, then dismisses
 * the sheet.
 */
#include "shell/settings/ipad/kvt_settings_ipad.h"

#include "platform/ui/image_view.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/switch.h"
#include "shell/settings/settings_style.h"
#include "shell/sidepanel/side_panel_controller.h"

using settings_style::setWidth;
using settings_style::setX;

namespace {

constexpr double kSheetWidth = 540;

// The social screens' rows: labels 400 wide, the switch at x 443, images
// as they are, everything else across the sheet.
void widenSocialCell(ui::TableViewCell& cell) {
  // Sorts each subview by type. Labels become 400 wide, switches move to x 443, image views stay
  // as they are, and anything else spans the sheet.
  for (const auto& sub : cell.contentView()->subviews()) {
    if (std::dynamic_pointer_cast<ui::Label>(sub)) {
      setWidth(*sub, 400);
    } else if (std::dynamic_pointer_cast<ui::Switch>(sub)) {
      setX(*sub, 443);
    } else if (!std::dynamic_pointer_cast<ui::ImageView>(sub)) {
      setWidth(*sub, kSheetWidth);
    }
  }
}

}  // namespace

// --- Settings ---

bool KVTSettingsViewControlleriPad::isKindOfClass(std::string_view name) const {
  return name == "KVTSettingsViewControlleriPad" || KVTSettingsViewController::isKindOfClass(name);
}

void KVTSettingsViewControlleriPad::viewDidLoad() {
  KVTSettingsViewController::viewDidLoad();
  // Runs after the base viewDidLoad, so the base's views exist. The background spans the sheet at
  // the shadow view's height.
  if (background()) background()->setFrame({0, 0, kSheetWidth, shadowView_->frame().size.height});
  setWidth(*shadowView_, kSheetWidth);
  setWidth(*tableView_, kSheetWidth);
  setWidth(*twitterNotice_, 500);
}

void KVTSettingsViewControlleriPad::viewWillAppear(bool animated) {
  KVTSettingsViewController::viewWillAppear(animated);
  // The close button is set again on every appearance.
  setCustomBackButtoniPad();
}

ui::TableViewCellPtr KVTSettingsViewControlleriPad::cellForRow(ui::TableView& table,
                                                               ui::IndexPath indexPath) {
  auto cell = KVTSettingsViewController::cellForRow(table, indexPath);
  // Every subview is widened here, image views included.
  for (const auto& sub : cell->contentView()->subviews()) setWidth(*sub, kSheetWidth);
  return cell;
}

ui::ViewControllerPtr KVTSettingsViewControlleriPad::screenForRow(int row) const {
  switch (row) {
    case 0:
      return std::make_shared<KVTFriendnetSettingsViewControlleriPad>();
    case 1:
      return std::make_shared<KVTTwitterSettingsViewControlleriPad>();
    case 2:
      return std::make_shared<KVTLanguageSettingsViewControlleriPad>();
    default:
      // Rows above 2 open nothing.
      return nullptr;
  }
}

void KVTSettingsViewControlleriPad::close() {
  auto nav = navigationController();
  // The presenter is taken from the navigation controller when there is one, otherwise from this
  // screen. A presenter that is not a SidePanelController skips the refresh.
  auto container = std::dynamic_pointer_cast<SidePanelController>(
      nav ? nav->presentingViewController() : presentingViewController());
  if (container) {
    ui::ViewControllerPtr root = container->centerPanel();
    if (auto centre = std::dynamic_pointer_cast<ui::NavigationController>(root)) {
      // An empty navigation stack gives a null root, which fails both class tests below.
      root = centre->viewControllers().empty() ? nullptr : centre->viewControllers().front();
    }
    if (KVTIsKindOfClass(root, "KVTLiveShowViewController")) {
      // The live show rebuilds its pages in the language chosen meanwhile:
      // with pages kept, a stored copy would only recount them.
      if (auto pages = std::dynamic_pointer_cast<KVTPageListOwner>(root)) pages->setArtists({});
      if (auto show = std::dynamic_pointer_cast<KVTConfigPushEnabledViewController>(root)) {
        show->reloadContent();
      }
    } else if (KVTIsKindOfClass(root, "KVTCountdownViewController")) {
      // The countdown is refreshed by replaying disappear and then appear, unanimated, so its
      // appear handling runs again.
      root->viewDidDisappear(false);
      root->viewDidAppear(false);
    }
  }
  // Without a navigation controller the refresh still runs, but nothing is dismissed.
  if (nav) nav->dismissViewControllerAnimated(true);
}

// --- Language ---

bool KVTLanguageSettingsViewControlleriPad::isKindOfClass(std::string_view name) const {
  return name == "KVTLanguageSettingsViewControlleriPad" ||
         KVTLanguageSettingsViewController::isKindOfClass(name);
}

void KVTLanguageSettingsViewControlleriPad::viewDidLoad() {
  KVTLanguageSettingsViewController::viewDidLoad();
  setWidth(*shadowView_, kSheetWidth);
  setWidth(*tableView_, kSheetWidth);
}

ui::TableViewCellPtr KVTLanguageSettingsViewControlleriPad::cellForRow(ui::TableView& table,
                                                                       ui::IndexPath indexPath) {
  auto cell = KVTLanguageSettingsViewController::cellForRow(table, indexPath);
  for (const auto& sub : cell->contentView()->subviews()) {
    if (std::dynamic_pointer_cast<ui::ImageView>(sub)) {
      // Image views, the checkmarks, go to x 497 (540 - 43), near the right edge; every other
      // subview spans the sheet.
      setX(*sub, kSheetWidth - 43);
    } else {
      setWidth(*sub, kSheetWidth);
    }
  }
  return cell;
}

// --- Twitter ---

bool KVTTwitterSettingsViewControlleriPad::isKindOfClass(std::string_view name) const {
  return name == "KVTTwitterSettingsViewControlleriPad" ||
         KVTTwitterSettingsViewController::isKindOfClass(name);
}

void KVTTwitterSettingsViewControlleriPad::viewDidLoad() {
  KVTTwitterSettingsViewController::viewDidLoad();
  // The close button appears only when displayedFromVC is set.
  if (displayedFromVC()) setCustomBackButtoniPad();
  setWidth(*shadowView(), kSheetWidth);
  setWidth(*tableView(), kSheetWidth);
}

ui::TableViewCellPtr KVTTwitterSettingsViewControlleriPad::cellForRow(ui::TableView& table,
                                                                      ui::IndexPath indexPath) {
  auto cell = KVTTwitterSettingsViewController::cellForRow(table, indexPath);
  widenSocialCell(*cell);
  return cell;
}

// --- Friendnet ---

bool KVTFriendnetSettingsViewControlleriPad::isKindOfClass(std::string_view name) const {
  return name == "KVTFriendnetSettingsViewControlleriPad" ||
         KVTFriendnetSettingsViewController::isKindOfClass(name);
}

void KVTFriendnetSettingsViewControlleriPad::viewDidLoad() {
  KVTFriendnetSettingsViewController::viewDidLoad();
  setWidth(*shadowView(), kSheetWidth);
  setWidth(*tableView(), kSheetWidth);
  // The unlink button is 500 wide, narrower than the 540-point sheet.
  setWidth(*unlinkButton(), 500);
}

ui::TableViewCellPtr KVTFriendnetSettingsViewControlleriPad::cellForRow(ui::TableView& table,
                                                                        ui::IndexPath indexPath) {
  auto cell = KVTFriendnetSettingsViewController::cellForRow(table, indexPath);
  widenSocialCell(*cell);
  return cell;
}
