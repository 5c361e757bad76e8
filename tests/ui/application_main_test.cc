/*
 * Runs applicationMain with a delegate class looked up by name in ClassRegistry and checks the
 * order of launch, activation and termination that it drives. steps is a function-local static
 * log. TearDown clears it and unregisters the class, so one test leaves nothing behind for the
 * next.
 */
#include "platform/ui/application_main.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/runloop/dispatch_queue.h"
#include "platform/ui/class_registry.h"
#include "tests/ui/ui_fixture.h"

namespace {

std::vector<std::string>& steps() {
  static std::vector<std::string> s;
  return s;
}

class Delegate : public ui::Responder, public ui::ApplicationDelegate {
 public:
  bool didFinishLaunching(ui::Application&, const base::Dictionary& options) override {
    steps().push_back(options.contains("k") ? "launch k" : "launch");
    return true;
  }
  void didBecomeActive(ui::Application& app) override {
    steps().push_back("active");
    // Terminate runs from a block queued on the main queue. This is what ends the run and lets
    // applicationMain return 0.
    rl::mainQueue()->async([&app] { app.terminate(); });
  }
  void willTerminate(ui::Application&) override { steps().push_back("terminate"); }
};

class ApplicationMainTest : public uitest::UiTest {
 protected:
  void TearDown() override {
    ui::ClassRegistry::unregisterClass("TestAppDelegate");
    steps().clear();
    UiTest::TearDown();
  }
};

TEST_F(ApplicationMainTest, LaunchesTheNamedDelegateAndRunsUntilTermination) {
  ui::ClassRegistry::registerClass<Delegate>("TestAppDelegate");
  base::Dictionary options;
  options.set("k", base::Value(1));
  // The options reach didFinishLaunching, which logs "launch k".
  EXPECT_EQ(ui::applicationMain(0, nullptr, "", "TestAppDelegate", options), 0);
  EXPECT_EQ(steps(), (std::vector<std::string>{"launch k", "active", "terminate"}));
  EXPECT_TRUE(
      std::dynamic_pointer_cast<Delegate>(ui::Application::sharedApplication()->delegate()));
}

TEST_F(ApplicationMainTest, UnknownDelegateClassFails) {
  // A delegate class name that is not registered makes applicationMain return 1 without calling
  // any delegate method.
  EXPECT_EQ(ui::applicationMain(0, nullptr, "", "NoSuchDelegate"), 1);
  EXPECT_TRUE(steps().empty());
}

}  // namespace
