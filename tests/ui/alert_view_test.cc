/*
 * Drives alerts, action sheets and popovers through simulated taps on a key window and records the
 * delegate calls in order. Answers implements both delegate interfaces and logs each callback as a
 * string. Through allowDismiss, a test can also refuse a popover dismissal. tapTitle finds a
 * button by its title in the window and taps it. It returns false when there is no such button or
 * the tap fails.
 */
#include "platform/ui/alert_view.h"

#include <gtest/gtest.h>

#include "platform/ui/device_input.h"
#include "platform/ui/window.h"
#include "tests/ui/ui_fixture.h"

namespace {

class Answers : public ui::AlertViewDelegate, public ui::PopoverControllerDelegate {
 public:
  std::vector<std::string> log;
  // Returned from the should-dismiss callback. False keeps the popover open after an outside tap.
  bool allowDismiss = true;
  void clickedButtonAtIndex(ui::AlertView&, int i) override {
    log.push_back("clicked " + std::to_string(i));
  }
  void didDismissWithButtonIndex(ui::AlertView&, int i) override {
    log.push_back("dismissed " + std::to_string(i));
  }
  bool popoverControllerShouldDismissPopover(ui::PopoverController&) override {
    log.push_back("should");
    return allowDismiss;
  }
  void popoverControllerDidDismissPopover(ui::PopoverController&) override { log.push_back("did"); }
};

class AlertTest : public uitest::UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    window_ = std::make_shared<ui::Window>();
    window_->makeKeyAndVisible();
  }
  bool tapTitle(const std::string& title) {
    auto b = ui::buttonWithTitle(*window_, title);
    // Short-circuits, so no tap is attempted when no button carries the title.
    return b && ui::DeviceInput().tap(*b);
  }
  std::shared_ptr<ui::Window> window_;
  // One object serves every alert and popover in a test, so its log runs across them until it is
  // cleared.
  std::shared_ptr<Answers> answers_ = std::make_shared<Answers>();
};

TEST_F(AlertTest, AlertAndActionSheetAnsweredByTitle) {
  auto alert = std::make_shared<ui::AlertView>("Vote", "Call now?", answers_, "Cancel",
                                               std::vector<std::string>{"Call", "SMS"});
  // Cancel takes index 0 ahead of the other titles, so Call is 1 and SMS is 2.
  EXPECT_EQ(alert->cancelButtonIndex(), 0);
  alert->show();
  EXPECT_EQ(ui::AlertView::visibleAlerts().size(), 1u);
  ASSERT_TRUE(tapTitle("SMS"));
  // Tapping SMS reports clicked and then dismissed, both with index 2.
  EXPECT_EQ(answers_->log, (std::vector<std::string>{"clicked 2", "dismissed 2"}));
  EXPECT_FALSE(alert->isVisible());
  EXPECT_FALSE(ui::buttonWithTitle(*window_, "Call")) << "gone from the window";

  answers_->log.clear();
  auto sheet = std::make_shared<ui::AlertView>("Share", "", answers_, "Cancel",
                                               std::vector<std::string>{"Twitter"},
                                               ui::AlertView::Kind::ActionSheet, "Delete");
  // Delete is destructive at 0 and Twitter is at 1, so Mail lands at 2 and cancel moves to 3.
  EXPECT_EQ(sheet->addButtonWithTitle("Mail"), 2);
  EXPECT_EQ(sheet->destructiveButtonIndex(), 0);
  EXPECT_EQ(sheet->cancelButtonIndex(), 3) << "cancel stays last";
  // An action sheet is shown in a view rather than through show().
  sheet->showInView(*window_);
  ASSERT_TRUE(tapTitle("Cancel"));
  EXPECT_EQ(answers_->log, (std::vector<std::string>{"clicked 3", "dismissed 3"}));
}

TEST_F(AlertTest, PopoverShownAndDismissedByAnOutsideTap) {
  auto content = std::make_shared<ui::ViewController>();
  content->setContentSizeForViewInPopover(ui::Size{200, 300});
  auto popover = std::make_shared<ui::PopoverController>(content);
  popover->setDelegate(answers_);
  auto anchor = std::make_shared<ui::View>(ui::Rect(10, 10, 40, 30));
  window_->addSubview(anchor);
  popover->presentFromRect(anchor->bounds(), *anchor, ui::kPopoverArrowDirectionUp, true);
  ASSERT_TRUE(popover->isPopoverVisible());
  EXPECT_TRUE(content->isVisible());
  // The arrow points up from an anchor whose bottom is at y 40 (10 + 30), so the popover starts at
  // or below that line.
  EXPECT_GE(popover->popoverFrame().minY(), 40);

  answers_->allowDismiss = false;
  // The point 300,450 lies outside the popover. The delegate is asked, but because it answers
  // false the popover stays up.
  ui::DeviceInput().tap(ui::Point{300, 450});
  EXPECT_TRUE(popover->isPopoverVisible());
  answers_->allowDismiss = true;
  ui::DeviceInput().tap(ui::Point{300, 450});
  EXPECT_FALSE(popover->isPopoverVisible());
  EXPECT_FALSE(content->isVisible());
  EXPECT_EQ(answers_->log, (std::vector<std::string>{"should", "should", "did"}));

  answers_->log.clear();
  // Presented again without animation. Dismissing it from code calls neither delegate method.
  popover->presentFromRect(anchor->bounds(), *anchor, ui::kPopoverArrowDirectionAny, false);
  popover->dismissPopoverAnimated(false);
  EXPECT_TRUE(answers_->log.empty()) << "code dismissals are not reported";
}

}  // namespace
