/*
 * Sets up the UI test base and a set of small recording screens that the class registry hands out
 * under the shell's screen class names. Every screen writes what the container asks of it to one
 * shared log, and NamedScreen also keeps its own list of menu adjustments. ShellUiTest::SetUp
 * resets screens and overlay in the sandbox and registers the screens. It then gives the sandbox a
 * callable that unregisters them and clears the log again. The clock_ member makes run() count
 * manual-clock seconds.
 */
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "foundation/widgets/progress_overlay.h"
#include "platform/base/notification_center.h"
#include "platform/gfx/font.h"
#include "platform/gfx/image.h"
#include "platform/runloop/run_loop.h"
#include "platform/ui/application.h"
#include "platform/ui/class_registry.h"
#include "platform/ui/device.h"
#include "platform/ui/window.h"
#include "shell/screens/kvt_base_content_view_controller.h"
#include "shell/screens/screen_protocols.h"
#include "tests/kit/manual_clock.h"
#include "tests/kit/ui/reference.h"
#include "tests/kit/ui/screens.h"
#include "tests/shell/shell_fixture.h"

namespace shelltest {

// What the small screens below were told, in order ("timeline reload",
// "timeline notify <text>", "live results", ...).
inline std::vector<std::string>& screenLog() {
  // A function-local static, so all screens and tests share one log. SetUp and the sandbox cleanup
  // both clear it, so entries never carry into the next test.
  static std::vector<std::string> log;
  return log;
}

// A content screen under a name the tests give it; it records what the
// container tells it.
class NamedScreen : public KVTBaseContentViewController {
 public:
  explicit NamedScreen(std::string name) : name_(std::move(name)) {}
  // Answers true for the name the screen was created under as well as for every class the base
  // reports.
  bool isKindOfClass(std::string_view name) const override {
    return name == name_ || KVTBaseContentViewController::isKindOfClass(name);
  }
  void adjustWhenMenuOpens(bool opens) override {
    // Each call appends its flag, true when the menu opens, and then passes it on so the base
    // behaviour still runs.
    adjustments.push_back(opens);
    KVTBaseContentViewController::adjustWhenMenuOpens(opens);
  }
  const std::string& name() const { return name_; }
  std::vector<bool> adjustments;

 private:
  std::string name_;
};

// Stands in for the timeline: reloadable and push-enabled.
class TimelineScreen : public NamedScreen,
                       public KVTReloadableViewController,
                       public KVTPushNotificationEnabledViewController {
 public:
  explicit TimelineScreen(std::string name = "KVTTimelineViewController")
      : NamedScreen(std::move(name)) {}
  bool isKindOfClass(std::string_view name) const override {
    // The iPad variant is built under its own name but still counts as the phone timeline, so a
    // check for KVTTimelineViewController finds it on both devices.
    return name == "KVTTimelineViewController" || NamedScreen::isKindOfClass(name);
  }
  void reloadContent() override { screenLog().push_back("timeline reload"); }
  void displayNotification(const std::string& text) override {
    // Logs the text first, then still shows the notification through the push-enabled base.
    screenLog().push_back("timeline notify " + text);
    displayPushNotification(text);
  }
};

// Stands in for the countdown: config-push-enabled without results.
class CountdownScreen : public NamedScreen, public KVTConfigPushEnabledViewController {
 public:
  explicit CountdownScreen(std::string name = "KVTCountdownViewController")
      : NamedScreen(std::move(name)) {}
  void reloadContent() override { screenLog().push_back("countdown reload"); }
};

// Stands in for the live show: config-push-enabled with results.
class LiveShowScreen : public NamedScreen,
                       public KVTConfigPushEnabledViewController,
                       public KVTPageListOwner {
 public:
  LiveShowScreen() : NamedScreen("KVTLiveShowViewController") {}
  void setArtists(const KVTPageModel& artists) override {
    screenLog().push_back("live pages set to " + std::to_string(artists.size()));
  }
  void reloadContent() override { screenLog().push_back("live reload"); }
  // Reports that it can reload just its results, so a caller may choose reloadResultsOnly over a
  // full reload.
  bool respondsToReloadResultsOnly() const override { return true; }
  void reloadResultsOnly() override { screenLog().push_back("live results"); }
};

// The screens' names in the class registry, for the lifetime of a test.
inline const std::vector<std::string>& testScreenNames() {
  // Must hold exactly the eight names registerTestScreens registers, because the cleanup
  // unregisters by this list.
  static const std::vector<std::string> names = {
      "KVTTimelineViewController",     "KVTTimelineViewControlleriPad",
      "KVTCountdownViewController",    "KVTCountdownViewControlleriPad",
      "KVTLiveShowViewController",     "KVTSettingsViewController",
      "KVTSettingsViewControlleriPad", "KVTLiveTimeDisabledViewController"};
  return names;
}

inline void registerTestScreens() {
  ui::ClassRegistry::registerClass("KVTTimelineViewController",
                                   [] { return std::make_shared<TimelineScreen>(); });
  ui::ClassRegistry::registerClass("KVTTimelineViewControlleriPad", [] {
    return std::make_shared<TimelineScreen>("KVTTimelineViewControlleriPad");
  });
  ui::ClassRegistry::registerClass("KVTCountdownViewController",
                                   [] { return std::make_shared<CountdownScreen>(); });
  ui::ClassRegistry::registerClass("KVTCountdownViewControlleriPad", [] {
    return std::make_shared<CountdownScreen>("KVTCountdownViewControlleriPad");
  });
  ui::ClassRegistry::registerClass("KVTLiveShowViewController",
                                   [] { return std::make_shared<LiveShowScreen>(); });
  // Each plain name gets a NamedScreen. The captured pointer refers to a string literal, so it
  // stays valid after the loop ends.
  for (const char* plain : {"KVTSettingsViewController", "KVTSettingsViewControlleriPad",
                            "KVTLiveTimeDisabledViewController"}) {
    ui::ClassRegistry::registerClass(plain,
                                     [plain] { return std::make_shared<NamedScreen>(plain); });
  }
}

// ShellTest with the manual clock, pinned fonts, a fresh application,
// notification centre and overlay, and the small screens registered.
class ShellUiTest : public ShellTest {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    // A fatal failure here ends SetUp early, and the test body is then skipped.
    ASSERT_TRUE(kit::resetScreens(*sandbox_));
    kit::resetOverlay(*sandbox_);
    screenLog().clear();
    registerTestScreens();
    // The callable handed to the sandbox undoes every registration above and empties the log.
    sandbox_->step({}, [] {
      for (const auto& name : testScreenNames()) ui::ClassRegistry::unregisterClass(name);
      screenLog().clear();
    });
  }

  static void setPad(bool pad) { kit::Sandbox::setPad(pad); }
  // Runs the main loop for `seconds` of manual clock.
  static void run(double seconds) {
    // The predicate never holds, so the loop always runs the full span instead of stopping early.
    rl::RunLoop::main().runUntil([] { return false; }, seconds);
  }
  static void idle() { rl::RunLoop::main().runUntilIdle(); }

  static void expectMatchesReference(ui::View& view, const std::string& name,
                                     kit::Budget budget = {}) {
    // References are looked up by file name under the shell directory; the budget defaults to the
    // kit's own.
    kit::expectMatchesReference(view, kit::referencePath("shell", name), budget);
  }

  kit::ManualClockScope clock_;
};

}  // namespace shelltest
