/*
 * Checks the live show artist and act pages by building them from test data and comparing label
 * texts, frames, tab state, colours and content sizes with fixed numbers. Artist data is created
 * as persisted entities in the default context, while act data is a plain value. Heights that
 * depend on the biography are derived from the same font measurement the page uses, so they follow
 * whatever font is installed. A bundle of copied photos drives the image scroller checks. A final
 * test compares a full-window render with a stored reference picture.
 */
#include "liveshow/views/kvt_live_show_pages.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "foundation/persistence/managed_object_context_store_stack.h"
#include "platform/base/notification_center.h"
#include "platform/gfx/font.h"
#include "platform/gfx/image.h"
#include "platform/gfx/string_drawing.h"
#include "platform/ui/application.h"
#include "platform/ui/device.h"
#include "platform/ui/snapshot.h"
#include "platform/ui/view_controller.h"
#include "platform/ui/window.h"
#include "shell/localization/string_localization.h"
#include "tests/liveshow/live_show_fixture.h"
#include "tests/liveshow/view_helpers.h"

namespace liveshowtest {
namespace {

// Long enough to wrap over several lines, so the content heights below really depend on the
// measured text.
const char* kBio =
    "Mira grew up by the harbour and sang in the town choir before she wrote her first "
    "songs. Her band plays every summer on the northern islands.";

// Measures the text at 256 points wide with no practical height limit and rounds up. The Light
// font falls back to the system font at the same size when it is absent, so expected heights still
// match the page.
double textHeight(const std::string& text) {
  return std::ceil(gfx::sizeWithFont(text,
                                     ui::Font::named("HelveticaNeue-Light", 12)
                                         .value_or(ui::Font::systemFont(12)),
                                     gfx::Size(256, 1e9), gfx::LineBreakMode::WordWrap)
                       .height);
}

// Only direct subviews are read, in subview order, and any subview that is not a label is skipped.
std::vector<std::string> labelTexts(const ui::View& view) {
  std::vector<std::string> out;
  for (const auto& v : view.subviews())
    if (auto l = std::dynamic_pointer_cast<ui::Label>(v)) out.push_back(l->text());
  return out;
}

class PagesTest : public LiveShowViewTest {
 protected:

  // The single info has empty lyrics by default, so the lyrics tab shows the empty-content text.
  // The purchase mode defaults to "album".
  std::shared_ptr<KVTArtist> artist(const std::string& code, const std::string& mode = "album",
                                    const std::string& lyrics = "") {
    auto a = std::dynamic_pointer_cast<KVTArtist>(
        ST_createInContext(KVTArtist::kEntityName, ST_defaultContext()));
    a->setValue("countryCode", base::Value(code));
    a->setValue("ddi", base::Value("07"));
    a->setValue("name", base::Value("Mira Solen"));
    a->setValue("song", base::Value("Golden Hour"));
    a->setValue("iosPurchaseMode", base::Value(mode));
    auto info = ST_createInContext(KVTArtistInfo::kEntityName, ST_defaultContext());
    info->setValue("locale", base::Value("default"));
    info->setValue("countryName", base::Value("Aurelia"));
    info->setValue("bio", base::Value(kBio));
    info->setValue("lyrics", base::Value(lyrics));
    info->setValue("countryInfo", base::Value("Aurelia lies in the south."));
    a->addObject("infos", info);
    return a;
  }
  // A bundle holding only the named photos (any picture will do).
  void photoBundle(std::initializer_list<const char*> names) {
    // Every name gets a copy of the same resource picture. copy_file without options fails if a
    // name already exists, so each name must be given only once per test directory.
    const auto bundle = dir() / "photos";
    std::filesystem::create_directories(bundle);
    for (const char* name : names)
      std::filesystem::copy_file(kit::sourceDir() / "resources" / "img_error_site.png",
                                 bundle / name);
    auto d = *base::device();
    // Only the bundle path changes; the rest of the current device settings are copied and stored
    // back.
    d.bundlePath = bundle.string();
    base::setDevice(d);
  }

};

TEST_F(PagesTest, ArtistPageShowsTheArtistAndItsBiography) {
  auto page = KVTLiveShowArtistView::initWithFrame({0, 32, 320, 400}, artist("XA"));
  EXPECT_EQ(labelTexts(*page->backgroundTopPart()),
            (std::vector<std::string>{"07", "Aurelia", "Mira Solen", "Golden Hour"}));
  // The buy button spans x 10 to 134, and the remind button (143 to 290) sits beside it in the
  // same row.
  EXPECT_EQ(page->buyButton()->frame(), ui::Rect(10, 254, 124, 30));
  EXPECT_EQ(page->buyButton()->iconTitleLabel()->text(),
            lookup("live_liveshow_buy_album_button_title"));
  EXPECT_EQ(page->remindButton()->frame(), ui::Rect(143, 254, 147, 30));
  EXPECT_EQ(page->buttonRow()->frame(), ui::Rect(10, 338, 300, 31));
  EXPECT_EQ(page->thirdTab()->frame(), ui::Rect(200, 1, 99, 30));
  EXPECT_TRUE(page->firstTab()->isSelected());
  EXPECT_FALSE(page->secondTab()->isSelected());

  const double h = textHeight(kBio);
  // Guards against a zero or one-line measurement, which would make the height checks below prove
  // little.
  ASSERT_GT(h, 14);
  EXPECT_EQ(page->contentLabel()->text(), kBio);
  // The label is 40 points taller than the text and starts where the button row ends (338 + 31 =
  // 369). Its text rect is inset 22 points from the left, matching the 256-point measuring width.
  EXPECT_EQ(page->contentLabel()->frame(), ui::Rect(10, 369, 300, h + 40));
  EXPECT_EQ(page->contentLabel()->textRect(), ui::Rect(22, 15, 256, h + 25));
  // Height is the label bottom plus 20: 369 + (h + 40) + 20 = h + 429.
  EXPECT_EQ(page->contentSize(), ui::Size(320, h + 429));

  // "song" is the only mode that sells the song.
  auto song = KVTLiveShowArtistView::initWithFrame({0, 0, 320, 400}, artist("XB", "song"));
  EXPECT_EQ(song->buyButton()->iconTitleLabel()->text(),
            lookup("live_liveshow_buy_song_button_title"));
  // An empty mode falls back to the album title, like any mode other than "song".
  auto none = KVTLiveShowArtistView::initWithFrame({0, 0, 320, 400}, artist("XB", ""));
  EXPECT_EQ(none->buyButton()->iconTitleLabel()->text(),
            lookup("live_liveshow_buy_album_button_title"));
}

TEST_F(PagesTest, TabsSwitchTheTextAndTheirColours) {
  auto page = KVTLiveShowArtistView::initWithFrame({0, 0, 320, 400}, artist("XA"));
  int disabled = 0;
  // The counter records each fire of the disable-auto-scrolling action. The taps below show that
  // every tab tap and the buy tap trigger it.
  page->addDisableAutoScrollingTarget(this, [&](ui::Control&, const ui::Event*) { ++disabled; });

  page->secondTab()->sendActionsForControlEvents(ui::kControlEventTouchUpInside);
  drain();
  // Empty lyrics: the empty-content text on a 40-point label.
  EXPECT_EQ(page->contentLabel()->text(), lookup("live_liveshow_artist_content_empty"));
  EXPECT_EQ(page->contentLabel()->frame().size.height, 40);
  // With the empty text the label is 40 high, so the size is 369 + 40 + 20 = 429.
  EXPECT_EQ(page->contentSize(), ui::Size(320, 429));
  EXPECT_FALSE(page->firstTab()->isSelected());
  EXPECT_TRUE(page->secondTab()->isSelected());
  EXPECT_EQ(disabled, 1);

  // The selected tab takes the dark colour and unselected tabs take the light one.
  const ui::Color tab = ui::Color::white(1, 0.3), dark = ui::Color::white(0, 0.6);
  EXPECT_EQ(page->secondTab()->backgroundColor(), dark);
  EXPECT_EQ(page->firstTab()->backgroundColor(), tab);

  page->thirdTab()->sendActionsForControlEvents(ui::kControlEventTouchUpInside);
  EXPECT_EQ(page->contentLabel()->text(), "Aurelia lies in the south.");
  page->buyButton()->sendActionsForControlEvents(ui::kControlEventTouchUpInside);
  // Second tab, third tab and buy button each fired once, giving 3.
  EXPECT_EQ(disabled, 3);

  // A cancelled touch leaves even the selected tab in its normal colour.
  page->thirdTab()->touchesCancelled({}, ui::Event());
  EXPECT_EQ(page->thirdTab()->backgroundColor(), tab);
  EXPECT_TRUE(page->thirdTab()->isSelected());
}

TEST_F(PagesTest, PhotosFillTheScrollerInTheOrderFound) {
  // The bundle holds one photo for code XQ and two for XR, so an artist whose code matches no file
  // name (XP) gets none.
  photoBundle({"xq_2.jpg", "xr_1.jpg", "xr_3.jpg"});
  auto none = KVTLiveShowArtistView::initWithFrame({0, 0, 320, 400}, artist("XP"));
  EXPECT_TRUE(none->artistImages()->subviews().empty());
  // With fewer than two photos no page control is made.
  EXPECT_FALSE(none->pageControl());

  auto one = KVTLiveShowArtistView::initWithFrame({0, 0, 320, 400}, artist("XQ"));
  ASSERT_EQ(one->artistImages()->subviews().size(), 1u);
  EXPECT_EQ(one->artistImages()->subviews()[0]->frame(), ui::Rect(0, 0, 300, 174));
  EXPECT_FALSE(one->pageControl());

  auto two = KVTLiveShowArtistView::initWithFrame({0, 0, 320, 400}, artist("XR"));
  auto& photos = *two->artistImages();
  ASSERT_EQ(photos.subviews().size(), 2u);
  // Photos are laid side by side, one 300-point page width apart.
  EXPECT_EQ(photos.subviews()[1]->frame(), ui::Rect(300, 0, 300, 174));
  EXPECT_EQ(photos.contentSize(), ui::Size(600, 174));
  ASSERT_TRUE(two->pageControl());
  EXPECT_EQ(two->pageControl()->numberOfPages(), 2);
  EXPECT_EQ(two->pageControl()->currentPage(), 0);
  // The page follows the nearest page: 160 / 300 is past half, so page 1; 140 / 300 is below half,
  // so page 0.
  photos.setContentOffset({160, 0});
  EXPECT_EQ(two->pageControl()->currentPage(), 1);
  photos.setContentOffset({140, 0});
  EXPECT_EQ(two->pageControl()->currentPage(), 0);
  two->pageControl()->setCurrentPage(1);
  two->scrollToImage(*two->pageControl());
  // The predicate never succeeds, so the loop runs the full second and lets the scroll animation
  // finish.
  rl::RunLoop::main().runUntil([] { return false; }, 1.0);
  EXPECT_EQ(photos.contentOffset().x, 300);
}

TEST_F(PagesTest, ActPageShowsTheActAndItsText) {
  KVTAct act;
  act.name = "Opening act";
  act.songTitle = "Northern Lights";
  act.imageName = "img_error_site.png";
  act.iosPurchaseMode = "song";
  act.text = kBio;
  auto page = KVTLiveShowActsView::initWithFrame({0, 32, 320, 400}, act);
  EXPECT_EQ(labelTexts(*page->backgroundTopPart()),
            (std::vector<std::string>{"Opening act", "Northern Lights"}));
  EXPECT_EQ(page->buyButton()->frame(), ui::Rect(10, 254, 280, 30));
  EXPECT_EQ(page->buyButton()->iconTitleLabel()->text(),
            lookup("live_liveshow_buy_song_button_title"));
  const double h = textHeight(kBio);
  // Act pages have no tab row, so the label starts at 338, right under the buy row. The size is
  // 338 + (h + 40) + 20 = h + 398.
  EXPECT_EQ(page->contentLabel()->frame(), ui::Rect(10, 338, 300, h + 40));
  EXPECT_EQ(page->contentSize(), ui::Size(320, h + 398));
  int disabled = 0;
  page->addDisableAutoScrollingTarget(this, [&](ui::Control&, const ui::Event*) { ++disabled; });
  page->buyButton()->sendActionsForControlEvents(ui::kControlEventTouchUpInside);
  EXPECT_EQ(disabled, 1);

  // With empty text and mode, the page shows the empty-content text and the album title.
  act.text.clear();
  act.iosPurchaseMode.clear();
  auto bare = KVTLiveShowActsView::initWithFrame({0, 32, 320, 400}, act);
  EXPECT_EQ(bare->contentLabel()->text(), lookup("live_liveshow_artist_content_empty"));
  EXPECT_EQ(bare->contentSize(), ui::Size(320, 398));
  EXPECT_EQ(bare->buyButton()->iconTitleLabel()->text(),
            lookup("live_liveshow_buy_album_button_title"));
}

// Renders the artist page and compares it with the reference picture
// (rewritten when KVT_UPDATE_REFERENCES is set).
TEST_F(PagesTest, ArtistPageSnapshot) {
  window_ = std::make_shared<ui::Window>(ui::Screen::mainScreen().bounds());
  auto root = std::make_shared<ui::ViewController>();
  root->view()->setBackgroundColor(ui::Color::rgba(0.1, 0.1, 0.15, 1));
  window_->setRootViewController(root);
  window_->makeKeyAndVisible();
  const ui::Rect app = ui::Screen::mainScreen().applicationFrame();
  root->view()->addSubview(KVTLiveShowArtistView::initWithFrame(
      {0, 32, app.size.width, app.size.height - 44 - 64}, artist("XA")));
  window_->layoutIfNeeded();
  expectMatchesReference(*window_, "artist_page_phone.png");
}

}  // namespace
}  // namespace liveshowtest
