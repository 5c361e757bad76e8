/*
 * Runs two screens, the settings menu and the language chooser. The menu shows a notice label
 * above a three-row table whose titles come from kRowTitles; tapping a row pushes the screen from
 * screenForRow onto the same navigation stack. The language screen shows two radio rows that
 * reflect the integer stored under kLanguageSettingSelectionKey, which KVTLocalizedBundleFile also
 * reads. Selecting a row stores the choice, then reloads the side menu and this screen, so their
 * texts switch without leaving the screen.
 */
#include "shell/settings/kvt_settings_view_controller.h"

#include <cmath>

#include "platform/base/user_defaults.h"
#include "platform/ui/navigation_controller.h"
#include "shell/kit/analytics.h"
#include "shell/kit/fonts.h"
#include "shell/kit/labels.h"
#include "shell/kit/text.h"
#include "shell/localization/string_localization.h"
#include "shell/settings/kvt_friendnet_settings_view_controller.h"
#include "shell/settings/kvt_twitter_settings_view_controller.h"
#include "shell/settings/settings_style.h"
#include "shell/sidepanel/side_panel_controller.h"

using namespace settings_style;

namespace {

// The order must match the cases in screenForRow, because row i shows title i and opens screen i.
const char* kRowTitles[] = {"settings_friendnet_main_title", "settings_twitter_main_title",
                            "settings_language_main_title"};

// Floors the origin and ceils the far edges: {277.5, 20, 23, 23} becomes {277, 20, 24, 23}.
ui::Rect settingsIntegral(const ui::Rect& r) {
  const double x = std::floor(r.origin.x);
  const double y = std::floor(r.origin.y);
  return {x, y, std::ceil(r.origin.x + r.size.width) - x,
          std::ceil(r.origin.y + r.size.height) - y};
}

// Installs the controller's shared pointer as both data source and delegate of the table, so Self
// must derive from both interfaces.
template <typename Self>
void connect(ui::TableView& table, Self* self) {
  auto shared = std::dynamic_pointer_cast<Self>(self->sharedController());
  table.setDataSource(std::static_pointer_cast<ui::TableViewDataSource>(shared));
  table.setTableDelegate(std::static_pointer_cast<ui::TableViewDelegate>(shared));
}

}  // namespace

// --- Settings ---

bool KVTSettingsViewController::isKindOfClass(std::string_view name) const {
  return name == "KVTSettingsViewController" || KVTBaseContentViewController::isKindOfClass(name);
}

void KVTSettingsViewController::viewDidLoad() {
  KVTBaseContentViewController::viewDidLoad();
  setTitle(screen_kit::localizedText("menu_settings_title"));
  const double h = contentHeight();
  shadowView_ = settings_style::shadowView({0, 0, 320, h});
  view()->addSubview(shadowView_);
  // The table starts at y 110, below the notice, which spans y 20 to 85.
  tableView_ = table({0, 110, 318, h});
  connect(*tableView_, this);
  twitterNotice_ = screen_kit::makeLabel({20, 20, 280, 65}, {.font = screen_kit::kFontMedium});
  twitterNotice_->setLineBreakMode(ui::LineBreakMode::WordWrap);
  twitterNotice_->setNumberOfLines(5);
  twitterNotice_->setText(screen_kit::localizedText("settings_twitter_notice_text"));
  view()->addSubview(twitterNotice_);
  view()->addSubview(tableView_);
  KVTSendView("settings");
}

// Texts are reset on every appearance, so a language chosen on the language screen shows when the
// user comes back.
void KVTSettingsViewController::viewWillAppear(bool animated) {
  KVTBaseContentViewController::viewWillAppear(animated);
  setTitle(screen_kit::localizedText("menu_settings_title"));
  twitterNotice_->setText(screen_kit::localizedText("settings_twitter_notice_text"));
  tableView_->reloadData();
}

void KVTSettingsViewController::adjustWhenMenuOpens(bool opens) {
  KVTBaseContentViewController::adjustWhenMenuOpens(opens);
  // Before the view loads, the table, shadow and notice do not exist yet.
  if (!isViewLoaded()) return;
  const double h = contentHeight();
  const double shift = opens ? 20 : 0;
  tableView_->setFrame({shift, 110, 318, h});
  shadowView_->setFrame({shift, 0, 320, h});
  twitterNotice_->setFrame({20 + shift, 20, 280, 65});
}

