/*
 * Shows the automatic-posting switch and the device's Twitter accounts as one table, with a notice
 * when there are none. viewDidLoad creates the service, makes this controller its delegate and
 * asks it for accounts. The service answers through finishedLoadingTwitterAccounts or
 * failedLoadingTwitterAccounts, which both go through showAccounts to swap the list, set the
 * notice and reload the table on the main queue. The account list is shared under mutex_ with the
 * table callbacks, which read a copy through twitterAccounts(). Taps on rows and on the switch
 * change the service's state, then reload the table so the radio marks and the switch follow it.
 */
#include "shell/settings/kvt_twitter_settings_view_controller.h"

#include "platform/base/text.h"
#include "platform/runloop/dispatch_queue.h"
#include "platform/ui/device.h"
#include "shell/kit/analytics.h"
#include "shell/kit/fonts.h"
#include "shell/kit/labels.h"
#include "shell/kit/text.h"
#include "shell/settings/settings_style.h"

using namespace settings_style;

bool KVTTwitterSettingsViewController::isKindOfClass(std::string_view name) const {
  // Matches this class's own name first, then defers to the base chain, so checks for any ancestor
  // name still succeed.
  return name == "KVTTwitterSettingsViewController" ||
         KVTBaseContentViewController::isKindOfClass(name);
}

std::vector<KVTTwitterAccount> KVTTwitterSettingsViewController::twitterAccounts() const {
  // The copy is taken under the lock, so callers can iterate it while showAccounts replaces the
  // stored list.
  std::lock_guard lock(mutex_);
  return twitterAccounts_;
}

void KVTTwitterSettingsViewController::viewDidLoad() {
  KVTBaseContentViewController::viewDidLoad();
  setTitle(screen_kit::localizedText("settings_twitter_main_title"));
  setCustomBackButton();
  {
    std::lock_guard lock(mutex_);
    // The list starts empty, so the table shows only the switch row until the service answers.
    twitterAccounts_.clear();
  }
  // The shared pointer to this controller is what the service and the table hold as delegate and
  // data source.
  auto self = std::dynamic_pointer_cast<KVTTwitterSettingsViewController>(sharedController());
  twitterService_ = KVTTwitterService::create();
  twitterService_->setDelegate(std::static_pointer_cast<KVTTwitterServiceDelegate>(self));

  const double h = contentHeight();
  shadowView_ = settings_style::shadowView({0, 0, 320, h});
  view()->addSubview(shadowView_);
  twitterNoticeHeader_ =
      screen_kit::makeLabel({20, 110, 280, 24}, {.font = screen_kit::kFontMedium});
  twitterNoticeHeader_->setText(screen_kit::localizedText("settings_twitter_no_accounts_title"));
  twitterNotice_ = screen_kit::makeLabel({20, 132, 280, 65}, {.font = screen_kit::kFontLight});
  twitterNotice_->setLineBreakMode(ui::LineBreakMode::WordWrap);
  twitterNotice_->setNumberOfLines(4);
  twitterNotice_->setText(screen_kit::localizedText("settings_twitter_no_accounts_text"));
  // The notice starts hidden and is shown only once a load finishes empty or fails.
  hideNoAccountNotice(true);
  view()->addSubview(twitterNoticeHeader_);
  view()->addSubview(twitterNotice_);
  // The table is added after the notice labels and so lies over them; its clear background lets
  // the notice show through.
  tableView_ = table({0, 0, 318, h});
  tableView_->setDataSource(std::static_pointer_cast<ui::TableViewDataSource>(self));
  tableView_->setTableDelegate(std::static_pointer_cast<ui::TableViewDelegate>(self));
  view()->addSubview(tableView_);
  KVTSendView("twitterSettings");
  // The fetch starts last, once the delegate, the notice and the table all exist for the answer to
  // use.
  twitterService_->updateTwitterAccounts();
}

void KVTTwitterSettingsViewController::hideNoAccountNotice(bool hide) {
  if (twitterNoticeHeader_) twitterNoticeHeader_->setHidden(hide);
  if (twitterNotice_) twitterNotice_->setHidden(hide);
}

void KVTTwitterSettingsViewController::reloadContent() {
  // Below system 6.0 the accounts are not fetched again here; only the fetch from viewDidLoad
  // runs.
  if (base::compare(ui::Device::currentDevice().systemVersion(), "6.0", base::kNumericSearch) ==
      base::Ordering::Ascending) {
    return;
  }
  if (twitterService_) twitterService_->updateTwitterAccounts();
}

void KVTTwitterSettingsViewController::showAccounts(std::vector<KVTTwitterAccount> accounts,
                                                    bool hideNotice) {
  std::weak_ptr<ui::ViewController> weak = sharedController();
  // The block holds only a weak pointer, so a controller released before it runs is skipped. The
  // list, the notice and the reload change together in one main-thread step, so the table never
  // draws a list that the notice contradicts.
  rl::mainQueue()->async([weak, accounts = std::move(accounts), hideNotice]() mutable {
    auto self = std::dynamic_pointer_cast<KVTTwitterSettingsViewController>(weak.lock());
    if (!self) return;
    {
      std::lock_guard lock(self->mutex_);
      self->twitterAccounts_ = std::move(accounts);
    }
    self->hideNoAccountNotice(hideNotice);
    if (self->tableView_) self->tableView_->reloadData();
  });
}

void KVTTwitterSettingsViewController::finishedLoadingTwitterAccounts(
    const std::vector<KVTTwitterAccount>& accounts) {
  // The notice is hidden only when at least one account came back; an empty result shows it.
  showAccounts(accounts, !accounts.empty());
}

