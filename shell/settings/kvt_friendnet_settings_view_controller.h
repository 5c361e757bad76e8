#pragma once

#include <memory>

#include "platform/ui/button.h"
#include "platform/ui/switch.h"
#include "platform/ui/table_view.h"
#include "shell/screens/kvt_base_content_view_controller.h"
#include "shell/social/kvt_friendnet_service.h"

// Sign in to Friendnet or unlink the application from it, and automatic
// wall posts of votes and purchases on or off. While a login runs the
// screen is its service's delegate; a screen left before the login ends is
// freed and hears nothing of it. Main thread.
class KVTFriendnetSettingsViewController : public KVTBaseContentViewController,
                                           public KVTFriendnetServiceDelegate,
                                           public ui::TableViewDataSource,
                                           public ui::TableViewDelegate {
 public:
  const std::shared_ptr<KVTFriendnetService>& friendnetService() const { return friendnetService_; }
  const std::shared_ptr<ui::Button>& unlinkButton() const { return unlinkButton_; }
  const std::shared_ptr<ui::TableView>& tableView() const { return tableView_; }
  const std::shared_ptr<ui::View>& shadowView() const { return shadowView_; }

  bool isKindOfClass(std::string_view name) const override;
  void viewDidLoad() override;
  void enabledAutomaticPosting(ui::Switch& sender);
  void updateButtonState();
  void doLogin();
  void doLogout();
  void successfullyLoggedIntoFriendnet() override;
  void failedLoggingIntoFriendnet(const std::string& text) override;

  int numberOfSections(ui::TableView&) override { return 1; }
  int numberOfRows(ui::TableView&, int) override { return 1; }
  std::optional<double> heightForRow(ui::TableView&, ui::IndexPath) override { return 108; }
  ui::TableViewCellPtr cellForRow(ui::TableView& table, ui::IndexPath indexPath) override;
  void didSelectRow(ui::TableView& table, ui::IndexPath indexPath) override;

 private:
  std::shared_ptr<KVTFriendnetService> friendnetService_;
  std::shared_ptr<ui::Button> unlinkButton_;
  std::shared_ptr<ui::TableView> tableView_;
  std::shared_ptr<ui::View> shadowView_;
};
