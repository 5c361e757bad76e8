#include "content/shop/kvt_music_shop_view_controller.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "content/shop/ipad/kvt_music_shop_view_controller_ipad.h"
#include "content/widgets/kvt_icon_button.h"
#include "foundation/widgets/progress_overlay.h"
#include "platform/base/notification_center.h"
#include "platform/gfx/font.h"
#include "platform/gfx/image.h"
#include "platform/ui/application.h"
#include "platform/ui/class_registry.h"
#include "platform/ui/device.h"
#include "platform/ui/device_input.h"
#include "platform/ui/device_log.h"
#include "platform/ui/window.h"
#include "sdk/friendnet/session.h"
#include "shell/menu/kvt_navigation_controller.h"
#include "tests/content/shop_fixture.h"
#include "tests/kit/ui/reference.h"
#include "tests/kit/ui/screens.h"

namespace shoptest {
namespace {

// The reply order is kept in the table: row 0 holds the description, and rows 1, 2 and 3 hold XB,
// XA and XC. The third link is a script link that must never open.
const std::string kSongs = R"json([
  {"countryCode": "XB", "title": "Northern Lines", "artist": "The Frost Pilots",
   "iosPurchaseMode": "album", "iosPurchaseUrl": "https://music.example/album/northern",
   "infos": [{"locale": "default", "countryName": "Borealis"},
             {"locale": "de_DE", "countryName": "Borealien"}]},
  {"countryCode": "XA", "title": "Golden Hour", "artist": "Mira Solen",
   "iosPurchaseMode": "song", "iosPurchaseUrl": "itms://music.example/song/golden",
   "infos": [{"locale": "default", "countryName": "Aurelia"}]},
  {"countryCode": "XC", "title": "Paper Boats", "artist": "Ilse Varga",
   "iosPurchaseMode": "song", "iosPurchaseUrl": "javascript:alert(1)",
   "infos": [{"locale": "default", "countryName": "Calder"}]}
])json";

// Registered under both settings class names, so saying yes to Twitter without an account pushes
// this plain controller instead of a real settings screen.
class SettingsStandIn : public ui::ViewController {};

// The fixture keeps its own window and its own `run`.
class MusicShopScreenTest : public ShopTest {
 protected:
  void SetUp() override {
    ShopTest::SetUp();
    ASSERT_TRUE(kit::resetScreens(*sandbox_));
    kit::resetOverlay(*sandbox_);
    // Cleared so that `opened()` sees only the URLs opened by this test.
    ui::DeviceLog::shared().clear();
    // The application sets its Friendnet id at launch; the fallback reads
    // the login state through the SDK.
    FNSession::setDefaultAppID(std::string("2014052401"));
    for (const char* name :
         {"KVTTwitterSettingsViewController", "KVTTwitterSettingsViewControlleriPad"})
      ui::ClassRegistry::registerClass<SettingsStandIn>(name);
    // The shell seeds these at launch.
    defaults().setBool(kTwitterFirstAutoPostingKey, true);
    // With both "first" flags true, the first purchase asks about Twitter and then about Friendnet
    // before the store opens.
    defaults().setBool("friendnetAccountFirstAutoPosting", true);
    route("/api/v1/musicshop");
    // The reply is status 200, ETag "e1" and the three-song list.
    answer({200, "e1", kSongs});
  }
  void TearDown() override {
    if (window_) window_->setRootViewController(nullptr);
    window_.reset();
    // Pending work is drained after the window goes and before the Friendnet session and app id
    // are cleared, so that work does not run after they are reset.
    drain();
    FNSession::setActiveSession(nullptr);
    FNSession::setDefaultAppID(std::nullopt);
    ShopTest::TearDown();
  }

