/*
 * Tests the gallery screen's thumbnail grid and the full-screen photo gallery it opens, on phone
 * and tablet. Each test imports a gallery from JSON and puts its photos into the shared image
 * cache in advance. The device stays offline, so a photo missing from the cache fails at once and
 * shows the placeholder. A tapped or selected thumbnail pushes the full-screen gallery onto the
 * same navigation stack. There the tests drive paging, zoom, the full-screen toggle, memory
 * warnings, removal, sharing and the rotation rules of the containers around it. On the tablet the
 * grid sits in a form sheet presented over a plain screen.
 */
#include <gtest/gtest.h>

#include <set>

#include "content/gallery/kvt_timeline_gallery_view_controller.h"
#include "content/widgets/navigation_controller_photo_gallery.h"
#include "content/widgets/photo_gallery_view_controller.h"
#include "platform/ui/navigation_bar.h"
#include "platform/ui/tab_bar_controller.h"
#include "tests/content/media_fixture.h"
#include "tests/content/recorded_sharing.h"

namespace contenttest {
namespace {

// Photo numbers start at 1, as in makeGallery.
std::string photoUrl(int n) { return "http://photos.test/photo_" + std::to_string(n) + ".jpg"; }

// The photos of makeGallery's cache, for the gallery controller alone.
class UrlSource : public PhotoGalleryViewControllerDelegate {
 public:
  explicit UrlSource(int count) : count_(count) {}
  // Serves the first count_ photos of makeGallery's numbering to a gallery built without the grid
  // screen.
  int numberOfPhotosForPhotoGallery(PhotoGalleryViewController&) override { return count_; }
  int photoGallerySourceTypeForPhotoAtIndex(PhotoGalleryViewController&, unsigned) override {
    // Every photo is fetched by URL, which the offline device answers from the cache alone.
    return kPhotoGallerySourceNetwork;
  }
  std::string photoGalleryUrlForPhotoSize(PhotoGalleryViewController&, int, unsigned i) override {
    // The gallery's index i is zero-based and photo names are one-based, hence i + 1.
    return photoUrl(int(i) + 1);
  }
  // Public so a test can shrink it before removing a photo, keeping the source in line with the
  // gallery.
  int count_;
};

class GalleryTest : public MediaClockTest {
 protected:
  void SetUp() override {
    MediaClockTest::SetUp();
    // The gallery is imported into the store.
    useStore();
    // Downloads fail at once as not connected; the cached photos load.
    base::DeviceSettings d = *base::device();
    d.offline = true;
    base::setDevice(d);
  }
  void TearDown() override {
    // Resets the content sharing factory to empty, so no test's factory carries into the next one.
    KVTSetContentSharingFactory({});
    MediaClockTest::TearDown();
  }

