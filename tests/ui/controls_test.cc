/*
 * Drives text fields, a text view, the shared keyboard, an activity indicator, a switch, a page
 * control and labels inside a 320 by 480 key window, using synthetic taps and typing from
 * DeviceInput. Before each test the fixture resets the default notification center and the shared
 * keyboard, then records every keyboard show and hide post in two parallel vectors, so notes_[i]
 * and infos_[i] describe the same post. Tests advance time with run() so keyboard slides finish
 * before they check what was posted.
 */
#include <gtest/gtest.h>

#include "platform/base/notification_center.h"
#include "platform/gfx/string_drawing.h"
#include "platform/ui/activity_indicator_view.h"
#include "platform/ui/device_input.h"
#include "platform/ui/keyboard.h"
#include "platform/ui/label.h"
#include "platform/ui/page_control.h"
#include "platform/ui/switch.h"
#include "platform/ui/text_field.h"
#include "platform/ui/text_view.h"
#include "platform/ui/window.h"
#include "tests/ui/ui_fixture.h"

namespace {

// Logs each callback in call order so tests can compare exact sequences, and can veto typed
// changes.
class FieldDelegate : public ui::TextFieldDelegate {
 public:
  std::vector<std::string> log;
  // When set, a change whose replacement begins with a digit is refused; an empty replacement, as
  // a backspace sends, is always allowed.
  bool refuseDigits = false;
  bool textFieldShouldBeginEditing(ui::TextField&) override {
    log.push_back("should begin");
    return true;
  }
  void textFieldDidBeginEditing(ui::TextField&) override { log.push_back("did begin"); }
  void textFieldDidEndEditing(ui::TextField&) override { log.push_back("did end"); }
  bool shouldChangeCharactersInRange(ui::TextField&, gfx::Range r, const std::string& s) override {
    // Entries read "change location,length 'text'".
    log.push_back("change " + std::to_string(r.location) + "," + std::to_string(r.length) + " '" +
                  s + "'");
    return !(refuseDigits && !s.empty() && std::isdigit(static_cast<unsigned char>(s[0])));
  }
  bool textFieldShouldReturn(ui::TextField& f) override {
    log.push_back("return");
    // Resigning here is what ends editing, so the log shows "return" and then "did end".
    f.resignFirstResponder();
    return true;
  }
};

class ControlsTest : public uitest::UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    // Both resets drop state left by an earlier test, such as old observers or a keyboard still
    // shown, before the window is made key.
    base::NotificationCenter::resetDefaultCenter();
    ui::Keyboard::shared().reset();
    window_ = std::make_shared<ui::Window>(ui::Rect(0, 0, 320, 480));
    window_->makeKeyAndVisible();
    // One observer per keyboard notification appends its name and user info at the same index.
    for (const char* name : {ui::kKeyboardWillShowNotification, ui::kKeyboardDidShowNotification,
                             ui::kKeyboardWillHideNotification, ui::kKeyboardDidHideNotification}) {
      base::NotificationCenter::defaultCenter()->addObserver(name, nullptr,
                                                             [this](const base::Notification& n) {
                                                               notes_.push_back(n.name);
                                                               infos_.push_back(n.userInfo);
                                                             });
    }
  }
  void TearDown() override {
    // The keyboard is reset before the base teardown so a keyboard left visible does not carry
    // into the next test.
    ui::Keyboard::shared().reset();
    UiTest::TearDown();
  }
  std::shared_ptr<ui::Window> window_;
  std::vector<std::string> notes_;
  std::vector<base::Dictionary> infos_;
};

