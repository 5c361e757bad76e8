/*
 * Tests the SDK view controller's toolbar layout, delegate calls, insight logging and completion
 * handler. Screen records every logInsights argument, ControllerRecorder counts delegate presses,
 * and shape() renders the toolbar as letters for compact comparison. presented() creates a Screen
 * with a title and delegate and presents it modally from the root without animation. It records
 * the done flag of each handler call.
 */
#include "sdk/friendnet/view_controller.h"

#include <gtest/gtest.h>

#include "platform/ui/navigation_controller.h"
#include "tests/sdk_friendnet/fn_ui_fixture.h"

namespace {

using fntest::FNUITest;

class ControllerRecorder : public FNViewControllerDelegate {
 public:
  void friendnetViewControllerCancelWasPressed(FNViewController&) override { ++cancels; }
  void friendnetViewControllerDoneWasPressed(FNViewController&) override { ++dones; }
  int cancels = 0;
  int dones = 0;
};

class Screen : public FNViewController {
 public:
  std::vector<bool> insights;

 protected:
  // Each dismissal appends its cancelled flag, so a test can see one entry per dismissal, with
  // false for done.
  void logInsights(bool cancelled) override { insights.push_back(cancelled); }
};

// The toolbar's items as letters: C cancel, D done, T title, _ flexible space.
std::string shape(const FNViewController& vc) {
  std::string s;
  if (!vc.toolbar()) return "none";
  for (const auto& item : vc.toolbar()->items()) {
    if (item == vc.cancelButton()) {
      s += 'C';
    } else if (item == vc.doneButton()) {
      s += 'D';
    } else if (item == vc.titleLabel()) {
      s += 'T';
    } else if (item->systemItem() == ui::BarButtonSystemItem::FlexibleSpace) {
      s += '_';
    } else {
      // '?' marks any unrecognised item, so a stray item makes the comparison fail.
      s += '?';
    }
  }
  return s;
}

class FNViewControllerTest : public FNUITest {
 protected:
  // The root is installed and idle() runs, so presentations start from a controller already on
  // screen.
  void SetUp() override {
    FNUITest::SetUp();
    root_ = std::make_shared<ui::ViewController>();
    window_->setRootViewController(root_);
    idle();
  }
  std::shared_ptr<Screen> presented(std::string title) {
    auto vc = std::make_shared<Screen>();
    vc->setTitle(std::move(title));
    vc->setDelegate(recorder_);
    vc->presentModallyFromViewController(
        root_, false, [this](FNViewController&, bool done) { handlerCalls_.push_back(done); });
    idle();
    return vc;
  }
  std::shared_ptr<ui::ViewController> root_;
  std::shared_ptr<ControllerRecorder> recorder_ = std::make_shared<ControllerRecorder>();
  std::vector<bool> handlerCalls_;
};

TEST_F(FNViewControllerTest, PresentedBarKeepsTheTitleCentredWhicheverButtonsThereAre) {
  auto vc = presented("Friends");
  EXPECT_TRUE(vc->autoDismiss());
  // Flexible spaces flank the title. Removing a button leaves a space in its place ("__T_D") so
  // the title stays centred, and an empty title drops the title and one space ("C_D").
  EXPECT_EQ(shape(*vc), "C_T_D");
  auto label = std::static_pointer_cast<ui::Label>(vc->titleLabel()->customView());
  EXPECT_EQ(label->text(), "Friends");
  EXPECT_EQ(label->font().pointSize(), 20);
  // The canvas starts below the toolbar.
  const double bar = vc->toolbar()->frame().size.height;
  EXPECT_GT(bar, 0);
  // The canvas starts at the toolbar's bottom and is shorter than the view by the bar's height.
  EXPECT_EQ(vc->canvasView()->frame().origin.y, bar);
  EXPECT_EQ(vc->canvasView()->frame().size.height, vc->view()->bounds().size.height - bar);

  vc->setCancelButton(nullptr);
  EXPECT_EQ(shape(*vc), "__T_D");
  vc->setCancelButton(ui::BarButtonItem::withSystemItem(ui::BarButtonSystemItem::Cancel));
  vc->setDoneButton(nullptr);
  EXPECT_EQ(shape(*vc), "C_T__");
  vc->setDoneButton(ui::BarButtonItem::withSystemItem(ui::BarButtonSystemItem::Done));
  vc->setTitle("");
  EXPECT_EQ(shape(*vc), "C_D");

  // The same item again does not rebuild the bar.
  auto before = vc->toolbar()->items();
  vc->setDoneButton(vc->doneButton());
  EXPECT_EQ(vc->toolbar()->items(), before);

  // With neither button, the toolbar is removed and the canvas fills the view's bounds.
  vc->setCancelButton(nullptr);
  vc->setDoneButton(nullptr);
  EXPECT_EQ(vc->toolbar(), nullptr);
  EXPECT_EQ(vc->canvasView()->frame(), vc->view()->bounds());
}

TEST_F(FNViewControllerTest, DoneAndCancelDismissTellTheDelegateLogAndCallTheHandler) {
  // Done tells the delegate, dismisses the screen, logs insights with false, calls the handler
  // with true, and releases the handler.
  auto done = presented("T");
  done->doneButton()->sendAction();
  idle();
  EXPECT_EQ(recorder_->dones, 1);
  EXPECT_EQ(root_->presentedViewController(), nullptr);
  EXPECT_EQ(done->insights, std::vector<bool>{false});
  EXPECT_EQ(handlerCalls_, std::vector<bool>{true});
  EXPECT_FALSE(done->handler());  // let go once the screen is gone

  // Cancel logs true and adds false to the handler calls after the earlier true.
  auto cancel = presented("T");
  cancel->cancelButton()->sendAction();
  idle();
  EXPECT_EQ(recorder_->cancels, 1);
  EXPECT_EQ(cancel->insights, std::vector<bool>{true});
  EXPECT_EQ((std::vector<bool>{true, false}), handlerCalls_);
}

TEST_F(FNViewControllerTest, PushedScreenPutsDoneInTheNavigationBarAndNeverDismissesItself) {
  // Pushed inside a navigation controller, Done goes to the navigation bar's right item and no
  // toolbar is built. Pressing it tells the delegate but logs no insights and calls no handler.
  auto vc = std::make_shared<Screen>();
  vc->setDelegate(recorder_);
  auto nav = ui::NavigationController::withRootViewController(vc);
  window_->setRootViewController(nav);
  idle();
  EXPECT_EQ(vc->navigationItem()->rightBarButtonItem(), vc->doneButton());
  EXPECT_EQ(vc->toolbar(), nullptr);
  vc->doneButton()->sendAction();
  idle();
  EXPECT_EQ(recorder_->dones, 1);
  EXPECT_TRUE(vc->insights.empty());
  EXPECT_TRUE(handlerCalls_.empty());
}

}  // namespace
