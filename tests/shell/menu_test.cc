/*
 * Tests the menu on the container fixture, whose config_ row drives the entries. KVTMenuService
 * builds entries from the idiom, the config's event name and its switches; KVTMenuViewController
 * lays them out in a table. Selecting a row replaces the centre panel or presents a sheet, and the
 * checks cover both the phone side panel and the tablet popover.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/persistence/managed_object_store_finders.h"
#include "platform/ui/image_view.h"
#include "shell/menu/kvt_menu_service.h"
#include "tests/shell/container_fixture.h"

namespace shelltest {
namespace {

using MenuTest = ContainerTest;

// Target class names in item order, for comparing whole menus at once.
std::vector<std::string> targets(const std::vector<KVTMenuItem>& items) {
  std::vector<std::string> out;
  for (const auto& item : items) out.push_back(item.target);
  return out;
}

// Entry two is the live show once the mode has an event name such as sf1 or final, otherwise the
// countdown. Entry three is the music shop when allowed, otherwise the disabled screen. On tablets
// most targets gain the iPad suffix, but the live show and disabled screens keep plain names.
TEST_F(MenuTest, EntriesFollowEventNameSwitchesAndIdiom) {
  struct Case {
    bool pad;
    const char* mode;  // null: none
    bool shop;
    std::vector<std::string> expected;
  };
  const std::vector<Case> cases = {
      {false,
       "pre-event",
       false,
       {"KVTTimelineViewController", "KVTCountdownViewController",
        "KVTLiveTimeDisabledViewController", "KVTAboutViewController", "KVTSettingsViewController",
        "KVTTermsViewController", "KVTPrivacyViewController"}},
      {false,
       "sf1",
       true,
       {"KVTTimelineViewController", "KVTLiveShowViewController", "KVTMusicShopViewController",
        "KVTAboutViewController", "KVTSettingsViewController", "KVTTermsViewController",
        "KVTPrivacyViewController"}},
      {true,
       nullptr,
       false,
       {"KVTTimelineViewControlleriPad", "KVTCountdownViewControlleriPad",
        "KVTLiveTimeDisabledViewController", "KVTAboutViewControlleriPad",
        "KVTSettingsViewControlleriPad", "KVTTermsViewControlleriPad",
        "KVTPrivacyViewControlleriPad"}},
      {true,
       "final",
       true,
       {"KVTTimelineViewControlleriPad", "KVTLiveShowViewController",
        "KVTMusicShopViewControlleriPad", "KVTAboutViewControlleriPad",
        "KVTSettingsViewControlleriPad", "KVTTermsViewControlleriPad",
        "KVTPrivacyViewControlleriPad"}},
  };
  for (const auto& c : cases) {
    setPad(c.pad);
    // A null mode clears the attribute by storing an empty Value.
    config_->setValue("secondScreenMode", c.mode ? base::Value(c.mode) : base::Value());
    config_->setValue("allowMusicShop", c.shop);
    KVTMenuService service;
    auto items = service.loadMenuItems();
    EXPECT_EQ(targets(items), c.expected) << c.pad << " " << (c.mode ? c.mode : "-");
    std::vector<int> orders;
    for (const auto& item : items) orders.push_back(item.order);
    // Order values skip 3 in every case, so order is not the same as the index.
    EXPECT_EQ(orders, (std::vector<int>{0, 1, 2, 4, 5, 6, 7}));
    // liveShowTargetClass matches the second menu entry in each case.
    EXPECT_EQ(service.liveShowTargetClass(), c.expected[1]);
  }
}

TEST_F(MenuTest, TitlesIconsSignUpTargetAndDescription) {
  setPad(true);
  KVTMenuService service;
  // Without allowConnectRegistration, sign-up goes to the disabled screen.
  EXPECT_EQ(service.signUpTargetClass(), "KVTLiveTimeDisabledViewController");
  config_->setValue("allowConnectRegistration", true);
  EXPECT_EQ(service.signUpTargetClass(), "KVTSignupViewController");
  auto items = service.loadMenuItems();
  ASSERT_EQ(items.size(), 7u);
  EXPECT_EQ(items[0].name, "Timeline");
  EXPECT_EQ(items[1].iconName, "live_show");
  EXPECT_EQ(items[6].name, "Privacy");
  EXPECT_EQ(
      items[0].description(),
      "iconName: timeline.png, name: Timeline, target: KVTTimelineViewControlleriPad, order :0");
  EXPECT_EQ(service.appendSuffixiPad("X"), "XiPad");
  setPad(false);
  EXPECT_EQ(service.appendSuffixiPad("X"), "X");

  // With the config row deleted there are no entries, and the fallbacks are the countdown and
  // disabled screens.
  ST_deleteEntity(config_);
  EXPECT_TRUE(service.loadMenuItems().empty());
  EXPECT_EQ(service.liveShowTargetClass(), "KVTCountdownViewController");
  EXPECT_EQ(service.signUpTargetClass(), "KVTLiveTimeDisabledViewController");
}

TEST_F(MenuTest, TableInsetDependsOnTheSystemVersion) {
  for (const auto& [version, inset] :
       std::vector<std::pair<std::string, double>>{{"5.1", 60}, {"6.0", 40}, {"6.1", 40}}) {
    changeDevice([v = version](base::DeviceSettings& d) { d.systemVersion = v; });
    auto menu = std::make_shared<KVTMenuViewController>();
    menu->view();
    EXPECT_EQ(menu->tableView()->contentInset().bottom, inset) << version;
    // The table sits 252 points left of the origin, its own width.
    EXPECT_EQ(menu->tableView()->frame(), ui::Rect(-252, 0, 252, 460));
  }
}

TEST_F(MenuTest, CellsRowsAndTheFirstRowsTopSeparator) {
  auto menu = std::make_shared<KVTMenuViewController>();
  auto window = std::make_shared<ui::Window>(ui::Screen::mainScreen().bounds());
  window->addSubview(menu->view());
  menu->reloadContent();
  menu->view()->layoutIfNeeded();
  menu->tableView()->layoutIfNeeded();
  // Counts 232×1 image views in a cell's content view, the separator lines.
  auto lines = [&](int row) {
    auto cell = menu->tableView()->cellForRow({0, row});
    int count = 0;
    for (const auto& sub : cell->contentView()->subviews()) {
      auto image = std::dynamic_pointer_cast<ui::ImageView>(sub);
      if (image && image->frame().size == ui::Size(232, 1)) ++count;
    }
    return count;
  };
  ASSERT_EQ(menu->tableView()->numberOfRows(0), 7);
  // The first row has a line on top as well as its bottom line; other rows have only one.
  EXPECT_EQ(lines(0), 2);
  EXPECT_EQ(lines(1), 1);
  // Configured again, the first row still has one line on top.
  menu->reloadContent();
  menu->tableView()->layoutIfNeeded();
  // Reconfiguring a reused cell must not add a third line.
  EXPECT_EQ(lines(0), 2);
  EXPECT_EQ(menu->tableView()->rectForRow({0, 1}).size.height, 49);
  EXPECT_EQ(menu->tableView()->rectForHeader(0).size.height, 32);
  auto cell = menu->tableView()->cellForRow({0, 0});
  auto label =
      std::dynamic_pointer_cast<ui::Label>(cell->contentView()->viewWithTag(kMenuCellLabelTag));
  ASSERT_TRUE(label);
  EXPECT_EQ(label->text(), "Timeline");
  // The label is found by kMenuCellLabelTag and checked for its text and frame.
  EXPECT_EQ(label->frame(), ui::Rect(40, 10, 190, 27));
}

TEST_F(MenuTest, PhoneSelectionPutsANewScreenInTheCentreAndClosesTheMenu) {
  build(false);
  container_->toggleLeftPanel(nullptr);
  run(1);
  menu_->reloadContent();
  auto oldCenter = container_->centerPanel();
  // Row 1 is the countdown before the show.
  menu_->didSelectRow(*menu_->tableView(), {0, 1});
  run(1);
  auto nav = std::dynamic_pointer_cast<KVTNavigationController>(container_->centerPanel());
  ASSERT_TRUE(nav);
  EXPECT_NE(nav, oldCenter);
  ASSERT_EQ(nav->viewControllers().size(), 1u);
  EXPECT_TRUE(std::dynamic_pointer_cast<CountdownScreen>(nav->topViewController()));
  EXPECT_EQ(container_->state(), kSidePanelCenterVisible);
  EXPECT_EQ(centerX(), 0);
  EXPECT_EQ(nav->navigationBar()->barStyle(), ui::BarStyle::Black);
  EXPECT_TRUE(nav->navigationBar()->backgroundImage());
  // The new root gets a menu button so the panel can be reopened.
  EXPECT_TRUE(nav->topViewController()->navigationItem()->leftBarButtonItem());

  // The same entry again makes another screen.
  container_->toggleLeftPanel(nullptr);
  run(1);
  menu_->didSelectRow(*menu_->tableView(), {0, 1});
  run(1);
  // Selecting the same entry again still makes a new controller, not the old one.
  EXPECT_NE(container_->centerPanel(), nav);

  // A name no class bears does nothing.
  container_->toggleLeftPanel(nullptr);
  run(1);
  auto before = container_->centerPanel();
  // Unregistering the class makes the target name unresolvable.
  ui::ClassRegistry::unregisterClass("KVTAboutViewController");
  menu_->didSelectRow(*menu_->tableView(), {0, 3});  // about: not registered
  run(1);
  EXPECT_EQ(container_->centerPanel(), before);
  // An unresolved target leaves the centre unchanged and the panel still open.
  EXPECT_EQ(container_->state(), kSidePanelLeftVisible);
}

TEST_F(MenuTest, TabletSelectionFillsTheCentreOrOpensAFormSheet) {
  build(true);
  auto pad = std::static_pointer_cast<SidePanelControllerCustomizationiPad>(container_);
  // Opens the popover from the menu button of the centre's current root screen and returns the
  // menu it shows, reloaded.
  auto open = [&] {
    // The menu button of the centre's current root screen.
    auto nav = std::dynamic_pointer_cast<ui::NavigationController>(container_->centerPanel());
    auto button =
        nav->viewControllers().front()->navigationItem()->leftBarButtonItem()->customView();
    pad->toggleLeftPanel(button.get());
    run(1);
    EXPECT_TRUE(pad->menuPopOver()->isPopoverVisible());
    auto menu = std::static_pointer_cast<KVTMenuViewControlleriPad>(
        pad->menuPopOver()->contentViewController());
    menu->reloadContent();
    return menu;
  };
  // Settings: a form sheet over the unchanged centre.
  auto center = container_->centerPanel();
  auto menu = open();
  // Row 4, settings, opens as a form sheet over the unchanged centre and closes the popover.
  menu->didSelectRow(*menu->tableView(), {0, 4});
  run(1);
  EXPECT_EQ(container_->centerPanel(), center);
  EXPECT_FALSE(pad->menuPopOver()->isPopoverVisible());
  auto sheet =
      std::dynamic_pointer_cast<KVTNavigationController>(container_->presentedViewController());
  ASSERT_TRUE(sheet);
  EXPECT_EQ(sheet->modalPresentationStyle(), ui::ModalPresentationStyle::FormSheet);
  auto settings = std::dynamic_pointer_cast<NamedScreen>(sheet->topViewController());
  ASSERT_TRUE(settings);
  EXPECT_EQ(settings->name(), "KVTSettingsViewControlleriPad");
  // The sheet's screen is marked as displayed from another controller.
  EXPECT_TRUE(settings->displayedFromVC());
  container_->dismissViewControllerAnimated(false);
  run(1);

  // The timeline while the timeline shows: a new one replaces it.
  menu = open();
  // Row 0, the timeline, replaces the centre even while a timeline already shows.
  menu->didSelectRow(*menu->tableView(), {0, 0});
  run(1);
  auto nav = std::dynamic_pointer_cast<KVTNavigationController>(container_->centerPanel());
  ASSERT_TRUE(nav);
  EXPECT_NE(nav, center);
  EXPECT_NE(nav->topViewController(), screen_);
  EXPECT_TRUE(std::dynamic_pointer_cast<TimelineScreen>(nav->topViewController()));
  EXPECT_FALSE(pad->menuPopOver()->isPopoverVisible());
  EXPECT_EQ(container_->state(), kSidePanelCenterVisible);

  // The disabled screen opens as a sheet; an unknown class shows nothing
  // but still closes the popover.
  menu = open();
  // Row 2, the disabled screen, is presented as a sheet.
  menu->didSelectRow(*menu->tableView(), {0, 2});
  run(1);
  ASSERT_TRUE(container_->presentedViewController());
  container_->dismissViewControllerAnimated(false);
  run(1);
  menu = open();
  ui::ClassRegistry::unregisterClass("KVTPrivacyViewControlleriPad");
  // An unregistered class presents nothing, yet the popover still closes.
  menu->didSelectRow(*menu->tableView(), {0, 6});
  run(1);
  EXPECT_FALSE(container_->presentedViewController());
  EXPECT_FALSE(pad->menuPopOver()->isPopoverVisible());
}

}  // namespace
}  // namespace shelltest
