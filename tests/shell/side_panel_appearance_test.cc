/*
 * Checks that swapping the centre panel of a shown container sends the old root screen
 * viewDidDisappear and the new one viewDidAppear, each exactly once. AppearanceScreen calls its
 * base first and then appends to its own event list.
 */
#include <gtest/gtest.h>

#include "tests/shell/container_fixture.h"

namespace shelltest {
namespace {

// Records its appearance callbacks.
class AppearanceScreen : public NamedScreen {
 public:
  AppearanceScreen() : NamedScreen("AppearanceScreen") {}
  void viewDidAppear(bool animated) override {
    NamedScreen::viewDidAppear(animated);
    events.push_back("appeared");
  }
  void viewDidDisappear(bool animated) override {
    NamedScreen::viewDidDisappear(animated);
    events.push_back("disappeared");
  }
  std::vector<std::string> events;
};

using SidePanelAppearanceTest = ContainerTest;

TEST_F(SidePanelAppearanceTest, ACentreSwappedInOnScreenAppearsAndTheOldOneGoes) {
  build(false);
  auto first = std::make_shared<AppearanceScreen>();
  container_->setCenterPanel(KVTNavigationController::initWithRootViewController(first));
  // The checks follow idle(), so any callbacks queued on the main loop have run by then.
  idle();
  EXPECT_EQ(first->events, (std::vector<std::string>{"appeared"}));

  auto second = std::make_shared<AppearanceScreen>();
  container_->setCenterPanel(KVTNavigationController::initWithRootViewController(second));
  idle();
  EXPECT_EQ(first->events, (std::vector<std::string>{"appeared", "disappeared"}));
  EXPECT_EQ(second->events, (std::vector<std::string>{"appeared"}));
}

}  // namespace
}  // namespace shelltest