  // The shop in a navigation controller in a key window, loaded.
  void open(bool pad = false) {
    // The device is copied, changed and set back, so only its idiom differs from what the test
    // already set.
    auto d = *base::device();
    d.idiom = pad ? base::Idiom::Tablet : base::Idiom::Phone;
    base::setDevice(d);
    // Only the concrete type differs between the two devices; `screen_` holds either through the
    // phone base class.
    screen_ = pad ? std::make_shared<KVTMusicShopViewControlleriPad>()
                  : std::make_shared<KVTMusicShopViewController>();
    nav_ = KVTNavigationController::initWithRootViewController(screen_);
    window_ = std::make_shared<ui::Window>(ui::Screen::mainScreen().bounds());
    window_->setRootViewController(nav_);
    window_->makeKeyAndVisible();
    // Draining here lets the song request complete, so the table is filled when `open` returns.
    drain();
  }

  // Asks the controller's data source directly, so it works for rows that are not on screen.
  std::shared_ptr<KVTMusicShopCell> cell(int row) {
    return std::dynamic_pointer_cast<KVTMusicShopCell>(
        screen_->cellForRow(*screen_->tableView(), {0, row}));
  }
  // Taps the buy button of a row on the screen.
  void buy(int row) {
    // Layout first, so the table has made its visible cells; the table's own `cellForRow` returns
    // only cells that are shown, hence the assertion.
    screen_->tableView()->layoutIfNeeded();
    auto shown = std::dynamic_pointer_cast<KVTMusicShopCell>(
        screen_->tableView()->cellForRow({0, row}));
    ASSERT_TRUE(shown);
    ASSERT_TRUE(ui::DeviceInput(window_.get()).tap(*shown->purchaseButton()));
  }
  // Every URL the application asked to open, in the order asked.
  static std::vector<std::string> opened() { return ui::DeviceLog::shared().entries("openURL"); }
  // The opened store pages, without a login page.
  static std::vector<std::string> storeOpened() {
    // Keeps only URLs containing "music.example", which drops the Friendnet login page.
    std::vector<std::string> store;
    for (const auto& url : opened())
      if (url.find("music.example") != std::string::npos) store.push_back(url);
    return store;
  }
  static std::shared_ptr<ui::AlertView> alert() {
    auto alerts = ui::AlertView::visibleAlerts();
    // The last listed visible alert, or null when none is shown.
    return alerts.empty() ? nullptr : alerts.back();
  }
  void answerAlert(const std::string& title) {
    auto a = alert();
    ASSERT_TRUE(a);
    auto button = ui::buttonWithTitle(*a, title);
    ASSERT_TRUE(button);
    ASSERT_TRUE(ui::DeviceInput(window_.get()).tap(*button));
  }
  // Spins the main run loop for the full time without an exit condition.
  static void run(double seconds) { rl::RunLoop::main().runUntil([] { return false; }, seconds); }

  // Destruction follows the declaration order in reverse, but `TearDown` resets `window_`
  // explicitly before the rest go.
  std::shared_ptr<ui::Window> window_;
  std::shared_ptr<ui::NavigationController> nav_;
  std::shared_ptr<KVTMusicShopViewController> screen_;
};