  // A gallery of `count` photos, all cached except those in `missing`.
  std::shared_ptr<KVTGallery> makeGallery(int count, std::set<int> missing = {},
                                          const std::string& body = "Backstage before the "
                                                                    "first rehearsal.\n\nAll acts "
                                                                    "arrived.") {
    std::string photos;
    // Builds the JSON array of photos, commas between entries, each titled with its number.
    for (int n = 1; n <= count; ++n) {
      if (n > 1) photos += ",";
      photos += R"({"title":")" + std::to_string(n) + R"(","imageUrl":")" + photoUrl(n) + "\"}";
      // A number in missing is left out of the cache, so with the device offline it fails to load.
      if (!missing.count(n)) {
        // The colour changes with n, so each cached image differs from its neighbours.
        cacheImage(photoUrl(n), solidImage(64, 48, ui::Color::rgba(n / 30.0, 0.4, 1 - n / 30.0)));
      }
    }
    // The link and ident are fixed, and the body is escaped to sit inside the JSON string.
    return import<KVTGallery>(R"({"ident":"g1","title":"Backstage","link":"http://lumina.test/g1",)"
                              R"("body":")" + escape(body) + R"(","photos":[)" + photos + "]}");
  }
  // Turns each newline into the two characters backslash and n; every other character passes
  // unchanged.
  static std::string escape(const std::string& text) {
    std::string out;
    for (char c : text) out += c == '\n' ? std::string("\\n") : std::string(1, c);
    return out;
  }
  std::shared_ptr<KVTTimelineGalleryViewController> openGallery(
      const std::shared_ptr<KVTGallery>& gallery) {
    std::shared_ptr<KVTTimelineGalleryViewController> screen;
    if (ui::isPad()) {
      screen = std::make_shared<KVTTimelineGalleryViewControlleriPad>();
    } else {
      screen = std::make_shared<KVTTimelineGalleryViewController>();
    }
    // The screen serves its own photos.
    screen->setDataSource(screen);
    screen->setGallery(gallery);
    // On the phone the grid is the root of a navigation stack.
    if (!ui::isPad()) {
      nav_ = showInNavigation(screen);
      return screen;
    }
    // The tablet timeline presents it in a form sheet.
    auto presenter = std::make_shared<ui::ViewController>();
    show(presenter);
    nav_ = ui::NavigationController::withRootViewController(screen);
    nav_->setModalPresentationStyle(ui::ModalPresentationStyle::FormSheet);
    presenter->presentViewController(nav_, false);
    // Half a second lets the form sheet finish appearing.
    run(0.5);
    return screen;
  }
  // Only ThumbView subviews count, sorted by tag so the index follows the tag order rather than
  // the subview order.
  std::vector<std::shared_ptr<ThumbView>> thumbs(KVTTimelineGalleryViewController& screen) {
    std::vector<std::shared_ptr<ThumbView>> out;
    for (const auto& v : screen.thumbsView()->subviews()) {
      if (auto t = std::dynamic_pointer_cast<ThumbView>(v)) out.push_back(t);
    }
    std::sort(out.begin(), out.end(), [](auto& a, auto& b) { return a->tag() < b->tag(); });
    return out;
  }
  // Null while the grid, not the full-screen gallery, is on top of the stack.
  std::shared_ptr<PhotoGalleryViewControllerCustomization> fullScreen() {
    return std::dynamic_pointer_cast<PhotoGalleryViewControllerCustomization>(
        nav_->topViewController());
  }

