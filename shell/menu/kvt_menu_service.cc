/*
 * Turns the stored configuration into the menu's entries. Each builder pairs an icon, a title
 * looked up at build time and the class name of the screen to open. The live show, music shop and
 * sign-up entries choose their target from the configuration's event name or switches. On the
 * tablet most targets get the "iPad" suffix, but the live show and disabled screens keep the bare
 * name. Order numbers are fixed per builder, and loadMenuItems leaves out order 3.
 */
#include "shell/menu/kvt_menu_service.h"

#include "foundation/persistence/managed_object_context_store_stack.h"
#include "foundation/persistence/managed_object_store_finders.h"
#include "platform/ui/device.h"
#include "shell/kit/stored.h"
#include "shell/kit/text.h"

namespace {

// The title is looked up on every build, so a change of language shows the next time the entries
// are built.
KVTMenuItem item(const char* icon, const char* titleKey, std::string target, int order) {
  return {icon, screen_kit::localizedText(titleKey), std::move(target), order};
}

// Only an event name other than "pre-event" counts as started. For example, mode "sf1-live" gives
// "sf1" and opens the live show, while "pre-event", an unknown mode or a null config opens the
// countdown.
bool showHasStarted(const std::shared_ptr<KVTConfig>& config) {
  if (!config) return false;
  auto event = config->eventName();
  return event && *event != "pre-event";
}

}  // namespace

std::vector<KVTMenuItem> KVTMenuService::loadMenuItems() const {
  auto config = screen_kit::storedConfig();
  // Without a stored configuration the menu has no rows at all.
  if (!config) return {};
  return {createTimelineMenuItem(),        createLiveShowMenuItem(config),
          createMusicShopMenuItem(config), createAboutContestMenuItem(),
          createSettingsMenuItem(),        createTermsOfUseMenuItem(),
          createPrivacyMenuItem()};
}

// Reads the store again on each call; with no stored row this yields the countdown class.
std::string KVTMenuService::liveShowTargetClass() const {
  return createLiveShowMenuItem(screen_kit::storedConfig()).target;
}

std::string KVTMenuService::signUpTargetClass() const {
  return signupToVoteMenuItem(screen_kit::storedConfig()).target;
}

// For example, "KVTAboutViewController" becomes "KVTAboutViewControlleriPad" on the tablet.
std::string KVTMenuService::appendSuffixiPad(const std::string& className) const {
  return ui::isPad() ? className + "iPad" : className;
}

KVTMenuItem KVTMenuService::createTimelineMenuItem() const {
  return item("timeline.png", "menu_timline_title", appendSuffixiPad(kTimelineViewControllerClass),
              0);
}

KVTMenuItem KVTMenuService::createLiveShowMenuItem(const std::shared_ptr<KVTConfig>& config) const {
  std::string target = showHasStarted(config) ? std::string(kLiveShowViewControllerClass)
                                              : appendSuffixiPad(kCountdownViewControllerClass);
  return item("live_show", "menu_live_show_title", std::move(target), 1);
}

KVTMenuItem KVTMenuService::createMusicShopMenuItem(
    const std::shared_ptr<KVTConfig>& config) const {
  // A switch that is off and a null config both lead to the disabled screen, whose name is never
  // suffixed.
  std::string target = config && config->allowMusicShop()
                           ? appendSuffixiPad("KVTMusicShopViewController")
                           : std::string(kLiveTimeDisabledViewControllerClass);
  return item("music_shop.png", "menu_music_shop_title", std::move(target), 2);
}

KVTMenuItem KVTMenuService::signupToVoteMenuItem(const std::shared_ptr<KVTConfig>& config) const {
  std::string target = config && config->allowConnectRegistration()
                           ? "KVTSignupViewController"
                           : kLiveTimeDisabledViewControllerClass;
  return item("register_to_vote.png", "menu_sign_up_to_vote_title", std::move(target), 3);
}

KVTMenuItem KVTMenuService::createAboutContestMenuItem() const {
  return item("about_contest.png", "menu_about_contest_title",
              appendSuffixiPad("KVTAboutViewController"), 4);
}

KVTMenuItem KVTMenuService::createSettingsMenuItem() const {
  return item("settings.png", "menu_settings_title", appendSuffixiPad("KVTSettingsViewController"),
              5);
}

KVTMenuItem KVTMenuService::createTermsOfUseMenuItem() const {
  return item("terms.png", "menu_terms_title", appendSuffixiPad("KVTTermsViewController"), 6);
}

KVTMenuItem KVTMenuService::createPrivacyMenuItem() const {
  return item("privacy.png", "menu_privacy_title", appendSuffixiPad("KVTPrivacyViewController"), 7);
}