TEST_F(MusicShopScreenTest, ListsTheSongsUnderTheDescription) {
  open();
  EXPECT_EQ(screen_->title(), "Music Shop");
  // On the phone the table is 320 wide and 44 points shorter than the application frame.
  EXPECT_EQ(screen_->tableView()->frame(),
            ui::Rect(0, 0, 320, ui::Screen::mainScreen().applicationFrame().size.height - 44));
  EXPECT_FALSE(ProgressOverlay::sharedView()->isVisible());
  // Four rows: the description row plus the three songs.
  ASSERT_EQ(screen_->tableView()->numberOfRows(0), 4);
  auto first = cell(1);
  EXPECT_EQ(first->countryLabel()->text(), "Borealis");
  EXPECT_EQ(first->artistLabel()->text(), "The Frost Pilots");
  EXPECT_EQ(first->songLabel()->text(), "Northern Lines");
  // The button's tag encodes the purchase mode: 0 for an album and 1 for a song.
  EXPECT_EQ(first->purchaseButton()->tag(), 0);
  EXPECT_FALSE(first->purchaseModeSong());
  EXPECT_EQ(first->purchaseButton()->iconTitleLabel()->text(), "Buy album");
  EXPECT_TRUE(first->flagImageView()->image());
  // Song rows are a fixed 66 high.
  EXPECT_EQ(*screen_->heightForRow(*screen_->tableView(), {0, 2}), 66);
  // The description row is its label's height plus 20; with no text the label height is 0.
  EXPECT_EQ(*screen_->heightForRow(*screen_->tableView(), {0, 0}),
            screen_->heightForFirstRowDescriptionLabel(
                std::string("Take the songs of the contest home: every entry is in the music "
                            "store. Buy the single, or the album it is on, with one tap.")) +
                20);
  EXPECT_EQ(screen_->heightForFirstRowDescriptionLabel(std::nullopt), 0);

  // A reused cell switches its button with the mode.
  auto reused = cell(1);
  // After a reload, the row 2 cell must show song mode even if its cell was last used for the
  // album row.
  screen_->tableView()->reloadData();
  auto again = std::dynamic_pointer_cast<KVTMusicShopCell>(
      screen_->cellForRow(*screen_->tableView(), {0, 2}));
  EXPECT_TRUE(again->purchaseModeSong());
  EXPECT_EQ(again->purchaseButton()->iconTitleLabel()->text(), "Buy song");
  EXPECT_EQ(again->purchaseButton()->tag(), 1);
  EXPECT_EQ(again->countryLabel()->text(), "Aurelia");

  // German device: the de_DE name where there is one.
  auto d = *base::device();
  // The language and region are changed after the table loaded, and the next `cell` call already
  // picks the German name.
  d.languages = {"de"};
  d.region = "DE";
  base::setDevice(d);
  // XB has a de_DE info, and XA has only a default info, so it falls back to that.
  EXPECT_EQ(cell(1)->countryLabel()->text(), "Borealien");
  EXPECT_EQ(cell(2)->countryLabel()->text(), "Aurelia");
}

TEST_F(MusicShopScreenTest, NothingToShowGivesTheErrorViewUntilARetryLoads) {
  // With nothing stored, a server error leaves the list empty and the error view shown.
  answer({500, "", ""});
  open();
  auto error = screen_->view()->viewWithTag(kMusicShopErrorViewTag);
  ASSERT_TRUE(error);
  EXPECT_EQ(screen_->tableView()->numberOfRows(0), 0);
  ASSERT_TRUE(ui::buttonWithTitle(*error, "Try again"));
  EXPECT_TRUE(ui::buttonWithTitle(*error, "Try again")->superview());
  // The retry reply is set before the tap so that the retry's request gets the song list.
  answer({200, "e1", kSongs});
  // Tapping "Try again" loads again, and on success the error view is removed.
  ASSERT_TRUE(ui::DeviceInput(window_.get()).tap(*ui::buttonWithTitle(*error, "Try again")));
  drain();
  EXPECT_EQ(screen_->tableView()->numberOfRows(0), 4);
  EXPECT_FALSE(screen_->view()->viewWithTag(kMusicShopErrorViewTag));
  // A failed reload later keeps the list and shows nothing.
  answer({500, "", ""});
  // Once songs are shown, a failed reload leaves the table as it is and shows no error view.
  screen_->musicShopService()->loadSongs();
  drain();
  EXPECT_EQ(screen_->tableView()->numberOfRows(0), 4);
  EXPECT_FALSE(screen_->view()->viewWithTag(kMusicShopErrorViewTag));
}

