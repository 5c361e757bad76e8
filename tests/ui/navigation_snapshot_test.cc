/*
 * Renders the platform's screens and compares them with reference images, once as a phone and once
 * as a tablet. ScreenSnapshotTest sets the device idiom from its bool parameter, shows a
 * navigation controller rooted in the grouped Settings table in a key window, and idles. Each test
 * then adds a pushed screen, an alert or an action sheet, or builds a separate view tree, and
 * calls expectMatches. expectMatches lays the view out, snapshots it, checks that the image has
 * two pixels per point, and compares it with the reference file named after the test and the
 * idiom.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/ui/activity_indicator_view.h"
#include "platform/ui/alert_view.h"
#include "platform/ui/label.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/snapshot.h"
#include "platform/ui/table_view.h"
#include "platform/ui/window.h"
#include "tests/kit/ui/reference.h"
#include "tests/ui/ui_fixture.h"

namespace {

using ui::Color;
using ui::Rect;

// KVT_SOURCE_DIR, if set, overrides the built-in KVT_UI_SOURCE_DIR. For example, "alert_phone.png"
// gives "<root>/tests/ui/reference/alert_phone.png".
std::string referenceFile(const std::string& name) {
  const char* dir = std::getenv("KVT_SOURCE_DIR");
  std::string root = dir ? dir : KVT_UI_SOURCE_DIR;
  return root + "/tests/ui/reference/" + name;
}

class Settings : public ui::TableViewController {
 public:
  Settings() : TableViewController(ui::TableViewStyle::Grouped) {}
  // The title and both bar items are set on load, so the bar shows Edit on the left and Done on
  // the right.
  void viewDidLoad() override {
    setTitle("Settings");
    navigationItem()->setRightBarButtonItem(
        ui::BarButtonItem::withSystemItem(ui::BarButtonSystemItem::Done));
    navigationItem()->setLeftBarButtonItem(
        ui::BarButtonItem::withSystemItem(ui::BarButtonSystemItem::Edit));
  }
  int numberOfSections(ui::TableView&) override { return 2; }
  // The counts of 3 and 2 must match the lengths of the name arrays in cellForRow, which index
  // them by row.
  int numberOfRows(ui::TableView&, int s) override { return s == 0 ? 3 : 2; }
  // Only section 0 has a header and only section 1 has a footer; the other section gets nullopt.
  std::optional<std::string> titleForHeader(ui::TableView&, int s) override {
    return s == 0 ? std::optional<std::string>("Accounts") : std::nullopt;
  }
  std::optional<std::string> titleForFooter(ui::TableView&, int s) override {
    return s == 1 ? std::optional<std::string>("Version 2.0") : std::nullopt;
  }
  ui::TableViewCellPtr cellForRow(ui::TableView&, ui::IndexPath ip) override {
    auto cell = std::make_shared<ui::TableViewCell>(ui::TableViewCellStyle::Value1, "c");
    static const char* first[] = {"Friendnet", "Twitter", "Language"};
    static const char* second[] = {"About", "Terms of use of the voting and the show's apps"};
    cell->textLabel()->setText(ip.section == 0 ? first[ip.row] : second[ip.row]);
    // Only the third row of section 0 gets the detail "English". Every other cell is given an
    // empty detail.
    cell->detailTextLabel()->setText(ip.section == 0 && ip.row == 2 ? "English" : "");
    cell->setAccessoryType(ui::TableViewCellAccessoryType::DisclosureIndicator);
    return cell;
  }
};

// The platform's screens at the device's scale, on the phone and the tablet,
// compared with reference images (KVT_UPDATE_REFERENCES=1 writes them).
class ScreenSnapshotTest : public uitest::UiTest, public ::testing::WithParamInterface<bool> {
 protected:
  // The idiom is set before the window and navigation controller are built, and idle() runs before
  // each test body, so the first screen is in place before it is changed or captured.
  void SetUp() override {
    UiTest::SetUp();
    base::DeviceSettings s;
    s.idiom = GetParam() ? base::Idiom::Tablet : base::Idiom::Phone;
    base::setDevice(s);
    window_ = std::make_shared<ui::Window>();
    nav_ = ui::NavigationController::withRootViewController(std::make_shared<Settings>());
    window_->setRootViewController(nav_);
    window_->makeKeyAndVisible();
    idle();
  }

  void expectMatches(ui::View& view, const std::string& name) {
    view.layoutIfNeeded();
    auto image = ui::snapshotView(view);
    ASSERT_NE(nullptr, image);
    // Snapshots are taken at two pixels per point, so a view 100 points wide must give an image
    // 200 pixels wide.
    EXPECT_EQ(image->pixelWidth(), view.bounds().size.width * 2);
    kit::expectMatchesReference(*image,
                                referenceFile(name + (GetParam() ? "_tablet.png" : "_phone.png")));
  }

  std::shared_ptr<ui::Window> window_;
  std::shared_ptr<ui::NavigationController> nav_;
};

// The whole window is captured, bar and grouped table together.
TEST_P(ScreenSnapshotTest, BarOverGroupedTable) { expectMatches(*window_, "navigation_grouped"); }

TEST_P(ScreenSnapshotTest, PushedScreenWithBackButton) {
  auto detail = std::make_shared<ui::TableViewController>(ui::TableViewStyle::Plain);
  detail->setTitle("Friendnet");
  nav_->pushViewController(detail, false);
  // The idle lets the pushed screen settle under the bar, with its back button, before capture.
  idle();
  expectMatches(*window_, "navigation_pushed");
}

TEST_P(ScreenSnapshotTest, Alert) {
  // The alert has no delegate (an empty weak_ptr), a Cancel button and one other button, Retry.
  auto alert = std::make_shared<ui::AlertView>(
      "No connection", "The votes could not be sent. Try again when you are online.",
      std::weak_ptr<ui::AlertViewDelegate>(), "Cancel", std::vector<std::string>{"Retry"});
  alert->show();
  idle();
  expectMatches(*window_, "alert");
}

TEST_P(ScreenSnapshotTest, ActionSheet) {
  auto sheet =
      std::make_shared<ui::AlertView>("Share this song", "", std::weak_ptr<ui::AlertViewDelegate>(),
                                      "Cancel", std::vector<std::string>{"Friendnet", "Twitter"},
                                      ui::AlertView::Kind::ActionSheet, "Remove from favourites");
  // The sheet is shown in the navigation controller's view, and the whole window is captured.
  sheet->showInView(*nav_->view());
  idle();
  expectMatches(*window_, "action_sheet");
}

// The view tree here is never added to the window and is snapshotted on its own.
TEST_P(ScreenSnapshotTest, ActivityIndicatorsAndEmoji) {
  auto root = std::make_shared<ui::View>(Rect(0, 0, 240, 120));
  root->setBackgroundColor(Color::whiteColor());
  auto dark = std::make_shared<ui::View>(Rect(10, 10, 60, 60));
  // The large indicator is centred at (30, 30) in dark's own coordinates, the middle of its 60 by
  // 60 square, over a translucent rounded fill.
  dark->setBackgroundColor(Color::white(0, 0.75));
  dark->layer()->setCornerRadius(8);
  root->addSubview(dark);
  auto large =
      std::make_shared<ui::ActivityIndicatorView>(ui::ActivityIndicatorViewStyle::WhiteLarge);
  large->setCenter({30, 30});
  large->startAnimating();
  dark->addSubview(large);
  auto gray = std::make_shared<ui::ActivityIndicatorView>(ui::ActivityIndicatorViewStyle::Gray);
  gray->setCenter({100, 40});
  gray->startAnimating();
  root->addSubview(gray);
  auto text = std::make_shared<ui::Label>(Rect(10, 78, 220, 36));
  text->setNumberOfLines(2);
  text->setFont(gfx::Font::systemFont(14));
  // The two-line label mixes plain words with multi-byte UTF-8 sequences, so both kinds of text
  // are drawn in one capture.
  text->setText(
      "Douze points! \xF0\x9F\x8E\xA4\xF0\x9F\x87\xB8\xF0\x9F\x87\xAA \xE2\x9D\xA4\xEF\xB8\x8F "
      "What a night \xF0\x9F\x98\x80\xF0\x9F\x91\x8F\xF0\x9F\x8F\xBD");
  root->addSubview(text);
  expectMatches(*root, "indicators_emoji");
}

// The bool parameter selects the idiom in SetUp and the file suffix in expectMatches. The name
// generator labels the runs Phone and Tablet.
INSTANTIATE_TEST_SUITE_P(Idioms, ScreenSnapshotTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Tablet" : "Phone"; });

}  // namespace
