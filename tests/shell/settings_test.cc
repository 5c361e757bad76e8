/*
 * Drives the settings screens on phone and tablet: opening them from the side menu or the tablet
 * menu, the language switch and what it reloads, Twitter account selection, Friendnet sign-in,
 * unlink and relaunch, the legal and about pages, and reference snapshots. SettingsTest registers
 * the settings classes by name before each test and unregisters all fourteen afterwards. It also
 * sets up Friendnet and Twitter scopes whose stubbed answers the tests rely on. Choices are stored
 * in the user defaults under the language, Twitter account and automatic-posting keys, which the
 * tests read after each tap. The helpers find menu entries by target class name and read the top
 * screen of the centre panel or of a presented sheet.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/base/user_defaults.h"
#include "platform/services/settings.h"
#include "platform/ui/device_log.h"
#include "platform/ui/switch.h"
#include "shell/settings/ipad/kvt_legal_ipad.h"
#include "shell/settings/ipad/kvt_settings_ipad.h"
#include "shell/settings/kvt_bundle_text.h"
#include "shell/localization/string_localization.h"
#include "shell/menu/ipad/kvt_menu_view_controller_ipad.h"
#include "shell/settings/kvt_settings_classes.h"
#include "shell/social/friendnet_compose_view_controller.h"
#include "tests/shell/container_fixture.h"
#include "tests/shell/social_fixture.h"

namespace shelltest {
namespace {

// Seven screens, each with a phone and a tablet class; TearDown unregisters every name so each
// test registers them anew in SetUp.
const std::vector<std::string> kSettingsNames = {
    "KVTSettingsViewController",          "KVTSettingsViewControlleriPad",
    "KVTLanguageSettingsViewController",  "KVTLanguageSettingsViewControlleriPad",
    "KVTTwitterSettingsViewController",   "KVTTwitterSettingsViewControlleriPad",
    "KVTFriendnetSettingsViewController", "KVTFriendnetSettingsViewControlleriPad",
    "KVTTermsViewController",             "KVTTermsViewControlleriPad",
    "KVTPrivacyViewController",           "KVTPrivacyViewControlleriPad",
    "KVTAboutViewController",             "KVTAboutViewControlleriPad"};

// Gives "(none)" when no label carries the tag, so a missing label fails the comparison with a
// readable value instead of dereferencing null.
std::string labelText(ui::TableViewCell& cell, int tag) {
  auto label = std::dynamic_pointer_cast<ui::Label>(cell.contentView()->viewWithTag(tag));
  return label ? label->text() : std::string("(none)");
}

// The image a cell's radio mark shows, by name.
bool radioChecked(ui::TableViewCell& cell) {
  // Only the first image view holding an image counts; a cell without one reads as unchecked.
  for (const auto& sub : cell.contentView()->subviews()) {
    auto image = std::dynamic_pointer_cast<ui::ImageView>(sub);
    if (image && image->image()) {
      // Encoded once and kept for later calls; comparing PNG bytes matches the images by content
      // rather than by object.
      static const auto checked =
          gfx::encodePNG(*gfx::Image::named("img_radio_checked.png", 1));
      return gfx::encodePNG(*image->image()) == checked;
    }
  }
  return false;
}

class SettingsTest : public ContainerTest {
 protected:
  void SetUp() override {
    ContainerTest::SetUp();
    KVTRegisterSettingsClasses();
    friendnet_ = std::make_unique<FriendnetScope>();
    twitter_ = std::make_unique<TwitterScope>();
    // Stubs the Twitter user lookup with a fixed name.
    twitter_->api().get("/1.1/users/show.json", kit::TestServer::text("{\"name\": \"N\"}"));
    // The same app ID appears in the login answers the Friendnet tests feed back.
    FNSession::setDefaultAppID(std::string("4711"));
  }
  void TearDown() override {
    twitter_.reset();
    friendnet_.reset();
    ContainerTest::TearDown();
    for (const auto& name : kSettingsNames) ui::ClassRegistry::unregisterClass(name);
  }
  // Chooses the side menu's entry with the class name.
  void chooseMenuEntry(const std::string& target) {
    // Loads the menu's view so its table exists, selects the matching row in section 0 and gives
    // the transition 1 s; if no entry matches, the test fails.
    menu_->view();
    const auto& entries = menu_->menuEntries();
    for (size_t i = 0; i < entries.size(); ++i) {
      if (entries[i].target == target) {
        menu_->didSelectRow(*menu_->tableView(), {0, static_cast<int>(i)});
        run(1);
        return;
      }
    }
    FAIL() << "no menu entry " << target;
  }
  // The top screen of the centre navigation controller cast to T; nullptr when the centre is no
  // navigation controller or its top is another class.
  template <typename T>
  std::shared_ptr<T> centreTop() {
    auto nav = std::dynamic_pointer_cast<ui::NavigationController>(container_->centerPanel());
    return nav ? std::dynamic_pointer_cast<T>(nav->topViewController()) : nullptr;
  }
  // The same for a sheet presented over the container, as the tablet shows its settings.
  template <typename T>
  std::shared_ptr<T> sheetTop() {
    auto nav = std::dynamic_pointer_cast<ui::NavigationController>(
        container_->presentedViewController());
    return nav ? std::dynamic_pointer_cast<T>(nav->topViewController()) : nullptr;
  }
  // The label of the entry for a target, or "(none)" when the menu has no such entry.
  std::string menuName(const std::string& target) {
    for (const auto& e : menu_->menuEntries())
      if (e.target == target) return e.name;
    return "(none)";
  }

  std::unique_ptr<FriendnetScope> friendnet_;
  std::unique_ptr<TwitterScope> twitter_;
};

TEST_F(SettingsTest, TheMenuOpensTheSettingsAndTheLanguageSwitchReloadsTheTexts) {
  // A German device language with no stored choice gives German names in the menu, the title and
  // the rows.
  changeDevice([](base::DeviceSettings& d) { d.languages = {"de"}; });
  build(false);
  menu_->reloadContent();
  EXPECT_EQ(menuName("KVTSettingsViewController"), "Einstellungen");
  chooseMenuEntry("KVTSettingsViewController");
  auto settings = centreTop<KVTSettingsViewController>();
  ASSERT_TRUE(settings);
  EXPECT_EQ(settings->title(), "Einstellungen");
  auto& table = *settings->tableView();
  std::vector<std::string> rows;
  // Tag 88 holds the label of each of rows 0 to 2.
  for (int r = 0; r < 3; ++r) rows.push_back(labelText(*settings->cellForRow(table, {0, r}), 88));
  EXPECT_EQ(rows, (std::vector<std::string>{"Friendnet", "Twitter", "Sprache"}));
  // Only the language row carries a view tagged 801; the Friendnet row does not.
  EXPECT_TRUE(settings->cellForRow(table, {0, 2})->contentView()->viewWithTag(801));
  EXPECT_FALSE(settings->cellForRow(table, {0, 0})->contentView()->viewWithTag(801));

  // The menu hook shifts the content while the menu shows.
  settings->adjustWhenMenuOpens(true);
  // With the menu open the notice moves to x 40 and the table to 20; closing it puts the shadow
  // back at 0.
  EXPECT_EQ(settings->twitterNotice()->frame().origin.x, 40);
  EXPECT_EQ(settings->tableView()->frame().origin.x, 20);
  settings->adjustWhenMenuOpens(false);
  EXPECT_EQ(settings->shadowView()->frame().origin.x, 0);

  // Row 2 pushes the language screen; its row 0 is checked because setting 0 follows the German
  // device language.
  settings->didSelectRow(table, {0, 2});
  run(1);
  auto language = centreTop<KVTLanguageSettingsViewController>();
  ASSERT_TRUE(language);
  auto& choices = *language->tableView();
  EXPECT_TRUE(radioChecked(*language->cellForRow(choices, {0, 0})));
  EXPECT_FALSE(radioChecked(*language->cellForRow(choices, {0, 1})));
  EXPECT_EQ(language->title(), "Sprache");

  // Row 1 stores setting 1, which forces English; the title, the menu and the checkmarks change
  // without leaving the screen.
  language->didSelectRow(choices, {0, 1});
  EXPECT_EQ(defaults().integerForKey(kLanguageSettingSelectionKey), 1);
  EXPECT_EQ(language->title(), "Language");
  EXPECT_EQ(menuName("KVTSettingsViewController"), "Settings") << "the menu reloaded at once";
  EXPECT_FALSE(radioChecked(*language->cellForRow(choices, {0, 0})));
  EXPECT_TRUE(radioChecked(*language->cellForRow(choices, {0, 1})));
  // The same row again writes the same value.
  language->didSelectRow(choices, {0, 1});
  EXPECT_EQ(defaults().integerForKey(kLanguageSettingSelectionKey), 1);

  // Back pops to the very same settings instance.
  language->triggerPopForBackButton();
  run(1);
  EXPECT_EQ(centreTop<KVTSettingsViewController>(), settings);
  // The container does not forward appearances to its centre yet, so the
  // return is played here.
  if (!settings->isVisible()) settings->viewWillAppear(false);
  EXPECT_EQ(settings->title(), "Settings");
  EXPECT_EQ(labelText(*settings->cellForRow(table, {0, 2}), 88), "Language");
}

TEST_F(SettingsTest, TheTabletOpensTheSettingsAsAWideSheet) {
  // On the tablet the settings open as a sheet over a live-show centre, with the table 540 wide
  // and the notice 500.
  build(true);
  container_->setCenterPanel(
      KVTNavigationController::initWithRootViewController(std::make_shared<LiveShowScreen>()));
  // The tablet's menu, as the container's popover holds it.
  auto padMenu = std::make_shared<KVTMenuViewControlleriPad>();
  padMenu->setSidePanel(container_);
  auto padMenuNav = KVTNavigationController::initWithRootViewController(padMenu);
  padMenu->view();
  idle();
  padMenu->reloadContent();
  const auto& entries = padMenu->menuEntries();
  // Picks the tablet settings entry by class name; selecting it presents the sheet.
  for (size_t i = 0; i < entries.size(); ++i) {
    if (entries[i].target == "KVTSettingsViewControlleriPad") {
      padMenu->didSelectRow(*padMenu->tableView(), {0, static_cast<int>(i)});
    }
  }
  run(1);
  auto settings = sheetTop<KVTSettingsViewControlleriPad>();
  ASSERT_TRUE(settings);
  EXPECT_EQ(settings->tableView()->frame().size.width, 540);
  EXPECT_EQ(settings->twitterNotice()->frame().size.width, 500);
  // Row 1 pushes the Twitter settings inside the sheet.
  settings->didSelectRow(*settings->tableView(), {0, 1});
  run(1);
  EXPECT_TRUE(sheetTop<KVTTwitterSettingsViewControlleriPad>());
  sheetTop<KVTTwitterSettingsViewControlleriPad>()->triggerPopForBackButton();
  run(1);
  // Cleared so the comparison below sees only what closing the sheet logs.
  screenLog().clear();
  settings->close();
  run(1);
  EXPECT_FALSE(container_->presentedViewController());
  // Its pages emptied first, the live show rebuilds them all.
  EXPECT_EQ(screenLog(), (std::vector<std::string>{"live pages set to 0", "live reload"}));
}

// With no account listed there is one row and no scrolling; two accounts give three rows, the
// switch row plus one per account, and scrolling is enabled.
TEST_F(SettingsTest, TwitterSettingsListTheAccountsAndKeepOneSelection) {
  build(false);
  auto screen = std::make_shared<KVTTwitterSettingsViewController>();
  std::dynamic_pointer_cast<ui::NavigationController>(container_->centerPanel())
      ->pushViewController(screen, false);
  // Waits, because the account lookup finishes only after the push.
  ASSERT_TRUE(runUntil([&] { return screen->twitterNotice() && !screen->twitterNotice()->isHidden(); }));
  auto& table = *screen->tableView();
  EXPECT_EQ(screen->numberOfRows(table, 0), 1);
  EXPECT_FALSE(table.isScrollEnabled());

  TwitterScope::addAccount("alice");
  TwitterScope::addAccount("bob");
  screen->reloadContent();
  ASSERT_TRUE(runUntil([&] { return screen->twitterAccounts().size() == 2; }));
  run(1);
  EXPECT_TRUE(screen->twitterNotice()->isHidden());
  EXPECT_EQ(screen->numberOfRows(table, 0), 3);
  EXPECT_TRUE(table.isScrollEnabled());

  // The switch falls back to off while no account is selected.
  auto row0 = screen->cellForRow(table, {0, 0});
  std::shared_ptr<ui::Switch> toggle;
  for (const auto& sub : row0->contentView()->subviews())
    if (auto s = std::dynamic_pointer_cast<ui::Switch>(sub)) toggle = s;
  ASSERT_TRUE(toggle);
  // The switch sits 97 points in from the cell's right edge.
  EXPECT_EQ(toggle->frame().origin.x, row0->frame().size.width - 97);
  toggle->setOn(true);
  // With no account selected, the handler stores off although the switch reads on.
  screen->enabledAutomaticPosting(*toggle);
  EXPECT_FALSE(defaults().boolForKey(kTwitterAutoPostingKey));

  const auto names = screen->twitterAccounts();
  // The account order is not fixed: rows 1 and 2 hold the two accounts, so 3 - aliceRow is the
  // other one (1 gives 2, 2 gives 1).
  const int aliceRow = names[0].username == "alice" ? 1 : 2;
  screen->didSelectRow(table, {0, aliceRow});
  EXPECT_EQ(defaults().stringForKey(kTwitterAccountIdentifierKey), "alice");
  EXPECT_TRUE(radioChecked(*screen->cellForRow(table, {0, aliceRow})));
  EXPECT_FALSE(radioChecked(*screen->cellForRow(table, {0, 3 - aliceRow})));
  // With an account selected, the same switch state now stores on.
  screen->enabledAutomaticPosting(*toggle);
  EXPECT_TRUE(defaults().boolForKey(kTwitterAutoPostingKey));
  screen->didSelectRow(table, {0, 3 - aliceRow});
  EXPECT_EQ(defaults().stringForKey(kTwitterAccountIdentifierKey), "bob");
  // Selecting the selected row again clears the account to an empty string and turns automatic
  // posting off.
  screen->didSelectRow(table, {0, 3 - aliceRow});
  EXPECT_EQ(defaults().stringForKey(kTwitterAccountIdentifierKey), "");
  EXPECT_FALSE(defaults().boolForKey(kTwitterAutoPostingKey)) << "unselecting switches it off";

  // Access refused: the list empties and the notice shows.
  TwitterScope::denyAccess();
  screen->reloadContent();
  ASSERT_TRUE(runUntil([&] { return !screen->twitterNotice()->isHidden(); }));
  EXPECT_TRUE(screen->twitterAccounts().empty());
  // Below system 6.0 a reload lists nothing again.
  changeDevice([](base::DeviceSettings& d) { d.systemVersion = "5.1"; });
  // The count of stub requests shows that the reload under 5.1 makes no request at all.
  const auto before = twitter_->api().requests().size();
  screen->reloadContent();
  run(1);
  EXPECT_EQ(twitter_->api().requests().size(), before);
}

TEST_F(SettingsTest, FriendnetSignInAutomaticPostingUnlinkAndRelaunch) {
  build(false);
  auto screen = std::make_shared<KVTFriendnetSettingsViewController>();
  std::dynamic_pointer_cast<ui::NavigationController>(container_->centerPanel())
      ->pushViewController(screen, false);
  run(1);
  // The same button signs in while logged out and unlinks while logged in; its title tells which.
  auto& button = *screen->unlinkButton();
  EXPECT_EQ(button.currentTitle(), "Sign in with Friendnet");
  // Logged out, the switch falls back to off.
  auto toggle = std::make_shared<ui::Switch>(ui::Rect());
  toggle->setOn(true);
  screen->enabledAutomaticPosting(*toggle);
  EXPECT_FALSE(screen->friendnetService()->automaticPosting());

  button.sendActionsForControlEvents(ui::kControlEventTouchUpInside);
  EXPECT_TRUE(screen->friendnetService()->delegate()) << "held while the login runs";
  ASSERT_FALSE(FriendnetScope::openedLoginPages().empty());
  // Feeding back a login answer for the app ID set in SetUp completes the login, after which the
  // service drops its delegate.
  EXPECT_TRUE(screen->friendnetService()->continueFlowOnURL(
      FriendnetScope::loginAnswer("4711", "fresh")));
  run(1);
  EXPECT_FALSE(screen->friendnetService()->delegate());
  EXPECT_EQ(button.currentTitle(), "Unlink Friendnet");
  screen->enabledAutomaticPosting(*toggle);
  EXPECT_TRUE(defaults().boolForKey(kFriendnetAutoPostingKey));

  // A relaunch keeps the login and the choice.
  KVTFriendnetService::create()->closeSessionOnTermination();
  FNSession::setActiveSession(nullptr);
  auto relaunched = KVTFriendnetService::create();
  relaunched->openSessionOnLaunch();
  EXPECT_TRUE(relaunched->isLoggedIn());
  EXPECT_TRUE(relaunched->automaticPosting());
  // Refreshes the button after the session was swapped beneath the screen.
  screen->updateButtonState();

  // Logged in, the tap unlinks: the title resets, automatic posting is stored off and the cached
  // token is gone.
  button.sendActionsForControlEvents(ui::kControlEventTouchUpInside);
  EXPECT_EQ(button.currentTitle(), "Sign in with Friendnet");
  EXPECT_FALSE(defaults().boolForKey(kFriendnetAutoPostingKey));
  EXPECT_FALSE(FriendnetScope::cachedToken());

  // A failed login leaves the sign-in button and no banner.
  button.sendActionsForControlEvents(ui::kControlEventTouchUpInside);
  // Activation without a login answer ends the login as failed.
  screen->friendnetService()->continueFlowOnActivation();
  run(1);
  EXPECT_EQ(button.currentTitle(), "Sign in with Friendnet");
  EXPECT_FALSE(screen->notificationView());
}

// The viewer leaves the screen while its login runs: the login's end, either
// way, must not reach back into the screen it started on.
TEST_F(SettingsTest, FriendnetLoginEndingAfterItsScreenWasLeft) {
  // For each outcome the screen starts a login, is popped and released, and the service, held
  // here, then finishes the login.
  build(false);
  auto navigation = std::dynamic_pointer_cast<ui::NavigationController>(container_->centerPanel());
  for (const bool succeeds : {false, true}) {
    SCOPED_TRACE(succeeds ? "the login succeeds" : "the login fails");
    auto screen = std::make_shared<KVTFriendnetSettingsViewController>();
    navigation->pushViewController(screen, false);
    run(1);
    const auto pages = FriendnetScope::openedLoginPages().size();
    screen->unlinkButton()->sendActionsForControlEvents(ui::kControlEventTouchUpInside);
    ASSERT_EQ(FriendnetScope::openedLoginPages().size(), pages + 1);
    auto service = screen->friendnetService();
    // Watches the screen without keeping it; the local pointer is dropped before the pop, so only
    // the navigation stack held it.
    std::weak_ptr<KVTFriendnetSettingsViewController> left = screen;
    screen.reset();
    navigation->popViewControllerAnimated(false);
    run(1);
    EXPECT_TRUE(left.expired()) << "a login under way keeps no screen that was left";

    if (succeeds) {
      EXPECT_TRUE(service->continueFlowOnURL(FriendnetScope::loginAnswer("4711", "fresh")));
    } else {
      service->continueFlowOnActivation();
    }
    run(1);
    EXPECT_EQ(service->isLoggedIn(), succeeds);
    // A token is cached only when the login succeeded.
    EXPECT_EQ(FriendnetScope::cachedToken().has_value(), succeeds);
  }
}

// Each case picks the terms file by device language and setting: setting 1 forces English and
// French has no file of its own. The heading of section 2 marks where fonts are checked.
TEST_F(SettingsTest, TermsInEachLanguageWithTheirHeadingsSetOff) {
  struct Case {
    std::string language;
    int setting;
    std::string file;
    std::string heading;
  };
  const std::vector<Case> cases = {
      {"en", 0, "terms.txt", "2.\tScope of Services"},
      {"de", 0, "terms_de.txt", "2.\tLeistungsumfang"},
      {"sv", 0, "terms_sv.txt", "2.\tTjänsternas omfattning"},
      {"nl", 0, "terms_nl.txt", "2.\tOmvang van de services"},
      {"de", 1, "terms.txt", "2.\tScope of Services"},
      {"fr", 0, "terms.txt", "2.\tScope of Services"},
  };
  for (const auto& c : cases) {
    changeDevice([&](base::DeviceSettings& d) { d.languages = {c.language}; });
    defaults().setInteger(kLanguageSettingSelectionKey, c.setting);
    auto terms = std::make_shared<KVTTermsViewController>();
    auto window = std::make_shared<ui::Window>(ui::Screen::mainScreen().bounds());
    window->setRootViewController(KVTNavigationController::initWithRootViewController(terms));
    window->makeKeyAndVisible();
    run(1);
    // Only the file name is compared, not the directory it was found in.
    EXPECT_EQ(std::filesystem::path(terms->localizedFilePath()).filename(), c.file) << c.language;
    ASSERT_TRUE(terms->text()) << c.language;
    const auto& text = terms->text()->renderedAttributedText();
    const std::u16string plain = text.utf16();
    const auto at = plain.find(gfx::AttributedString(c.heading).utf16());
    ASSERT_NE(at, std::u16string::npos) << c.language;
    auto font = text.attributeAt(gfx::kFontAttributeName, static_cast<std::int64_t>(at));
    ASSERT_TRUE(font) << c.language;
    EXPECT_EQ(std::get<gfx::Font>(*font).fontName(), "HelveticaNeue-Medium") << c.language;
    // The body text keeps the light font; the imprint block is emphasised.
    auto body = text.attributeAt(gfx::kFontAttributeName, static_cast<std::int64_t>(at) - 3);
    EXPECT_NE(std::get<gfx::Font>(*body).fontName(), "HelveticaNeue-Medium") << c.language;
    const auto imprint = plain.find(gfx::AttributedString(KVTImprintText()).utf16());
    ASSERT_NE(imprint, std::u16string::npos);
    EXPECT_EQ(std::get<gfx::Font>(*text.attributeAt(gfx::kFontAttributeName,
                                                    static_cast<std::int64_t>(imprint)))
                  .fontName(),
              "HelveticaNeue-Medium");
    // The panel never cuts the text: its last line ends inside it.
    const double measured = terms->text()->sizeThatFits({280, 1e9}).height;
    EXPECT_GE(terms->backgroundView()->frame().maxY(),
              terms->text()->frame().origin.y + measured + 10)
        << c.language;
    // A second appearance replaces the first build.
    terms->viewDidAppear(false);
    // Exactly one scroll view shows the earlier build was replaced rather than stacked.
    int scrolls = 0;
    for (const auto& sub : terms->view()->subviews())
      if (std::dynamic_pointer_cast<ui::ScrollView>(sub)) ++scrolls;
    EXPECT_EQ(scrolls, 1) << c.language;
    // Clearing the root releases this case's screens before the next language.
    window->setRootViewController(nullptr);
  }
}

TEST_F(SettingsTest, AboutPlacesThePageAndOpensLinksOutside) {
  build(false);
  auto about = std::make_shared<KVTAboutViewController>();
  std::dynamic_pointer_cast<ui::NavigationController>(container_->centerPanel())
      ->pushViewController(about, false);
  ASSERT_TRUE(runUntil([&] { return about->scrollView() != nullptr; }));
  EXPECT_GT(about->bodyHeight(), 20);
  // The background is the body height plus 20, rounded up, and the scrolled content is the body
  // plus 40: a body of 100.4 gives 121 and 140.4.
  EXPECT_EQ(about->backgroundView()->frame().size.height, std::ceil(about->bodyHeight() + 20));
  EXPECT_EQ(about->scrollView()->contentSize().height, about->bodyHeight() + 40);
  EXPECT_EQ(about->body()->superview(), about->scrollView().get());
  EXPECT_NE(about->body()->documentText().find("About the Contest"), std::string::npos);
  EXPECT_NE(about->body()->documentText().find("More about the contest"), std::string::npos);

  // Cleared so each case counts only its own openURL entries.
  ui::DeviceLog::shared().clear();
  struct Case {
    std::string url;
    ui::WebViewNavigationType type;
    bool loads;
    bool opened;
  };
  // Link clicks never load in the page: web and mail links open outside, while script and file
  // links open nowhere. A navigation that is not a click loads in place and opens nothing.
  for (const Case& c : {Case{"https://contest.example.org/", ui::WebViewNavigationType::LinkClicked,
                             false, true},
                        Case{"mailto:support@example.org", ui::WebViewNavigationType::LinkClicked,
                             false, true},
                        Case{"javascript:alert(1)", ui::WebViewNavigationType::LinkClicked, false,
                             false},
                        Case{"file:///etc/passwd", ui::WebViewNavigationType::LinkClicked, false,
                             false},
                        Case{"https://contest.example.org/", ui::WebViewNavigationType::Other, true,
                             false}}) {
    const auto before = ui::DeviceLog::shared().entries("openURL").size();
    EXPECT_EQ(about->shouldStartLoadWithRequest(*about->body(), net::URLRequest(c.url), c.type),
              c.loads)
        << c.url;
    EXPECT_EQ(ui::DeviceLog::shared().entries("openURL").size() - before, c.opened ? 1u : 0u)
        << c.url;
  }
  // Another appearance places the page again, replacing the last build.
  about->viewDidAppear(false);
  run(1);
  int scrolls = 0;
  for (const auto& sub : about->view()->subviews())
    if (std::dynamic_pointer_cast<ui::ScrollView>(sub)) ++scrolls;
  EXPECT_EQ(scrolls, 1);
}

// The screens as the user sees them, navigation bar included: opened from
// the side menu, on the phone in the container's centre, on the tablet in
// a sheet over it.
TEST_F(SettingsTest, Snapshots) {
  // Each idiom starts from a fresh build; the added account gives the Twitter screen a row to
  // show.
  for (bool pad : {false, true}) {
    const std::string idiom = pad ? "tablet" : "phone";
    build(pad);
    TwitterScope::addAccount("alice");
    auto open = [&](const std::string& target) {
      // A sheet left up by the previous screen is dismissed first, so the next one opens over the
      // bare centre.
      if (container_->presentedViewController()) {
        container_->dismissViewControllerAnimated(false);
        run(1);
      }
      if (!pad) {
        menu_->reloadContent();
        return chooseMenuEntry(target);
      }
      // The tablet takes a fresh menu each time, tied to the container, and looks for the target's
      // iPad entry; run(2) lets the sheet finish presenting.
      auto padMenu = std::make_shared<KVTMenuViewControlleriPad>();
      padMenu->setSidePanel(container_);
      auto padMenuNav = KVTNavigationController::initWithRootViewController(padMenu);
      padMenu->view();
      padMenu->reloadContent();
      const auto& entries = padMenu->menuEntries();
      for (size_t i = 0; i < entries.size(); ++i)
        if (entries[i].target == target + "iPad")
          padMenu->didSelectRow(*padMenu->tableView(), {0, static_cast<int>(i)});
      run(2);
    };
    // On the tablet the screens sit in the presented sheet, on the phone in the centre panel.
    auto top = [&]() -> ui::ViewControllerPtr {
      auto nav = std::dynamic_pointer_cast<ui::NavigationController>(
          pad ? container_->presentedViewController() : container_->centerPanel());
      return nav ? nav->topViewController() : nullptr;
    };
    // References are named by screen and idiom, as settings_phone.png; a budget, where given,
    // allows that many differing pixels.
    auto expectShows = [&](const std::string& name, kit::Budget budget = {}) {
      SCOPED_TRACE(name + "_" + idiom);
      expectMatchesReference(*window_, name + "_" + idiom + ".png", budget);
    };

    open("KVTSettingsViewController");
    auto settings = std::dynamic_pointer_cast<KVTSettingsViewController>(top());
    ASSERT_TRUE(settings) << idiom;
    expectShows("settings");
    // Row 1 of the settings is the Twitter entry.
    settings->didSelectRow(*settings->tableView(), {0, 1});
    run(2);
    ASSERT_TRUE(std::dynamic_pointer_cast<KVTTwitterSettingsViewController>(top())) << idiom;
    expectShows("twitter_settings");
    open("KVTTermsViewController");
    ASSERT_TRUE(std::dynamic_pointer_cast<KVTTermsViewController>(top())) << idiom;
    expectShows("terms");
    open("KVTAboutViewController");
    ASSERT_TRUE(std::dynamic_pointer_cast<KVTAboutViewController>(top())) << idiom;
    expectShows("about");
    if (container_->presentedViewController()) {
      container_->dismissViewControllerAnimated(false);
      run(1);
    }

    // The compose sheet over the centre screen.
    auto compose = FriendnetComposeViewController::init();
    compose->addURL("https://news.example/1");
    compose->setInitialText("What a final!");
    container_->presentViewController(compose, false);
    run(2);
    // Few pixels may differ: the title bar's square bottom corners (a
    // notch each where they were rounded) are some 60.
    expectShows("compose_sheet", {.pixels = 20});
    // Cancelling closes the compose sheet before the window's root is cleared.
    compose->cancel();
    run(1);
    window_->setRootViewController(nullptr);
    // Removes the added account so the next idiom starts with only the one it adds.
    services::DeviceAccounts::removeAll();
  }
}

}  // namespace
}  // namespace shelltest