TEST_F(MusicShopScreenTest, FirstPurchaseAsksTwiceAndNoTwiceOpensTheStore) {
  open();
  // Row 2 is the XA song, whose link is the itms song page.
  buy(2);
  // The Twitter question comes first because its first-posting flag is still true.
  auto twitter = alert();
  ASSERT_TRUE(twitter);
  EXPECT_EQ(twitter->tag(), kMusicShopTwitterAlertTag);
  EXPECT_EQ(twitter->title(), "Tweet your purchases?");
  // Answering the first alert brings up the Friendnet alert.
  answerAlert("No");
  auto fn = alert();
  ASSERT_TRUE(fn);
  EXPECT_EQ(fn->tag(), kMusicShopFriendnetAlertTag);
  answerAlert("No");
  // The store opens with a delay: nothing by 0.7 seconds after the last answer, and the page by
  // 0.8 seconds.
  run(0.7);
  EXPECT_TRUE(opened().empty());
  run(0.1);
  EXPECT_EQ(opened(), std::vector<std::string>{"itms://music.example/song/golden"});
  // Both "No" answers clear the first-posting flags and leave automatic posting off.
  EXPECT_FALSE(defaults().boolForKey(kTwitterFirstAutoPostingKey));
  EXPECT_FALSE(defaults().boolForKey(kTwitterAutoPostingKey));
  EXPECT_FALSE(defaults().boolForKey("friendnetAccountFirstAutoPosting"));

  // Both answered, both off: the next purchase goes straight to the store.
  buy(1);
  // Neither flag asks again, so the album page opens within 0.8 seconds with no alert.
  EXPECT_FALSE(alert());
  run(0.8);
  EXPECT_EQ(opened().size(), 2u);
  EXPECT_EQ(opened().back(), "https://music.example/album/northern");
}

TEST_F(MusicShopScreenTest, YesToTwitterWithoutAnAccountOpensItsSettingsInstead) {
  open();
  buy(1);
  answerAlert("Yes");
  // One second is enough for the settings screen to be pushed.
  run(1);
  EXPECT_TRUE(std::dynamic_pointer_cast<SettingsStandIn>(nav_->topViewController()));
  EXPECT_TRUE(opened().empty());
  EXPECT_FALSE(ProgressOverlay::sharedView()->isVisible());
  // The yes is kept as automatic posting, even though no account exists yet.
  EXPECT_TRUE(defaults().boolForKey(kTwitterAutoPostingKey));
}

TEST_F(MusicShopScreenTest, YesToFriendnetEndsInTheStoreWhenTheLoginFails) {
  // Marking Twitter as already asked leaves only the Friendnet question.
  defaults().setBool(kTwitterFirstAutoPostingKey, false);
  open();
  buy(1);
  ASSERT_TRUE(alert());
  EXPECT_EQ(alert()->tag(), kMusicShopFriendnetAlertTag);
  answerAlert("Yes");
  // Logged out: the login page opens and the purchase waits for it.
  run(0.8);
  // The one URL opened is the login page, and no store page has opened yet.
  EXPECT_EQ(opened().size(), 1u);
  EXPECT_TRUE(storeOpened().empty());
  // Back in the application without logging in.
  screen_->friendnetService()->continueFlowOnActivation();
  // Continuing on activation without a login resumes the waiting purchase; afterwards the service
  // no longer has a delegate.
  run(0.8);
  EXPECT_EQ(storeOpened(), std::vector<std::string>{"https://music.example/album/northern"});
  EXPECT_FALSE(screen_->friendnetService()->delegate());
}