TEST_F(ControlsTest, TextFieldFirstResponderBringsKeyboardWithFrames) {
  auto field = std::make_shared<ui::TextField>(ui::Rect(10, 10, 200, 31));
  auto other = std::make_shared<ui::TextField>(ui::Rect(10, 60, 200, 31));
  auto d = std::make_shared<FieldDelegate>();
  field->setDelegate(d);
  field->setKeyboardType(ui::KeyboardType::EmailAddress);
  window_->addSubview(field);
  window_->addSubview(other);

  ASSERT_TRUE(ui::DeviceInput().tap(*field));
  EXPECT_TRUE(field->isFirstResponder());
  // Will-show is posted at once on becoming first responder, while did-show waits for the slide.
  EXPECT_EQ(notes_, (std::vector<std::string>{ui::kKeyboardWillShowNotification}));
  run(ui::Keyboard::kAnimationDuration);
  ASSERT_EQ(notes_.size(), 2u);
  EXPECT_EQ(notes_[1], ui::kKeyboardDidShowNotification);
  const base::Value& end = infos_[0][ui::kKeyboardFrameEndUserInfoKey];
  const base::Value& begin = infos_[0][ui::kKeyboardFrameBeginUserInfoKey];
  // The keyboard is 216 high and rests on the bottom of the 480-point window, so its end frame
  // starts at y 264 and its begin frame at 480, just off screen.
  EXPECT_EQ(end["y"].doubleValue(), 480 - 216);
  EXPECT_EQ(end["height"].doubleValue(), 216);
  EXPECT_EQ(begin["y"].doubleValue(), 480) << "slides up from below the screen";
  EXPECT_EQ(infos_[0][ui::kKeyboardAnimationDurationUserInfoKey].doubleValue(), 0.25);

  // Typing goes through the delegate; a refused change is dropped.
  d->refuseDigits = true;
  // 'a' is accepted, '1' is refused by the delegate, 'b' is accepted, and the backspace's empty
  // replacement then removes 'b', leaving "a".
  ASSERT_TRUE(ui::DeviceInput().typeText("a1b\b"));
  EXPECT_EQ(field->text(), "a");

  // Moving to another field keeps the keyboard up.
  notes_.clear();
  infos_.clear();
  ASSERT_TRUE(other->becomeFirstResponder());
  // Focus passes between two fields without the keyboard hiding, so nothing is posted.
  EXPECT_TRUE(notes_.empty());
  ASSERT_TRUE(field->becomeFirstResponder());

  // Return resigns: will hide at once, did hide after the slide.
  d->log.clear();
  ASSERT_TRUE(ui::DeviceInput().typeText("\n"));
  EXPECT_EQ(d->log, (std::vector<std::string>{"return", "did end"}));
  EXPECT_FALSE(field->isFirstResponder());
  // The keyboard reports itself hidden right away, although its slide has not finished.
  EXPECT_FALSE(ui::Keyboard::shared().isVisible());
  run(1);
  EXPECT_EQ(notes_, (std::vector<std::string>{ui::kKeyboardWillHideNotification,
                                              ui::kKeyboardDidHideNotification}));
  // infos_[1] is the did-hide post, and its begin frame is where the keyboard sat while shown, y
  // 264.
  EXPECT_EQ(infos_[1][ui::kKeyboardFrameBeginUserInfoKey]["y"].doubleValue(), 480 - 216);
}

TEST_F(ControlsTest, QuickHideStillPostsDidShowFirst) {
  auto view = std::make_shared<ui::TextView>(ui::Rect(0, 0, 320, 100));
  window_->addSubview(view);
  ASSERT_TRUE(view->becomeFirstResponder());
  // Resigning before the show slide ends must still let did-show go out before will-hide, so the
  // four posts stay paired and in order.
  ASSERT_TRUE(view->resignFirstResponder());
  run(1);
  EXPECT_EQ(notes_, (std::vector<std::string>{
                        ui::kKeyboardWillShowNotification, ui::kKeyboardDidShowNotification,
                        ui::kKeyboardWillHideNotification, ui::kKeyboardDidHideNotification}));
  view->setEditable(false);
  // A text view that is not editable refuses to become first responder.
  EXPECT_FALSE(view->becomeFirstResponder());
}

