#pragma once

#include <memory>
#include <string>
#include <vector>

#include "shell/menu/kvt_menu_item.h"
#include "shell/model/kvt_config.h"

// Builds the side menu's entries from the stored configuration: which screen
// class an entry opens depends on the event name, the configuration's
// switches and, on the tablet, the screen's tablet class. Titles are looked
// up when an entry is built. No state. Main thread (reads the default
// context).
class KVTMenuService {
 public:
  // With a stored configuration the entries of order 0, 1, 2, 4, 5, 6, 7 in
  // that order; with none an empty list.
  std::vector<KVTMenuItem> loadMenuItems() const;
  // The targets of the entries of order 1 and 3, from the stored row.
  std::string liveShowTargetClass() const;
  std::string signUpTargetClass() const;
  // The name with "iPad" appended on the tablet.
  std::string appendSuffixiPad(const std::string& className) const;

  // Entry builders; a null config counts as no event name, switches off.
  KVTMenuItem createTimelineMenuItem() const;
  KVTMenuItem createLiveShowMenuItem(const std::shared_ptr<KVTConfig>& config) const;
  KVTMenuItem createMusicShopMenuItem(const std::shared_ptr<KVTConfig>& config) const;
  KVTMenuItem signupToVoteMenuItem(const std::shared_ptr<KVTConfig>& config) const;
  KVTMenuItem createAboutContestMenuItem() const;
  KVTMenuItem createSettingsMenuItem() const;
  KVTMenuItem createTermsOfUseMenuItem() const;
  KVTMenuItem createPrivacyMenuItem() const;
};

// Class names the menu and the application delegate open.
inline constexpr const char* kTimelineViewControllerClass = "KVTTimelineViewController";
inline constexpr const char* kLiveShowViewControllerClass = "KVTLiveShowViewController";
inline constexpr const char* kCountdownViewControllerClass = "KVTCountdownViewController";
inline constexpr const char* kLiveTimeDisabledViewControllerClass =
    "KVTLiveTimeDisabledViewController";