TEST_F(MusicShopScreenTest, AutomaticPostsGoOutBeforeTheStore) {
  defaults().setBool(kTwitterFirstAutoPostingKey, false);
  defaults().setBool("friendnetAccountFirstAutoPosting", false);
  // Both questions are marked as asked, with automatic posting on for both services.
  defaults().setBool(kTwitterAutoPostingKey, true);
  defaults().setBool("friendnetAccountAutoPosting", true);
  open();
  // No alert appears; the post and tweet are tried before the store.
  buy(2);
  // The tweet's outcome (no account here) does not come back to the shop;
  // logged out of Friendnet, the post waits for its login.
  run(1);
  // A missing Twitter account here does not push settings; the shop stays on top.
  EXPECT_EQ(nav_->topViewController(), screen_);
  EXPECT_TRUE(storeOpened().empty());
  // The Friendnet service waits on its delegate for the login outcome.
  auto delegate = screen_->friendnetService()->delegate();
  ASSERT_TRUE(delegate);
  // Its outcome arrives on another thread.
  std::thread([delegate] { delegate->failedLoggingIntoFriendnet("no"); }).join();
  // The failure reported off the main thread takes effect once the main loop runs, opening the
  // store and dropping the delegate.
  run(0.8);
  EXPECT_EQ(storeOpened(), std::vector<std::string>{"itms://music.example/song/golden"});
  EXPECT_FALSE(screen_->friendnetService()->delegate());
  // A failed login turns Friendnet automatic posting off.
  EXPECT_FALSE(defaults().boolForKey("friendnetAccountAutoPosting"));
}

TEST_F(MusicShopScreenTest, OnlyStoreLinksOpenAndNothingHappensOffline) {
  defaults().setBool(kTwitterFirstAutoPostingKey, false);
  defaults().setBool("friendnetAccountFirstAutoPosting", false);
  open();
  // Row 3's script link is not opened and is not even logged as a refused open.
  buy(3);  // a script link
  run(1);
  EXPECT_TRUE(opened().empty());
  EXPECT_TRUE(ui::DeviceLog::shared().entries("openURL-refused").empty());
  // Offline, a buy does nothing: no page and no alert.
  setReachable(false);
  buy(1);
  run(1);
  EXPECT_TRUE(opened().empty());
  EXPECT_FALSE(alert());

  // Store links need https, itms or itms-apps, in any letter case, and a host; plain http, an
  // empty host, other schemes and the empty string are refused.
  for (const auto& [url, ok] : std::vector<std::pair<std::string, bool>>{
           {"https://music.example/a", true},
           {"itms://music.example/a", true},
           {"itms-apps://music.example/a", true},
           {"HTTPS://music.example/a", true},
           {"http://music.example/a", false},
           {"https:///a", false},
           {"javascript:alert(1)", false},
           {"file:///etc/passwd", false},
           {"tel:0123", false},
           {"", false}})
    EXPECT_EQ(KVTIsStoreLink(url), ok) << url;
}

TEST_F(MusicShopScreenTest, TabletLayout) {
  open(true);
  // On a tablet the table is 540 by 576.
  EXPECT_EQ(screen_->tableView()->frame().size, ui::Size(540, 576));
  auto c = cell(1);
  // Tablet song cells draw a 420-wide background inset 60 points, with the content starting 10
  // points inside it.
  EXPECT_EQ(c->background()->frame(), ui::Rect(60, 0, 420, 66));
  EXPECT_EQ(c->flagImageView()->frame().origin.x, 70);
  EXPECT_EQ(c->countryLabel()->frame(), ui::Rect(96, 10, 300, 14));
  // The purchase button sits at x 382, y 19 and is 88 by 30.
  EXPECT_EQ(c->purchaseButton()->frame(), ui::Rect(382, 19, 88, 30));
  auto desc = screen_->cellForRow(*screen_->tableView(), {0, 0});
  auto label = desc->contentView()->viewWithTag(kMusicShopDescriptionLabelTag);
  ASSERT_TRUE(label);
  EXPECT_EQ(label->frame().origin.x, 70);
  EXPECT_EQ(label->frame().size.width, 400);
  // The passed rectangle does not set the frame: on the tablet the error view comes out 550 by
  // 640.
  screen_->createErrorView({0, 0, 10, 10}, "x");
  EXPECT_EQ(screen_->view()->viewWithTag(kMusicShopErrorViewTag)->frame(),
            ui::Rect(0, 0, 550, 640));
}

// Renders the loaded shop and compares it with the reference picture.
void expectMatchesReference(ui::View& view, const std::string& name) {
  // Uses the "content" reference set, as the media fixture does.
  kit::expectMatchesReference(view, kit::referencePath("content", name));
}

