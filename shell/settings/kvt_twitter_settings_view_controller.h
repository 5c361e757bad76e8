#pragma once

#include <memory>
#include <mutex>
#include <vector>

#include "platform/ui/label.h"
#include "platform/ui/switch.h"
#include "platform/ui/table_view.h"
#include "shell/screens/kvt_base_content_view_controller.h"
#include "shell/social/kvt_twitter_service.h"

// Automatic tweeting on or off, and which of the device's Twitter
// accounts the application uses (one radio mark at a time). The service
// answers on framework queues; the list is swapped and the table reloaded
// together on the main thread. Main thread.
class KVTTwitterSettingsViewController : public KVTBaseContentViewController,
                                         public KVTTwitterServiceDelegate,
                                         public KVTReloadableViewController,
                                         public ui::TableViewDataSource,
                                         public ui::TableViewDelegate {
 public:
  const std::shared_ptr<KVTTwitterService>& twitterService() const { return twitterService_; }
  std::vector<KVTTwitterAccount> twitterAccounts() const;
  const std::shared_ptr<ui::TableView>& tableView() const { return tableView_; }
  const std::shared_ptr<ui::Label>& twitterNoticeHeader() const { return twitterNoticeHeader_; }
  const std::shared_ptr<ui::Label>& twitterNotice() const { return twitterNotice_; }
  const std::shared_ptr<ui::View>& shadowView() const { return shadowView_; }

  bool isKindOfClass(std::string_view name) const override;
  void viewDidLoad() override;
  void enabledAutomaticPosting(ui::Switch& sender);
  void hideNoAccountNotice(bool hide);
  void reloadContent() override;

  void finishedLoadingTwitterAccounts(const std::vector<KVTTwitterAccount>& accounts) override;
  void failedLoadingTwitterAccounts() override;

  int numberOfSections(ui::TableView&) override { return 1; }
  int numberOfRows(ui::TableView& table, int section) override;
  std::optional<double> heightForRow(ui::TableView&, ui::IndexPath indexPath) override {
    return indexPath.row == 0 ? 90 : 64;
  }
  ui::TableViewCellPtr cellForRow(ui::TableView& table, ui::IndexPath indexPath) override;
  void didSelectRow(ui::TableView& table, ui::IndexPath indexPath) override;

 private:
  // Swaps the list, shows or hides the notice and reloads, on the main thread.
  void showAccounts(std::vector<KVTTwitterAccount> accounts, bool hideNotice);

  std::shared_ptr<KVTTwitterService> twitterService_;
  mutable std::mutex mutex_;
  std::vector<KVTTwitterAccount> twitterAccounts_;
  std::shared_ptr<ui::TableView> tableView_;
  std::shared_ptr<ui::Label> twitterNoticeHeader_;
  std::shared_ptr<ui::Label> twitterNotice_;
  std::shared_ptr<ui::View> shadowView_;
};

// Tags of the account rows' subviews.
inline constexpr int kTwitterRadioTag = 77;
inline constexpr int kTwitterNameTag = 88;
