/*
 * Runs the Friendnet settings screen: a single table row with a switch for automatic posting, and
 * a button below it that signs in or unlinks. viewDidLoad creates the service, the table and the
 * button, then updateButtonState binds the button's title, image and action to the current login
 * state. A login makes this controller the service's delegate. Either login callback clears the
 * delegate and rebinds the button, and a logout rebinds it at once.
 */
#include "shell/settings/kvt_friendnet_settings_view_controller.h"

#include "shell/kit/analytics.h"
#include "shell/kit/fonts.h"
#include "shell/kit/labels.h"
#include "shell/kit/text.h"
#include "shell/settings/settings_style.h"

using namespace settings_style;

bool KVTFriendnetSettingsViewController::isKindOfClass(std::string_view name) const {
  return name == "KVTFriendnetSettingsViewController" ||
         KVTBaseContentViewController::isKindOfClass(name);
}

void KVTFriendnetSettingsViewController::viewDidLoad() {
  KVTBaseContentViewController::viewDidLoad();
  setCustomBackButton();
  setTitle(screen_kit::localizedText("settings_friendnet_main_title"));
  // A new service object is made on each view load, and every later call on this screen goes
  // through it.
  friendnetService_ = KVTFriendnetService::create();
  const double h = contentHeight();
  shadowView_ = settings_style::shadowView({0, 0, 320, h});
  view()->addSubview(shadowView_);
  tableView_ = table({0, 0, 318, h});
  auto self = std::dynamic_pointer_cast<KVTFriendnetSettingsViewController>(sharedController());
  tableView_->setDataSource(std::static_pointer_cast<ui::TableViewDataSource>(self));
  tableView_->setTableDelegate(std::static_pointer_cast<ui::TableViewDelegate>(self));
  view()->addSubview(tableView_);
  unlinkButton_ = ui::Button::withType(ui::ButtonType::Custom);
  // The button sits at y 128, 20 points below the table's only row, which is 108 high.
  unlinkButton_->setFrame({20, 128, 278, 44});
  unlinkButton_->setTitleColor(ui::Color::whiteColor());
  unlinkButton_->titleLabel()->setFont(screen_kit::font(screen_kit::kFontMedium, 12));
  // This call must follow the creation of the service and the button, because it reads both.
  updateButtonState();
  view()->addSubview(unlinkButton_);
  KVTSendView("friendnetSettings");
}

ui::TableViewCellPtr KVTFriendnetSettingsViewController::cellForRow(ui::TableView&,
                                                                    ui::IndexPath) {
  // The row is built anew on every reload, so the switch always shows the service's current
  // setting.
  auto row = cell("", ui::TableViewCellSelectionStyle::None);
  // In a 320-wide row, the switch is placed at x 223.
  auto toggle =
      std::make_shared<ui::Switch>(ui::Rect(row->frame().size.width - 20 - 77, 40.5, 0, 0));
  toggle->setOnTintColor(switchTint());
  toggle->setOn(friendnetService_->automaticPosting());
  // The action holds only a weak reference, so the switch does not keep the screen alive; after
  // the screen is freed, a toggle does nothing.
  std::weak_ptr<ui::ViewController> weak = sharedController();
  toggle->addTarget(
      toggle.get(),
      [weak](ui::Control& sender, const ui::Event*) {
        auto self = std::dynamic_pointer_cast<KVTFriendnetSettingsViewController>(weak.lock());
        if (self) self->enabledAutomaticPosting(static_cast<ui::Switch&>(sender));
      },
      ui::kControlEventValueChanged);
  auto title = screen_kit::makeLabel({20, 10, 200, 14}, {.font = screen_kit::kFontMedium});
  title->setText(screen_kit::localizedText("settings_twitter_automatic_post_text"));
  auto explanation = screen_kit::makeLabel({20, 26, 180, 82}, {.font = screen_kit::kFontLight});
  explanation->setNumberOfLines(4);
  explanation->setText(
      screen_kit::localizedText("settings_friendnet_automatic_post_explanation_text"));
  // The switch answers to its title, for assistive touch and scripts.
  toggle->setAccessibilityLabel(title->text());
  row->contentView()->addSubview(title);
  row->contentView()->addSubview(explanation);
  row->contentView()->addSubview(toggle);
  // The line at 107 is the last point of the 108-high row.
  row->contentView()->addSubview(separator(107));
  return row;
}

void KVTFriendnetSettingsViewController::didSelectRow(ui::TableView& table,
                                                      ui::IndexPath indexPath) {
  // Selecting the row does nothing but clear the highlight; only the switch acts.
  table.deselectRow(indexPath, true);
}

void KVTFriendnetSettingsViewController::enabledAutomaticPosting(ui::Switch& sender) {
  // The event records the switch's new value, and the reload below rebuilds the row from what the
  // service now reports.
  KVTSendEvent("buttonPress", "friendnetSettingsChange", "friendnetSettingsAutoPost",
               base::Value(sender.isOn()));
  friendnetService_->setAutomaticPosting(sender.isOn());
  tableView_->reloadData();
}

void KVTFriendnetSettingsViewController::updateButtonState() {
  // Old actions are dropped first; otherwise the previous login or logout action would also fire
  // on the next tap.
  unlinkButton_->removeTarget(nullptr, ui::kControlEventAllEvents);
  std::weak_ptr<ui::ViewController> weak = sharedController();
  // The state is captured when the action is bound, so the button keeps doing the same thing until
  // updateButtonState runs again.
  const bool loggedIn = friendnetService_->isLoggedIn();
  unlinkButton_->setTitle(
      screen_kit::localizedText(loggedIn ? "settings_friendnet_unlink_button_title"
                                         : "settings_friendnet_sign_in_button_title"));
  unlinkButton_->setBackgroundImage(screen_kit::image(loggedIn ? "btn_red.png" : "btn_blue.png"));
  unlinkButton_->addTarget(
      unlinkButton_.get(),
      [weak, loggedIn](ui::Control&, const ui::Event*) {
        auto self = std::dynamic_pointer_cast<KVTFriendnetSettingsViewController>(weak.lock());
        if (!self) return;
        if (loggedIn) {
          self->doLogout();
        } else {
          self->doLogin();
        }
      },
      ui::kControlEventTouchUpInside);
}

void KVTFriendnetSettingsViewController::doLogin() {
  KVTSendEvent("buttonPress", "friendnetSettingsChange", "friendnetLogin", base::Value(1));
  friendnetService_->setDelegate(
      std::dynamic_pointer_cast<KVTFriendnetServiceDelegate>(sharedController()));
  friendnetService_->login();
  // The button keeps its sign-in look until one of the login callbacks rebinds it.
  tableView_->reloadData();
}

void KVTFriendnetSettingsViewController::doLogout() {
  KVTSendEvent("buttonPress", "friendnetSettingsChange", "friendnetLogout", base::Value(1));
  friendnetService_->logout();
  // A logout needs no callback, so the button switches to sign-in at once.
  updateButtonState();
  tableView_->reloadData();
}

void KVTFriendnetSettingsViewController::successfullyLoggedIntoFriendnet() {
  friendnetService_->setDelegate({});
  updateButtonState();
}

// The failure text goes unused; the button simply reflects whatever isLoggedIn reports afterwards.
void KVTFriendnetSettingsViewController::failedLoggingIntoFriendnet(const std::string& text) {
  (void)text;
  friendnetService_->setDelegate({});
  updateButtonState();
}