TEST_F(MusicShopScreenTest, SnapshotsOnPhoneAndTablet) {
  open();
  expectMatchesReference(*window_, "music_shop_phone.png");
  // The phone screen is detached before `open(true)` replaces the window with the tablet one.
  window_->setRootViewController(nullptr);
  open(true);
  expectMatchesReference(*window_, "music_shop_tablet.png");
}

class IconButtonTest : public ShopTest {};

TEST_F(IconButtonTest, IconAndTitleAreCentredTogether) {
  // Fonts are pinned so the measured title width is the same on every run.
  ASSERT_TRUE(gfx::pinDefaultFonts());
  const double t = KVTIconButton::titleWidth(std::string("Buy song"), 100);
  KVTIconButton button({0, 0, 100, 30}, "btn_blue.png", std::string("Buy song"),
                       "btn_music_shop.png");
  // The icon and title are centred as one group `t + 16` wide; with no title, t = 0 and the group
  // starts at (100 − 16) / 2 = 42.
  const double x = (100 - (t + 16)) / 2;
  // The 13-point icon is centred in the 30-point height: (30 − 13) / 2 = 8.5.
  EXPECT_EQ(button.iconImageView()->frame(), ui::Rect(x, 8.5, 13, 13));
  EXPECT_EQ(button.iconTitleLabel()->frame(),
            ui::Rect(x + 17, 8, 100 - (x + 17) - 2.5, 14).integral());
  EXPECT_EQ(button.iconTitleLabel()->text(), "Buy song");
  EXPECT_TRUE(button.currentBackgroundImage());

  // No title: t = 0 and an empty label.
  KVTIconButton untitled({0, 0, 100, 30}, "btn_blue.png", std::nullopt, "btn_music_shop.png");
  // The title starts 17 points after the icon: 42 + 17 = 59, and its width 100 − 59 − 2.5 = 38.5
  // is rounded out to 39.
  EXPECT_EQ(untitled.iconImageView()->frame().origin.x, 42);
  EXPECT_EQ(untitled.iconTitleLabel()->text(), "");
  EXPECT_EQ(untitled.iconTitleLabel()->frame(), ui::Rect(59, 8, 39, 14));

  // The colour form has no icon.
  KVTIconButton coloured({0, 0, 100, 30}, "btn_blue.png", std::nullopt, ui::Color::whiteColor());
  // The colour form has no icon view, and its label runs from 49 to 2 points short of the right
  // edge.
  EXPECT_FALSE(coloured.iconImageView());
  EXPECT_EQ(coloured.iconTitleLabel()->frame(), ui::Rect(49, 8, 49, 14));
}

TEST_F(IconButtonTest, SelectionSwapsOnlyASelectedIcon) {
  KVTIconButton plain({0, 0, 88, 30}, "btn_blue.png", std::string("A"), "btn_music_shop.png");
  auto before = plain.iconImageView()->image();
  // Without a selected icon name, selecting the button keeps the same icon image.
  plain.setSelected(true);
  EXPECT_TRUE(plain.isSelected());
  EXPECT_EQ(plain.iconImageView()->image(), before);

  // The sixth argument names the image shown while selected.
  KVTIconButton swap({0, 0, 88, 30}, "btn_blue.png", std::string("A"), "btn_music_shop.png",
                     std::string("XA_16.png"));
  auto normal = swap.iconImageView()->image();
  swap.setSelected(true);
  EXPECT_NE(swap.iconImageView()->image(), normal);
  // While selected, the 16 by 16 image shows; deselecting returns to the 13 by 13 normal icon.
  EXPECT_EQ(swap.iconImageView()->image()->size(), ui::Size(16, 16));
  swap.setSelected(false);
  EXPECT_EQ(swap.iconImageView()->image()->size(), ui::Size(13, 13));
}

}  // namespace
}  // namespace shoptest