// A failure clears the list and shows the notice, leaving only the switch row.
void KVTTwitterSettingsViewController::failedLoadingTwitterAccounts() { showAccounts({}, false); }

int KVTTwitterSettingsViewController::numberOfRows(ui::TableView& table, int) {
  const int accounts = static_cast<int>(twitterAccounts().size());
  table.setScrollEnabled(accounts > 0);
  // One row for the switch plus one per account: three accounts give 4 rows, with scrolling on;
  // none gives 1 row, with scrolling off.
  return accounts + 1;
}

ui::TableViewCellPtr KVTTwitterSettingsViewController::cellForRow(ui::TableView& table,
                                                                  ui::IndexPath indexPath) {
  if (indexPath.row == 0) {
    // The switch row is built fresh on every reload rather than reused, so the switch always
    // starts from the service's current automaticPosting value.
    auto row = cell("", ui::TableViewCellSelectionStyle::None);
    // The switch sits 20 plus 77 points in from the row's right edge: a 320-point row puts it at x
    // 223.
    auto toggle = std::make_shared<ui::Switch>(ui::Rect(row->frame().size.width - 20 - 77, 31.5, 0, 0));
    toggle->setOnTintColor(switchTint());
    toggle->setOn(twitterService_->automaticPosting());
    // The handler captures a weak pointer, so the switch does not keep the controller alive.
    std::weak_ptr<ui::ViewController> weak = sharedController();
    toggle->addTarget(
        toggle.get(),
        [weak](ui::Control& sender, const ui::Event*) {
          auto self = std::dynamic_pointer_cast<KVTTwitterSettingsViewController>(weak.lock());
          if (self) self->enabledAutomaticPosting(static_cast<ui::Switch&>(sender));
        },
        ui::kControlEventValueChanged);
    auto title = screen_kit::makeLabel({20, 10, 200, 14}, {.font = screen_kit::kFontMedium});
    title->setText(screen_kit::localizedText("settings_twitter_automatic_post_text"));
    auto explanation = screen_kit::makeLabel({20, 26, 180, 62}, {.font = screen_kit::kFontLight});
    explanation->setNumberOfLines(3);
    explanation->setText(
        screen_kit::localizedText("settings_twitter_automatic_post_explanation_text"));
    // The switch answers to its title, for assistive touch and scripts.
    toggle->setAccessibilityLabel(title->text());
    row->contentView()->addSubview(title);
    row->contentView()->addSubview(explanation);
    row->contentView()->addSubview(toggle);
    row->contentView()->addSubview(separator(89));
    return row;
  }
  // Account rows are reused; their radio image and name label are created once and found again by
  // tag.
  auto row = table.dequeueReusableCell("cellIDAccount");
  if (!row) {
    row = cell("cellIDAccount");
    auto radio = std::make_shared<ui::ImageView>(ui::Rect(20, 20, 23, 23));
    radio->setImage(screen_kit::image("img_radio_unchecked.png"));
    radio->setTag(kTwitterRadioTag);
    auto name = screen_kit::makeLabel({63, 20, 200, 24}, {.font = screen_kit::kFontMedium});
    name->setTag(kTwitterNameTag);
    row->contentView()->addSubview(radio);
    row->contentView()->addSubview(name);
    row->contentView()->addSubview(separator(62));
  }
  const auto accounts = twitterAccounts();
  // Row n shows accounts[n - 1], so row 1 is the first account. The bound check skips filling a
  // row whose account is no longer in the copied list.
  if (indexPath.row - 1 < static_cast<int>(accounts.size())) {
    const KVTTwitterAccount& account = accounts[indexPath.row - 1];
    if (auto name = std::dynamic_pointer_cast<ui::Label>(
            row->contentView()->viewWithTag(kTwitterNameTag))) {
      name->setText(account.username);
    }
    if (auto radio = std::dynamic_pointer_cast<ui::ImageView>(
            row->contentView()->viewWithTag(kTwitterRadioTag))) {
      const bool selected = twitterService_->selectedAccountUsername() == account.username;
      // Both branches set the image, so a reused cell never keeps another account's checked mark.
      radio->setImage(
          screen_kit::image(selected ? "img_radio_checked.png" : "img_radio_unchecked.png"));
    }
  }
  return row;
}

void KVTTwitterSettingsViewController::enabledAutomaticPosting(ui::Switch& sender) {
  KVTSendEvent("buttonPress", "twitterSettingsChange", "twitterSettingsAutoPost", base::Value(1));
  // The reload rebuilds the switch row from the service's new value.
  twitterService_->setAutomaticPosting(sender.isOn(), false);
  tableView_->reloadData();
}

void KVTTwitterSettingsViewController::didSelectRow(ui::TableView& table, ui::IndexPath indexPath) {
  table.deselectRow(indexPath, true);
  // The switch row only reacts through its switch.
  if (indexPath.row == 0) return;
  const auto accounts = twitterAccounts();
  if (indexPath.row - 1 >= static_cast<int>(accounts.size())) return;
  const KVTTwitterAccount& account = accounts[indexPath.row - 1];
  std::string label;
  // Tapping the selected account clears the selection, logged as a logout; tapping any other
  // account selects it, logged as a login.
  if (twitterService_->selectedAccountUsername() == account.username) {
    twitterService_->unSelectAccount();
    label = "twitterLogout";
  } else {
    twitterService_->setSelectedAccount(&account);
    label = "twitterLogin";
  }
  KVTSendEvent("buttonPress", "twitterSettingsChange", label, base::Value(1));
  // The reload moves the radio mark to match the service's new selection.
  tableView_->reloadData();
}
