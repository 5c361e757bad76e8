#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/ui/navigation_controller.h"
#include "platform/ui/snapshot.h"
#include "platform/ui/table_view.h"
#include "platform/ui/window.h"
#include "tests/ui/ui_fixture.h"

namespace {

std::string referenceFile(const std::string& name) {
  const char* dir = std::getenv("KVT_SOURCE_DIR");
  std::string root = dir ? dir : KVT_UI_SOURCE_DIR;
  return root + "/tests/ui/reference/" + name;
}

class Settings : public ui::TableViewController {
 public:
  Settings() : TableViewController(ui::TableViewStyle::Grouped) {}
  void viewDidLoad() override {
    setTitle("Settings");
    navigationItem()->setRightBarButtonItem(
        ui::BarButtonItem::withSystemItem(ui::BarButtonSystemItem::Done));
  }
  int numberOfSections(ui::TableView&) override { return 2; }
  int numberOfRows(ui::TableView&, int s) override { return s == 0 ? 3 : 1; }
  std::optional<std::string> titleForHeader(ui::TableView&, int s) override {
    return s == 0 ? std::optional<std::string>("Accounts") : std::nullopt;
  }
  ui::TableViewCellPtr cellForRow(ui::TableView&, ui::IndexPath ip) override {
    auto cell = std::make_shared<ui::TableViewCell>(ui::TableViewCellStyle::Value1, "c");
    static const char* names[] = {"Friendnet", "Twitter", "Language"};
    cell->textLabel()->setText(ip.section == 0 ? names[ip.row] : "About");
    cell->detailTextLabel()->setText(ip.section == 0 && ip.row == 2 ? "English" : "");
    cell->setAccessoryType(ui::TableViewCellAccessoryType::DisclosureIndicator);
    return cell;
  }
};

class NavigationSnapshotTest : public uitest::UiTest, public ::testing::WithParamInterface<bool> {};

TEST_P(NavigationSnapshotTest, BarOverGroupedTable) {
  const bool pad = GetParam();
  base::DeviceSettings s;
  s.idiom = pad ? base::Idiom::Tablet : base::Idiom::Phone;
  base::setDevice(s);
  auto window = std::make_shared<ui::Window>();
  auto nav = ui::NavigationController::withRootViewController(std::make_shared<Settings>());
  window->setRootViewController(nav);
  window->makeKeyAndVisible();
  idle();
  auto image = ui::snapshotView(*window, 1);
  ASSERT_NE(nullptr, image);
  std::string path =
      referenceFile(pad ? "navigation_grouped_tablet.png" : "navigation_grouped_phone.png");
  if (std::getenv("KVT_UPDATE_REFERENCES")) {
    ASSERT_TRUE(ui::writeSnapshot(*window, path, 1));
  }
  auto reference = gfx::Image::withContentsOfFile(path);
  ASSERT_NE(nullptr, reference) << "missing " << path;
  EXPECT_LT(ui::countDifferentPixels(*image, *reference, 24),
            static_cast<size_t>(image->pixelWidth() * image->pixelHeight() / 200));
}

INSTANTIATE_TEST_SUITE_P(Idioms, NavigationSnapshotTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Tablet" : "Phone"; });

}  // namespace