ui::TableViewCellPtr KVTSettingsViewController::cellForRow(ui::TableView& table,
                                                           ui::IndexPath indexPath) {
  // A new cell gets its title label and top line only once; a reused cell keeps both, and only its
  // text and closing line change below.
  auto row = table.dequeueReusableCell("cellID");
  if (!row) {
    row = cell("cellID");
    auto title = screen_kit::makeLabel({20, 20, 200, 24}, {.font = screen_kit::kFontMedium});
    title->setTag(kSettingsRowLabelTag);
    row->contentView()->addSubview(title);
    row->contentView()->addSubview(separator(0));
  }
  // The closing line is removed first, so a reused cell does not carry it to another row or stack
  // a second copy.
  if (auto closing = row->contentView()->viewWithTag(kSettingsClosingLineTag)) {
    closing->removeFromSuperview();
  }
  // Clamping keeps the index inside kRowTitles; a row index of 5 would show the third title.
  const int index = std::clamp(indexPath.row, 0, 2);
  if (auto title = std::dynamic_pointer_cast<ui::Label>(
          row->contentView()->viewWithTag(kSettingsRowLabelTag))) {
    title->setText(screen_kit::localizedText(kRowTitles[index]));
  }
  // Only the last row gets a bottom line, at 62 in the 64-high row.
  if (index == 2) {
    auto closing = separator(62);
    closing->setTag(kSettingsClosingLineTag);
    row->contentView()->addSubview(closing);
  }
  return row;
}

ui::ViewControllerPtr KVTSettingsViewController::screenForRow(int row) const {
  switch (row) {
    case 0:
      return std::make_shared<KVTFriendnetSettingsViewController>();
    case 1:
      return std::make_shared<KVTTwitterSettingsViewController>();
    case 2:
      return std::make_shared<KVTLanguageSettingsViewController>();
    default:
      return nullptr;
  }
}

void KVTSettingsViewController::didSelectRow(ui::TableView& table, ui::IndexPath indexPath) {
  table.deselectRow(indexPath, true);
  auto screen = screenForRow(indexPath.row);
  // Nothing is pushed when there is no navigation controller or the row has no screen.
  if (auto nav = navigationController(); nav && screen) nav->pushViewController(screen, true);
}

// --- Language ---

bool KVTLanguageSettingsViewController::isKindOfClass(std::string_view name) const {
  return name == "KVTLanguageSettingsViewController" ||
         KVTBaseContentViewController::isKindOfClass(name);
}

void KVTLanguageSettingsViewController::viewDidLoad() {
  KVTBaseContentViewController::viewDidLoad();
  setCustomBackButton();
  setTitle(screen_kit::localizedText("settings_language_main_title"));
  const double h = contentHeight();
  shadowView_ = settings_style::shadowView({0, 0, 320, h});
  tableView_ = table({0, 0, 318, h});
  connect(*tableView_, this);
  view()->addSubview(shadowView_);
  view()->addSubview(tableView_);
  KVTSendView("languageSettings");
}

ui::TableViewCellPtr KVTLanguageSettingsViewController::cellForRow(ui::TableView&,
                                                                   ui::IndexPath indexPath) {
  // Cells are never reused here, so each reload builds a fresh radio image and title.
  auto row = cell("no reuse here");
  const int index = std::clamp(indexPath.row, 0, 1);
  // A stored 0 checks row 0 and a stored 1 checks row 1; any other stored value leaves both rows
  // unchecked.
  const auto selection =
      base::UserDefaults::standardUserDefaults()->integerForKey(kLanguageSettingSelectionKey);
  auto radio = std::make_shared<ui::ImageView>(
      settingsIntegral({row->frame().size.width - 20 - 23, 20, 23, 23}));
  radio->setImage(
      screen_kit::image(selection == index ? "img_radio_checked.png" : "img_radio_unchecked.png"));
  auto title = screen_kit::makeLabel({20, 20, 200, 24}, {.font = screen_kit::kFontMedium});
  title->setText(screen_kit::localizedText(index == 0 ? "setting_language_default_text"
                                                      : "setting_language_en_text"));
  row->contentView()->addSubview(radio);
  row->contentView()->addSubview(title);
  row->contentView()->addSubview(separator(62));
  return row;
}

void KVTLanguageSettingsViewController::didSelectRow(ui::TableView& table,
                                                     ui::IndexPath indexPath) {
  table.deselectRow(indexPath, true);
  base::UserDefaults::standardUserDefaults()->setInteger(kLanguageSettingSelectionKey,
                                                         indexPath.row == 1 ? 1 : 0);
  // The side panel's left panel may be a navigation controller; its top controller is the one
  // asked to reload its content.
  if (auto container = sidePanelController(*this)) {
    ui::ViewControllerPtr menu = container->leftPanel();
    if (auto nav = std::dynamic_pointer_cast<ui::NavigationController>(menu)) {
      menu = nav->topViewController();
    }
    if (auto reloadable = std::dynamic_pointer_cast<KVTReloadableViewController>(menu)) {
      reloadable->reloadContent();
    }
  }
  // The title, back button and rows are rebuilt so this screen shows the new language at once.
  setTitle(screen_kit::localizedText("settings_language_main_title"));
  setCustomBackButton();
  table.reloadData();
}