TEST_F(ControlsTest, TextViewContentSizeFollowsText) {
  auto view = std::make_shared<ui::TextView>(ui::Rect(0, 0, 200, 50));
  window_->addSubview(view);
  double empty = view->contentSize().height;
  std::string longText;
  // Forty repeats of "word " make 200 characters, which must wrap to well over four times the
  // empty content height in a 200-wide view.
  for (int i = 0; i < 40; ++i) longText += "word ";
  view->setText(longText);
  EXPECT_GT(view->contentSize().height, 4 * empty);
  ASSERT_TRUE(ui::DeviceInput().tap(*view));
  EXPECT_TRUE(view->isFirstResponder());
  // One multi-byte character and '!' are typed, and two backspaces erase both, so the multi-byte
  // character goes as one unit and the text returns to exactly longText.
  ASSERT_TRUE(ui::DeviceInput().typeText("\xF0\x9F\x8E\xA4!\b\b"));
  EXPECT_EQ(view->text(), longText) << "a backspace removes a whole surrogate pair";
}

TEST_F(ControlsTest, ActivityIndicatorHidesWhenStopped) {
  ui::ActivityIndicatorView large(ui::ActivityIndicatorViewStyle::WhiteLarge);
  // The style fixes the frame size: 37 by 37 for WhiteLarge and 20 by 20 for Gray.
  EXPECT_EQ(large.frame().size, (ui::Size{37, 37}));
  EXPECT_TRUE(large.isHidden()) << "stopped from the start";
  large.startAnimating();
  EXPECT_TRUE(large.isAnimating());
  EXPECT_FALSE(large.isHidden());
  large.stopAnimating();
  EXPECT_TRUE(large.isHidden());
  large.setHidesWhenStopped(false);
  // Turning off hidesWhenStopped while stopped shows the view at once.
  EXPECT_FALSE(large.isHidden());
  large.setActivityIndicatorViewStyle(ui::ActivityIndicatorViewStyle::Gray);
  EXPECT_EQ(large.frame().size, (ui::Size{20, 20}));
}

TEST_F(ControlsTest, SwitchAndPageControlTaps) {
  auto sw = std::make_shared<ui::Switch>(ui::Rect(10, 10, 0, 0));
  auto pages = std::make_shared<ui::PageControl>(ui::Rect(0, 100, 320, 36));
  window_->addSubview(sw);
  window_->addSubview(pages);
  int switched = 0, paged = 0;
  sw->addTarget(
      nullptr, [&](ui::Control&, const ui::Event*) { ++switched; }, ui::kControlEventValueChanged);
  pages->addTarget(
      nullptr, [&](ui::Control&, const ui::Event*) { ++paged; }, ui::kControlEventValueChanged);
  // The zero size given in the frame is replaced by the switch's own 79 by 27.
  EXPECT_EQ(sw->frame().size, (ui::Size{79, 27}));
  ASSERT_TRUE(ui::DeviceInput().tap(*sw));
  // A tap toggles the switch on and sends one value-changed event.
  EXPECT_TRUE(sw->isOn());
  sw->setOn(false);
  EXPECT_EQ(switched, 1) << "setting from code sends nothing";

  pages->setNumberOfPages(3);
  // (300, 118) lies in the right half of the 320-wide control, at its vertical middle, 100 + 36 /
  // 2. Each such tap moves one page forward, so three taps go 0, 1, 2, and the third is held at
  // the last page.
  ASSERT_TRUE(ui::DeviceInput().tap(ui::Point{300, 118}));
  ASSERT_TRUE(ui::DeviceInput().tap(ui::Point{300, 118}));
  ASSERT_TRUE(ui::DeviceInput().tap(ui::Point{300, 118}));
  EXPECT_EQ(pages->currentPage(), 2);
  EXPECT_EQ(paged, 2) << "no event past the last page";
  // With display deferred, a tap in the left half moves currentPage back to 1, but the dots keep
  // showing 2 until updateCurrentPageDisplay is called.
  pages->setDefersCurrentPageDisplay(true);
  ASSERT_TRUE(ui::DeviceInput().tap(ui::Point{10, 118}));
  EXPECT_EQ(pages->currentPage(), 1);
  EXPECT_EQ(pages->displayedPage(), 2);
  pages->updateCurrentPageDisplay();
  EXPECT_EQ(pages->displayedPage(), 1);
  pages->setHidesForSinglePage(true);
  // Dropping to one page hides the control, as hidesForSinglePage asks, and clamps currentPage
  // from 1 to 0.
  pages->setNumberOfPages(1);
  EXPECT_TRUE(pages->isHidden());
  EXPECT_EQ(pages->currentPage(), 0);
}

