#pragma once

#include <memory>

#include "platform/ui/label.h"
#include "platform/ui/table_view.h"
#include "shell/screens/kvt_base_content_view_controller.h"

// The settings menu: a notice about Twitter above three rows (Friendnet,
// Twitter, language), each opening its screen on the same navigation
// stack. Its texts follow a language chosen meanwhile each time it shows.
// Main thread.
class KVTSettingsViewController : public KVTBaseContentViewController,
                                  public ui::TableViewDataSource,
                                  public ui::TableViewDelegate {
 public:
  const std::shared_ptr<ui::TableView>& tableView() const { return tableView_; }
  const std::shared_ptr<ui::View>& shadowView() const { return shadowView_; }
  const std::shared_ptr<ui::Label>& twitterNotice() const { return twitterNotice_; }

  bool isKindOfClass(std::string_view name) const override;
  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void adjustWhenMenuOpens(bool opens) override;

  int numberOfSections(ui::TableView&) override { return 1; }
  int numberOfRows(ui::TableView&, int) override { return 3; }
  std::optional<double> heightForRow(ui::TableView&, ui::IndexPath) override { return 64; }
  ui::TableViewCellPtr cellForRow(ui::TableView& table, ui::IndexPath indexPath) override;
  void didSelectRow(ui::TableView& table, ui::IndexPath indexPath) override;

 protected:
  // The screen a row opens.
  virtual ui::ViewControllerPtr screenForRow(int row) const;

  std::shared_ptr<ui::TableView> tableView_;
  std::shared_ptr<ui::View> shadowView_;
  std::shared_ptr<ui::Label> twitterNotice_;
};

// The language choice: the device's language or English, stored in
// "languageSettingSelection"; the side menu and this screen switch at once.
class KVTLanguageSettingsViewController : public KVTBaseContentViewController,
                                          public ui::TableViewDataSource,
                                          public ui::TableViewDelegate {
 public:
  const std::shared_ptr<ui::TableView>& tableView() const { return tableView_; }
  const std::shared_ptr<ui::View>& shadowView() const { return shadowView_; }

  bool isKindOfClass(std::string_view name) const override;
  void viewDidLoad() override;
  int numberOfSections(ui::TableView&) override { return 1; }
  int numberOfRows(ui::TableView&, int) override { return 2; }
  std::optional<double> heightForRow(ui::TableView&, ui::IndexPath) override { return 64; }
  ui::TableViewCellPtr cellForRow(ui::TableView& table, ui::IndexPath indexPath) override;
  void didSelectRow(ui::TableView& table, ui::IndexPath indexPath) override;

 protected:
  std::shared_ptr<ui::View> shadowView_;
  std::shared_ptr<ui::TableView> tableView_;
};

// Tags of the rows' subviews.
inline constexpr int kSettingsRowLabelTag = 88;
inline constexpr int kSettingsClosingLineTag = 801;