  std::shared_ptr<ui::NavigationController> nav_;
};

TEST_F(GalleryTest, ThirtyPhotosShowTwentyFourThumbnailsUnderTheHeader) {
  auto screen = openGallery(makeGallery(30));
  // Thirty photos, but the grid holds no more than twenty-four.
  EXPECT_EQ(24, screen->numberOfPhotos());
  auto shown = thumbs(*screen);
  ASSERT_EQ(24u, shown.size());
  // Four to a row, 3 points apart, below the header.
  EXPECT_EQ(ui::Rect(13, 23, 66, 66), shown[0]->frame());
  // Columns advance 66 + 3 = 69 points: 13, 82, 151, 220.
  EXPECT_EQ(ui::Rect(220, 23, 66, 66), shown[3]->frame());
  EXPECT_EQ(ui::Rect(13, 92, 66, 66), shown[4]->frame());
  // Six rows: 23 + 6 x 66 + 5 x 3 = 434, plus a 23-point bottom margin, gives 457.
  EXPECT_DOUBLE_EQ(457, screen->thumbsView()->frame().size.height);
  // The grid starts 20 points below the header.
  EXPECT_DOUBLE_EQ(screen->titleView()->frame().size.height + 20,
                   screen->thumbsView()->frame().origin.y);
  // Each thumbnail shows its own photo from the cache.
  EXPECT_EQ(WebImageCache::sharedImageCache()->imageFromMemoryCacheForKey(photoUrl(7)),
            shown[6]->currentImage());
  EXPECT_EQ("Backstage", screen->titleHeadline()->text());
  // The blank line in the body collapses to a single space.
  EXPECT_EQ("Backstage before the first rehearsal. All acts arrived.", screen->titleText()->text());
  // The page scrolls over the grid's content, the header and the 20 points between them.
  EXPECT_DOUBLE_EQ(screen->thumbsView()->contentSize().height +
                       screen->titleView()->frame().size.height + 20,
                   screen->scrollView()->contentSize().height);
  expectMatchesReference(*window_, "gallery_grid_phone.png");
}

TEST_F(GalleryTest, ThumbnailsThatArriveLaterAreDrawnInTheirOwnSquares) {
  auto g = makeGallery(12);
  // On disk only: every thumbnail arrives after the grid laid it out.
  for (int n = 1; n <= 12; ++n) {
    // Written with the final argument true, then the memory copy is cleared below, so every image
    // must come back from storage.
    WebImageCache::sharedImageCache()->storeImage(
        solidImage(64, 48, ui::Color::rgba(n / 12.0, 0.4, 0.2)), photoUrl(n), true);
  }
  WebImageCache::sharedImageCache()->clearMemory();
  auto screen = openGallery(g);
  // Waits up to five seconds until the last thumbnail shows its 64-pixel image rather than the
  // placeholder.
  ASSERT_TRUE(runUntil([&] {
    auto shown = thumbs(*screen);
    return shown.size() == 12u && shown[11]->currentImage() &&
           shown[11]->currentImage()->pixelWidth() == 64;
  }, 5));
  auto shown = thumbs(*screen);
  for (int i = 0; i < 12; ++i) {
    ASSERT_NE(nullptr, shown[size_t(i)]->currentImage()) << i;
    EXPECT_EQ(64, shown[size_t(i)]->currentImage()->pixelWidth()) << i;
  }
}

TEST_F(GalleryTest, ATappedThumbnailOpensTheFullScreenGalleryThere) {
  auto screen = openGallery(makeGallery(30));
  ui::DeviceInput input;
  // The third thumbnail, index 2.
  ASSERT_TRUE(input.tap(*thumbs(*screen)[2]));
  run(1);
  auto gallery = fullScreen();
  ASSERT_NE(nullptr, gallery);
  EXPECT_EQ(2, gallery->currentIndex());
  EXPECT_EQ(24u, gallery->photoViews().size());
  // The title counts from 1.
  EXPECT_EQ("3 of 24", gallery->title());
  auto photo = gallery->currentPhoto();
  ASSERT_NE(nullptr, photo);
  EXPECT_TRUE(photo->hasFullsizeLoaded());
  EXPECT_EQ(photo->fullsize(), gallery->photoViews()[2]->imageView()->image());
  // No toolbar, a share bar above the bottom.
  EXPECT_EQ(nullptr, gallery->toolBar()->superview());
  const double h = ui::Screen::mainScreen().applicationFrame().size.height;
  // The 42-point share bar ends 44 points above the bottom of the application frame.
  EXPECT_EQ(ui::Rect(0, h - 44 - 42, 320, 42), gallery->shareContentView()->frame());
  expectMatchesReference(*window_, "gallery_photo_phone.png");
}

TEST_F(GalleryTest, PagingMovesTheFullSizeAlong) {
  auto screen = openGallery(makeGallery(30));
  screen->didSelectThumbAtIndex(0);
  run(1);
  auto gallery = fullScreen();
  ASSERT_NE(nullptr, gallery);
  EXPECT_EQ(0, gallery->currentIndex());
  // A drag of most of a page moves to the next photo.
  ui::DeviceInput input;
  // A 260-point leftward drag, most of the 320-point page.
  input.drag({300, 240}, {40, 240}, 0.2, 8);
  run(2);
  EXPECT_EQ(1, gallery->currentIndex());
  EXPECT_EQ("2 of 24", gallery->title());
  // The photo left behind drops its full size.
  EXPECT_FALSE(gallery->photoAt(0)->hasFullsizeLoaded());
  EXPECT_TRUE(gallery->photoAt(1)->hasFullsizeLoaded());
  // The page left shows its thumbnail.
  EXPECT_EQ(gallery->photoAt(0)->thumbnail(), gallery->photoViews()[0]->imageView()->image());
  gallery->next();
  EXPECT_EQ(2, gallery->currentIndex());
  gallery->previous();
  EXPECT_EQ(1, gallery->currentIndex());
  // A start beyond the end opens the last photo.
  gallery->gotoImageByIndex(99, false);
  EXPECT_EQ(23, gallery->currentIndex());
  // A negative index leaves it at 23 as well.
  gallery->gotoImageByIndex(-1, false);
  EXPECT_EQ(23, gallery->currentIndex());
}

TEST_F(GalleryTest, DoubleTapZoomsAndASingleTapTogglesFullScreenAfterHalfASecond) {
  auto screen = openGallery(makeGallery(30));
  screen->didSelectThumbAtIndex(4);
  run(1);
  auto gallery = fullScreen();
  ASSERT_NE(nullptr, gallery);
  auto view = gallery->photoViews()[4];
  ui::DeviceInput input;
  // Near the right edge: the zoomed rectangle ends at the edge.
  ASSERT_TRUE(input.tap({310, 200}, 2));
  run(1);
  EXPECT_TRUE(view->isZoomed());
  EXPECT_DOUBLE_EQ(3.0, view->zoomScale());
  // Within a point, the offset equals the content width minus the visible width: the view is
  // scrolled to its right edge.
  EXPECT_NEAR(view->contentSize().width - view->bounds().size.width, view->contentOffset().x, 1);
  EXPECT_FALSE(gallery->isFullscreen());  // a double tap is never a single tap
  // A second double tap zooms back out.
  ASSERT_TRUE(input.tap({160, 200}, 2));
  run(1);
  EXPECT_FALSE(view->isZoomed());
  EXPECT_DOUBLE_EQ(1.0, view->zoomScale());

  // A single tap acts 0.5 s after the finger lifts.
  ASSERT_TRUE(input.tap({160, 200}));
  // At 0.45 s nothing has happened yet; 0.55 s has passed by the next check.
  run(0.45);
  EXPECT_FALSE(gallery->isFullscreen());
  run(0.1);
  EXPECT_TRUE(gallery->isFullscreen());
  run(1);
  EXPECT_TRUE(nav_->isNavigationBarHidden());
  // In full screen the share bar moves to its full-screen frame and fades out.
  EXPECT_EQ(gallery->targetFrame(true), gallery->shareContentView()->frame());
  EXPECT_DOUBLE_EQ(0, gallery->shareContentView()->alpha());
  ASSERT_TRUE(input.tap({160, 200}));
  run(1);
  EXPECT_FALSE(gallery->isFullscreen());
  EXPECT_FALSE(nav_->isNavigationBarHidden());
  EXPECT_EQ(gallery->targetFrame(false), gallery->shareContentView()->frame());
}

TEST_F(GalleryTest, APhotoThatFailsShowsThePlaceholderAndTheRestWorks) {
  // Photo 3, index 2, is not cached and fails.
  auto screen = openGallery(makeGallery(6, {3}));
  run(1);
  auto shown = thumbs(*screen);
  ASSERT_EQ(6u, shown.size());
  auto placeholder = gfx::Image::named("timeline_placeholder.png", ui::Screen::mainScreen().scale());
  ASSERT_NE(nullptr, placeholder);
  // The failed thumbnail has the placeholder's width.
  EXPECT_EQ(placeholder->pixelWidth(), shown[2]->currentImage()->pixelWidth());
  EXPECT_EQ(WebImageCache::sharedImageCache()->imageFromMemoryCacheForKey(photoUrl(4)),
            shown[3]->currentImage());
  screen->didSelectThumbAtIndex(2);
  run(1);
  auto gallery = fullScreen();
  ASSERT_NE(nullptr, gallery);
  auto photo = gallery->currentPhoto();
  EXPECT_TRUE(photo->hasFullsizeLoaded());
  ASSERT_NE(nullptr, photo->fullsize());
  // The full-size view of the failed photo is the placeholder too.
  EXPECT_EQ(placeholder->pixelWidth(), photo->fullsize()->pixelWidth());
  gallery->next();
  // The next photo, number 4, still comes from the cache.
  EXPECT_EQ(WebImageCache::sharedImageCache()->imageFromMemoryCacheForKey(photoUrl(4)),
            gallery->photoViews()[3]->imageView()->image());
}

// Every thumbnail is requested when the gallery opens and stays while the
// user pages; only the photo on screen holds its full size.
TEST_F(GalleryTest, EveryThumbnailLoadsAtOnceAndStaysWhilePaging) {
  auto screen = openGallery(makeGallery(24));
  screen->didSelectThumbAtIndex(0);
  run(1);
  auto gallery = fullScreen();
  ASSERT_NE(nullptr, gallery);
  // Every thumbnail is loaded; a full size only for the current index.
  auto expectHeld = [&](int current) {
    for (int i = 0; i < 24; ++i) {
      auto photo = gallery->photoAt(i);
      ASSERT_NE(nullptr, photo) << i;
      EXPECT_TRUE(photo->hasThumbLoaded()) << i;
      EXPECT_EQ(i == current, photo->hasFullsizeLoaded()) << i;
    }
  };
  expectHeld(0);
  gallery->gotoImageByIndex(23, false);
  run(1);
  expectHeld(23);
  EXPECT_EQ(gallery->photoAt(0)->thumbnail(), gallery->photoViews()[0]->imageView()->image());
  gallery->gotoImageByIndex(11, false);
  run(1);
  expectHeld(11);
}

// Extra toolbar items follow the two buttons, also after the view was
// unloaded under memory pressure and built again.
TEST_F(GalleryTest, TheToolbarItemsSurviveAnUnloadedView) {
  // Called only to fill the cache; the gallery it returns is not used.
  makeGallery(5);
  auto source = std::make_shared<UrlSource>(5);
  auto extra = ui::BarButtonItem::withTitle("Save", ui::BarButtonItemStyle::Plain);
  auto gallery =
      PhotoGalleryViewController::initWithPhotoSource<PhotoGalleryViewController>(source, {extra});
  auto nav = showInNavigation(gallery);
  run(1);
  auto expectItems = [&] {
    const auto& items = gallery->barItems();
    ASSERT_EQ(3u, items.size());
    EXPECT_EQ(gallery->previousButton(), items[0]);
    EXPECT_EQ(gallery->nextButton(), items[1]);
    EXPECT_EQ(extra, items[2]);
    EXPECT_EQ(items, gallery->toolBar()->items());
  };
  expectItems();
  // Pushes another screen so the gallery's view is off screen when the warning arrives.
  nav->pushViewController(std::make_shared<ui::ViewController>(), false);
  run(1);
  gallery->didReceiveMemoryWarning();
  // The warning unloads the view, and with it the photo views, the photos and the buttons.
  EXPECT_FALSE(gallery->isViewLoaded());
  EXPECT_TRUE(gallery->photoViews().empty());
  EXPECT_EQ(nullptr, gallery->photoAt(0));
  EXPECT_EQ(nullptr, gallery->previousButton());
  // Coming back loads the view again and rebuilds the bar items.
  nav->popViewControllerAnimated(false);
  run(1);
  ASSERT_TRUE(gallery->isViewLoaded());
  expectItems();
  EXPECT_EQ(5u, gallery->photoViews().size());
}

// Removing a photo keeps the one on screen and moves the later ones up.
TEST_F(GalleryTest, RemovingAPhotoKeepsThePhotoOnScreen) {
  makeGallery(5);
  auto source = std::make_shared<UrlSource>(5);
  auto gallery = PhotoGalleryViewController::initWithPhotoSource<PhotoGalleryViewController>(source);
  // The gallery opens on the third of the five photos.
  gallery->setStartingIndex(2);
  showInNavigation(gallery);
  run(1);
  auto shown = gallery->currentPhoto();
  auto last = gallery->photoAt(4);
  ASSERT_NE(nullptr, shown);
  // The source shrinks first, so it answers with the new count when the gallery asks.
  source->count_ = 4;
  gallery->removeImageAtIndex(0);
  EXPECT_EQ(4u, gallery->photoViews().size());
  // Removing a photo before the current one shifts the index from 2 to 1, with the same photo
  // still shown.
  EXPECT_EQ(1, gallery->currentIndex());
  EXPECT_EQ(shown, gallery->currentPhoto());
  EXPECT_EQ(last, gallery->photoAt(3));
  EXPECT_EQ(nullptr, gallery->photoAt(4));
  EXPECT_EQ("2 of 4", gallery->title());
  source->count_ = 3;
  gallery->removeImageAtIndex(1);  // the one on screen: the next takes its place
  // Lets the photo that moves into place load its full size.
  run(0.5);
  EXPECT_EQ(1, gallery->currentIndex());
  ASSERT_NE(nullptr, gallery->currentPhoto());
  EXPECT_TRUE(gallery->currentPhoto()->hasFullsizeLoaded());
  gallery->removeImageAtIndex(7);  // out of range: nothing
  EXPECT_EQ(3u, gallery->photoViews().size());
}

TEST_F(GalleryTest, AMemoryWarningKeepsOnlyTheCurrentPhotosImages) {
  auto screen = openGallery(makeGallery(10));
  screen->didSelectThumbAtIndex(4);
  run(1);
  auto gallery = fullScreen();
  ASSERT_NE(nullptr, gallery);
  // Only photo 4, the one on screen, keeps its images.
  gallery->didReceiveMemoryWarning();
  for (int i = 0; i < 10; ++i) {
    auto photo = gallery->photoAt(i);
    if (i == 4) {
      EXPECT_TRUE(photo->hasThumbLoaded());
      EXPECT_TRUE(photo->hasFullsizeLoaded());
    } else if (photo) {
      EXPECT_FALSE(photo->hasThumbLoaded()) << i;
      EXPECT_EQ(nullptr, gallery->photoViews()[size_t(i)]->imageView()->image()) << i;
    }
  }
}

TEST_F(GalleryTest, SharingTakesThePhotoOnScreenWithItsGallery) {
  auto g = makeGallery(10);
  auto screen = openGallery(g);
  std::vector<RecordedShare> shared;
  // Every share from here on is appended to shared.
  recordSharing(&shared);
  ui::DeviceInput input;
  // The grid's own share bar shares the whole gallery, with no containing gallery.
  ASSERT_TRUE(input.tap(*screen->shareContentView()->twitterButton()));
  screen->didSelectThumbAtIndex(6);
  run(1);
  auto gallery = fullScreen();
  ASSERT_NE(nullptr, gallery);
  // The full-screen share bar shares the photo on screen, index 6, together with its gallery.
  ASSERT_TRUE(input.tap(*gallery->shareContentView()->friendnetButton()));
  ASSERT_EQ(2u, shared.size());
  EXPECT_EQ(KVTShareTarget::Twitter, shared[0].target);
  EXPECT_EQ(nullptr, shared[0].gallery);
  EXPECT_EQ(g, shared[0].item);
  EXPECT_EQ(KVTShareTarget::Friendnet, shared[1].target);
  EXPECT_EQ(g->photos()[6], shared[1].item);
  EXPECT_EQ(g, shared[1].gallery);
  // A result shows the banner.
  gallery->shareSucceeded(KVTShareTarget::Friendnet);
  run(0.5);
  // The banner carries a title.
  ASSERT_NE(nullptr, gallery->notificationView());
  EXPECT_FALSE(gallery->notificationView()->title()->text().empty());
}

TEST_F(GalleryTest, OnTheTabletTheGalleryFitsTheSheet) {
  setPad(true);
  auto screen = openGallery(makeGallery(30));
  auto shown = thumbs(*screen);
  ASSERT_EQ(24u, shown.size());
  // In the sheet the grid starts at 22, 32 instead of 13, 23.
  EXPECT_EQ(ui::Rect(22, 32, 66, 66), shown[0]->frame());
  EXPECT_EQ(ui::Rect(30, 514, 480, 42), screen->shareContentView()->frame());
  expectMatchesReference(*window_, "gallery_grid_tablet.png");
  screen->didSelectThumbAtIndex(1);
  run(1);
  auto gallery = fullScreen();
  ASSERT_NE(nullptr, gallery);
  EXPECT_EQ(ui::Rect(0, 534, 540, 42), gallery->shareContentView()->frame());
  // The full-screen scroller fills the 540 x 620 sheet.
  EXPECT_EQ(ui::Rect(0, 0, 540, 620), gallery->scroller()->frame());
  // A tap changes nothing on the tablet.
  ui::DeviceInput input;
  ASSERT_TRUE(input.tap({270, 300}));
  run(1);
  EXPECT_FALSE(gallery->isFullscreen());
  // The gallery in the sheet turns only to portrait.
  EXPECT_EQ(ui::kInterfaceOrientationMaskPortrait, gallery->supportedInterfaceOrientations());
  expectMatchesReference(*window_, "gallery_photo_tablet.png");
}

// A screen that turns only to portrait.
class PortraitScreen : public ui::ViewController {
 public:
  // Offers portrait alone, for the stack test at the end.
  unsigned supportedInterfaceOrientations() override { return ui::kInterfaceOrientationMaskPortrait; }
};

TEST_F(GalleryTest, TheContainersTurnWithAFullScreenGalleryAndOnlyThen) {
  using O = ui::InterfaceOrientation;
  auto screen = openGallery(makeGallery(10));
  // The gallery screen keeps to portrait, and so does its stack.
  EXPECT_TRUE(nav_->shouldAutorotateToInterfaceOrientation(O::Portrait));
  EXPECT_FALSE(nav_->shouldAutorotateToInterfaceOrientation(O::LandscapeLeft));
  // The turn is refused and reported as not done.
  EXPECT_FALSE(nav_->rotateToInterfaceOrientation(O::LandscapeLeft));

  screen->didSelectThumbAtIndex(3);
  run(1);
  auto gallery = fullScreen();
  ASSERT_NE(nullptr, gallery);
  // With the full-screen gallery on top, the stack accepts every orientation, upside down
  // included.
  EXPECT_TRUE(nav_->shouldAutorotateToInterfaceOrientation(O::LandscapeLeft));
  EXPECT_TRUE(nav_->shouldAutorotateToInterfaceOrientation(O::PortraitUpsideDown));

  // Turning brings the bars back and drops every zoom.
  auto view = gallery->photoViews()[3];
  ui::DeviceInput input;
  ASSERT_TRUE(input.tap({160, 200}, 2));
  run(1);
  ASSERT_TRUE(view->isZoomed());
  // Zoomed and in full screen before the turn.
  gallery->enterFullscreen();
  run(1);
  ASSERT_TRUE(gallery->isFullscreen());
  EXPECT_TRUE(nav_->rotateToInterfaceOrientation(O::LandscapeLeft));
  run(1);
  // Turning under the navigation stack leaves full screen and brings the navigation bar back.
  EXPECT_FALSE(gallery->isFullscreen());
  EXPECT_FALSE(nav_->isNavigationBarHidden());
  EXPECT_FALSE(view->isZoomed());
  EXPECT_DOUBLE_EQ(1.0, view->zoomScale());
  EXPECT_EQ(O::LandscapeLeft, gallery->interfaceOrientation());
  EXPECT_TRUE(nav_->rotateToInterfaceOrientation(O::Portrait));

  // Back on the grid the stack is portrait only again.
  nav_->popViewControllerAnimated(false);
  run(1);
  EXPECT_FALSE(nav_->shouldAutorotateToInterfaceOrientation(O::LandscapeRight));
  // A stack of screens that all turn turns.
  auto free = ui::NavigationController::withRootViewController(std::make_shared<ui::ViewController>());
  EXPECT_TRUE(free->shouldAutorotateToInterfaceOrientation(O::LandscapeRight));
  free->pushViewController(std::make_shared<PortraitScreen>(), false);
  // With a portrait-only screen pushed on top, the stack refuses landscape but still accepts
  // portrait.
  EXPECT_FALSE(free->shouldAutorotateToInterfaceOrientation(O::LandscapeRight));
  EXPECT_TRUE(free->shouldAutorotateToInterfaceOrientation(O::Portrait));
}

TEST_F(GalleryTest, ATabShowingAGalleryTurnsAndDropsTheZoomButKeepsFullScreen) {
  using O = ui::InterfaceOrientation;
  auto screen = openGallery(makeGallery(10));
  auto other = std::make_shared<ui::ViewController>();
  auto tabs = std::make_shared<ui::TabBarController>();
  // The stack is taken off the window first, then placed in the tab bar controller, which becomes
  // the root.
  window_->setRootViewController(nullptr);
  tabs->setViewControllers({nav_, other});
  window_->setRootViewController(tabs);
  run(0.5);
  // The tab bar follows the grid shown in the selected tab and keeps to portrait.
  EXPECT_FALSE(tabs->shouldAutorotateToInterfaceOrientation(O::LandscapeLeft));
  EXPECT_TRUE(tabs->shouldAutorotateToInterfaceOrientation(O::Portrait));

  screen->didSelectThumbAtIndex(2);
  run(1);
  auto gallery = fullScreen();
  ASSERT_NE(nullptr, gallery);
  // With the full-screen gallery on the selected tab, the tab bar accepts landscape.
  EXPECT_TRUE(tabs->shouldAutorotateToInterfaceOrientation(O::LandscapeLeft));
  auto view = gallery->photoViews()[2];
  view->setZoomScale(2, false);
  gallery->enterFullscreen();
  run(1);
  // Before a turn under the tab bar the zoom drops, but full screen stays.
  PhotoGalleryTabBarWillRotate(*tabs);
  EXPECT_DOUBLE_EQ(1.0, view->zoomScale());
  EXPECT_TRUE(gallery->isFullscreen());

  tabs->setSelectedIndex(1);
  run(0.5);
  // Another tab selected, the tab bar refuses landscape again.
  EXPECT_FALSE(tabs->shouldAutorotateToInterfaceOrientation(O::LandscapeLeft));
}

}  // namespace
}  // namespace contenttest