TEST_F(ControlsTest, LabelShrinksToFitDownToItsMinimum) {
  ui::Label label(ui::Rect(0, 0, 100, 21));
  label.setFont(ui::Font::systemFont(17));
  label.setText("A rather long headline");
  // effectiveFont is the font actually drawn, and it stays at 17 even though the text overflows
  // the 100-point width.
  EXPECT_EQ(label.effectiveFont().pointSize(), 17) << "no shrinking unless asked";
  label.setAdjustsFontSizeToFitWidth(true);
  double shrunk = label.effectiveFont().pointSize();
  EXPECT_LT(shrunk, 17);
  // The shrunk font is one at which the text's measured width fits within the label's 100 points.
  EXPECT_LE(gfx::sizeWithFont(label.text(), label.effectiveFont()).width, 100);

  // The cases run in order on the same label, and each sets both limits so none inherits the
  // previous case's values.
  struct Case {
    double minimumFontSize, minimumScaleFactor, expected;
  } cases[] = {
      {14, 0, 14},      // the minimum size stops it
      {14, 0.9, 15.3},  // the scale factor wins when set
      {2, 0, shrunk},   // a low minimum does not matter when it fits before
  };
  for (const auto& c : cases) {
    // With a 0.9 scale factor the floor becomes 17 × 0.9 = 15.3, which takes the place of the
    // 14-point minimum; with a factor of 0 the minimum font size applies.
    label.setMinimumFontSize(c.minimumFontSize);
    label.setMinimumScaleFactor(c.minimumScaleFactor);
    EXPECT_NEAR(label.effectiveFont().pointSize(), c.expected, 1e-9)
        << c.minimumFontSize << " " << c.minimumScaleFactor;
  }
  label.setText("Fits");
  // Text that already fits keeps the full 17 points while shrinking is still on.
  EXPECT_EQ(label.effectiveFont().pointSize(), 17);
}

TEST_F(ControlsTest, LabelSizeThatFitsWithLinesAndAttributedText) {
  ui::Label label(ui::Rect(0, 0, 100, 200));
  label.setFont(ui::Font::systemFont(12));
  std::string text = "one two three four five six seven eight nine ten eleven twelve";
  label.setText(text);
  label.setNumberOfLines(2);
  // line is the single-line height of the 12-point font, the unit for the height limits below,
  // with one point of slack.
  double line = ui::Font::systemFont(12).lineHeight();
  ui::Size two = label.sizeThatFits(ui::Size{100, 0});
  // Two lines cap the fitted height, even though the text needs more lines at 100 points wide.
  EXPECT_LE(two.height, 2 * line + 1);
  // Zero lines means no limit, so the same text grows past two lines.
  label.setNumberOfLines(0);
  EXPECT_GT(label.sizeThatFits(ui::Size{100, 0}).height, 2 * line + 1);

  gfx::AttributedString styled(text);
  // Range {0, 3} covers "one", drawn in 24-point bold.
  styled.addAttribute(gfx::kFontAttributeName, ui::Font::boldSystemFont(24), gfx::Range{0, 3});
  label.setAttributedText(styled);
  // The plain text behind the attributed string is unchanged.
  EXPECT_EQ(label.text(), text);
  label.setNumberOfLines(1);
  EXPECT_GT(label.sizeThatFits(ui::Size{}).height, line + 1) << "the big run sets the height";
  label.setText("plain");
  // Setting plain text drops the attributed text.
  EXPECT_FALSE(label.attributedText());
}

}  // namespace
