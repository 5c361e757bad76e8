#pragma once

#include "shell/settings/kvt_friendnet_settings_view_controller.h"
#include "shell/settings/kvt_settings_view_controller.h"
#include "shell/settings/kvt_twitter_settings_view_controller.h"

// The tablet's settings screens: the phone layouts widened to the 540
// points of the form sheet the menu opens them in. Main thread.

class KVTSettingsViewControlleriPad : public KVTSettingsViewController {
 public:
  bool isKindOfClass(std::string_view name) const override;
  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  ui::TableViewCellPtr cellForRow(ui::TableView& table, ui::IndexPath indexPath) override;
  // Rebuilds the centre's root screen with the settings chosen meanwhile,
  // then closes the sheet.
  void close() override;

 protected:
  ui::ViewControllerPtr screenForRow(int row) const override;
};

class KVTLanguageSettingsViewControlleriPad : public KVTLanguageSettingsViewController {
 public:
  bool isKindOfClass(std::string_view name) const override;
  void viewDidLoad() override;
  ui::TableViewCellPtr cellForRow(ui::TableView& table, ui::IndexPath indexPath) override;
};

class KVTTwitterSettingsViewControlleriPad : public KVTTwitterSettingsViewController {
 public:
  bool isKindOfClass(std::string_view name) const override;
  void viewDidLoad() override;
  ui::TableViewCellPtr cellForRow(ui::TableView& table, ui::IndexPath indexPath) override;
};

class KVTFriendnetSettingsViewControlleriPad : public KVTFriendnetSettingsViewController {
 public:
  bool isKindOfClass(std::string_view name) const override;
  void viewDidLoad() override;
  ui::TableViewCellPtr cellForRow(ui::TableView& table, ui::IndexPath indexPath) override;
};
