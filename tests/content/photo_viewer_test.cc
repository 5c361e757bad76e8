/*
 * Tests the photo viewer controller, pushed onto a navigation stack over an in-memory data source.
 * The first test deletes through a confirmation sheet, the second checks the chrome hiding on a
 * timer and the status bar style being restored, and the third checks that a rotation keeps the
 * page offset and zoom. The Photos source builds bitmaps and logs each deletion. The fixture's
 * open pushes the viewer and advances the test clock, sheet finds the newest visible alert, and
 * answer taps a titled button on it. Tests call run between steps so animations and timers finish
 * before the assertions.
 */
#include <gtest/gtest.h>

#include "content/widgets/photo_scroll_view_controller.h"
#include "platform/ui/alert_view.h"
#include "platform/ui/navigation_bar.h"
#include "tests/content/media_fixture.h"

namespace contenttest {
namespace {

// Photos in memory; deleting removes one.
class Photos : public PhotoBrowserDataSource {
 public:
  // When deletes is false, answersDeleteImageAtIndex reports false, and the second test then
  // expects the viewer to have no trash button.
  explicit Photos(int count, bool deletes = true) : deletes_(deletes) {
    for (int i = 0; i < count; ++i) {
      auto ctx = gfx::Context::createBitmap({40, 30}, 1, false);
      // The red component ramps with i / count, so with count 3 the images get 0, 1/3 and 2/3. The
      // tests still tell images apart by pointer, not by colour.
      ctx->setFillColor(ui::Color::rgba(i / double(count), 0.5, 0.2));
      ctx->fillRect({0, 0, 40, 30});
      images.push_back(ctx->makeImage());
    }
  }
  int numberOfPhotos() override { return int(images.size()); }
  std::shared_ptr<const gfx::Image> imageAtIndex(int index) override {
    // The index is not range-checked here, so callers must pass 0 to numberOfPhotos() - 1.
    return images[size_t(index)];
  }
  bool answersDeleteImageAtIndex() const override { return deletes_; }
  // The index is recorded before erasing, so deleted holds positions as they were at each call:
  // removing the last of three and then the first of two gives {2, 0}.
  void deleteImageAtIndex(int index) override {
    deleted.push_back(index);
    images.erase(images.begin() + index);
  }

  // Public so a test can hold an image pointer before a delete and compare it with what a page
  // shows afterwards.
  std::vector<std::shared_ptr<gfx::Image>> images;
  std::vector<int> deleted;

 private:
  bool deletes_;
};

class PhotoViewerTest : public MediaClockTest {
 protected:
  // The viewer pushed over a plain screen, as the grid's own tap does.
  std::shared_ptr<PhotoScrollViewController> open(const std::shared_ptr<Photos>& photos,
                                                  int start) {
    // nav_ is replaced on each call, with a plain root under the viewer, so leaving the viewer
    // leaves exactly one controller on the stack.
    nav_ = showInNavigation(std::make_shared<ui::ViewController>());
    auto viewer = PhotoScrollViewController::create(photos, start);
    nav_->pushViewController(viewer, false);
    // Half a second lets the unanimated push and the first layout settle before any assertion.
    run(0.5);
    return viewer;
  }
  static std::shared_ptr<ui::AlertView> sheet() {
    auto shown = ui::AlertView::visibleAlerts();
    // back() is taken as the most recently shown alert; null when none is visible, which lets
    // tests assert that a sheet went away.
    return shown.empty() ? nullptr : shown.back();
  }
  void answer(const std::string& title) {
    auto s = sheet();
    // A fatal assertion here only returns from answer, not from the calling test, which then goes
    // on to its next check.
    ASSERT_NE(nullptr, s);
    auto button = ui::buttonWithTitle(*s, title);
    ASSERT_NE(nullptr, button) << title;
    // The tap goes through device input on the sheet's window instead of calling the button
    // directly; the 0.5 s run lets the dismissal and any deletion finish.
    ASSERT_TRUE(ui::DeviceInput(s->window()).tap(*button));
    run(0.5);
  }

  std::shared_ptr<ui::NavigationController> nav_;
};

TEST_F(PhotoViewerTest, TheTrashAsksAndDeletePhotoRemovesThePhotoOnScreen) {
  auto photos = std::make_shared<Photos>(3);
  auto viewer = open(photos, 2);
  ASSERT_EQ(viewer, nav_->topViewController());
  ASSERT_NE(nullptr, viewer->trashButton());
  // The trash button must be the toolbar's last item.
  EXPECT_EQ(viewer->trashButton(), viewer->toolbar()->items().back());
  // The title is the one-based position over the count: start index 2 of 3 photos reads "3 of 3".
  EXPECT_EQ("3 of 3", viewer->title());

  // Cancel deletes nothing.
  viewer->trashButton()->sendAction();
  auto asked = sheet();
  ASSERT_NE(nullptr, asked);
  // The two buttons are looked up through the destructive and cancel indices, not by their
  // positions.
  EXPECT_EQ(2, asked->numberOfButtons());
  EXPECT_EQ("Delete Photo", asked->buttonTitleAtIndex(asked->destructiveButtonIndex()));
  EXPECT_EQ("Cancel", asked->buttonTitleAtIndex(asked->cancelButtonIndex()));
  answer("Cancel");
  EXPECT_EQ(nullptr, sheet());
  EXPECT_TRUE(photos->deleted.empty());
  EXPECT_EQ(3, viewer->photoCount());

  // Deleting the last photo moves back one.
  const double w = viewer->scrollView()->bounds().size.width;
  // After this delete the content width is count times w and the offset is index times w. Deleting
  // index 2 of 3 leaves 2 photos and index 1, so the width is 2w and the offset is w.
  viewer->trashButton()->sendAction();
  answer("Delete Photo");
  EXPECT_EQ(std::vector<int>{2}, photos->deleted);
  EXPECT_EQ(2, viewer->photoCount());
  EXPECT_EQ(1, viewer->currentIndex());
  EXPECT_EQ("2 of 2", viewer->title());
  EXPECT_DOUBLE_EQ(2 * w, viewer->scrollView()->contentSize().width);
  EXPECT_DOUBLE_EQ(w, viewer->scrollView()->contentOffset().x);
  // With the current photo now last, the next button is disabled.
  EXPECT_FALSE(viewer->nextButton()->isEnabled());

  // Deleting the first: the index stays and the next photo takes its page.
  auto second = photos->images[1];
  // Moves to index 0 so the next delete removes the first photo of the two left.
  viewer->previous();
  viewer->trashButton()->sendAction();
  answer("Delete Photo");
  // The 0 is a position in the two-photo list left after the first delete.
  EXPECT_EQ((std::vector<int>{2, 0}), photos->deleted);
  EXPECT_EQ(0, viewer->currentIndex());
  EXPECT_EQ("1 of 1", viewer->title());
  auto page = viewer->pageAt(0);
  ASSERT_NE(nullptr, page);
  EXPECT_EQ(0, page->index());
  // The image that was second now shows on page 0.
  EXPECT_EQ(second, page->imageView()->image());
  // A page is inset 20 points on each side of its slot, so page 0 sits at x 20 with width w - 40.
  EXPECT_EQ(ui::Rect(20, 0, w - 40, viewer->scrollView()->bounds().size.height), page->frame());
  // No page exists past the last photo.
  EXPECT_EQ(nullptr, viewer->pageAt(1));

  // Deleting the only photo left shows the chrome and leaves the viewer.
  viewer->hideChrome();
  // The chrome was hidden just before, to show that deleting the last photo brings it back before
  // the viewer leaves.
  viewer->trashButton()->sendAction();
  answer("Delete Photo");
  EXPECT_EQ(0, viewer->photoCount());
  EXPECT_FALSE(viewer->isChromeHidden());
  // One second lets the pop finish, so only the plain root remains.
  run(1);
  EXPECT_NE(viewer, nav_->topViewController());
  EXPECT_EQ(1u, nav_->viewControllers().size());
}

TEST_F(PhotoViewerTest, WithoutDeletingThereIsNoTrashAndTheChromeHidesAfterFiveSeconds) {
  auto app = ui::Application::sharedApplication();
  // Set to opaque before opening, so the test can see the viewer switch to translucent on arrival
  // and restore opaque when it leaves.
  app->setStatusBarStyle(ui::StatusBarStyle::BlackOpaque);
  auto viewer = open(std::make_shared<Photos>(3, false), 0);
  EXPECT_EQ(nullptr, viewer->trashButton());
  EXPECT_EQ("1 of 3", viewer->title());
  EXPECT_EQ(ui::StatusBarStyle::BlackTranslucent, app->statusBarStyle());
  // The chrome must hide between 4.8 s and 5.2 s after the viewer appeared.
  run(4.3);  // 4.8 s since it appeared
  EXPECT_FALSE(viewer->isChromeHidden());
  run(0.4);
  EXPECT_TRUE(viewer->isChromeHidden());
  EXPECT_TRUE(app->isStatusBarHidden());
  // Toggling shows the chrome, the status bar and a fully opaque toolbar at once, without running
  // the clock.
  viewer->toggleChrome();
  EXPECT_FALSE(viewer->isChromeHidden());
  EXPECT_FALSE(app->isStatusBarHidden());
  EXPECT_DOUBLE_EQ(1, viewer->toolbar()->alpha());
  // Leaving gives back the status bar style found on arrival.
  nav_->popViewControllerAnimated(false);
  // The run lets the disappearance handling put the status bar style back.
  run(0.5);
  EXPECT_EQ(ui::StatusBarStyle::BlackOpaque, app->statusBarStyle());
}

TEST_F(PhotoViewerTest, ARotationKeepsThePageTheZoomAndFitsTheToolbar) {
  auto viewer = open(std::make_shared<Photos>(4), 1);
  EXPECT_EQ(ui::kInterfaceOrientationMaskAll, viewer->supportedInterfaceOrientations());
  const ui::Size portrait = viewer->view()->bounds().size;
  // The toolbar is 44 points tall in portrait and 34 in landscape, always placed on the bottom
  // edge of the view.
  EXPECT_DOUBLE_EQ(44, viewer->toolbar()->frame().size.height);
  auto page = viewer->pageAt(1);
  ASSERT_NE(nullptr, page);
  page->setZoomScale(2, false);
  // A quarter of a page past the current one.
  const double w = viewer->scrollView()->bounds().size.width;
  // An offset of 1.25w is index 1 plus a quarter of a page.
  viewer->scrollView()->setContentOffset({1.25 * w, 0});

  // The container turns the view between the two rotation steps.
  viewer->willRotateToInterfaceOrientation(ui::InterfaceOrientation::LandscapeLeft, 0.3);
  // The order mirrors the container: willRotate before the frame changes, then willAnimate after
  // it, so the viewer must read the new bounds in the second step.
  viewer->view()->setFrame({0, 0, portrait.height, portrait.width});
  viewer->willAnimateRotationToInterfaceOrientation(ui::InterfaceOrientation::LandscapeLeft, 0.3);

  const ui::Size landscape{portrait.height, portrait.width};
  // The scroll view is 40 points wider than the view and sits at x -20, so each page slot is lw
  // wide. Page 1 therefore sits at lw + 20 with width lw - 40.
  const double lw = landscape.width + 40;
  EXPECT_EQ(ui::Rect(-20, 0, lw, landscape.height), viewer->scrollView()->frame());
  // The offset keeps the same fraction of a page: 1.25 slots of the new width.
  EXPECT_DOUBLE_EQ(1.25 * lw, viewer->scrollView()->contentOffset().x);
  EXPECT_DOUBLE_EQ(4 * lw, viewer->scrollView()->contentSize().width);
  EXPECT_EQ(ui::Rect(lw + 20, 0, lw - 40, landscape.height), page->frame());
  // Page 1 keeps its zoom of 2 through the rotation, while page 2 stays at 1.
  EXPECT_DOUBLE_EQ(2, page->zoomScale());
  EXPECT_EQ(ui::Rect(2 * lw + 20, 0, lw - 40, landscape.height), viewer->pageAt(2)->frame());
  EXPECT_DOUBLE_EQ(1, viewer->pageAt(2)->zoomScale());
  EXPECT_EQ(ui::Rect(0, landscape.height - 34, landscape.width, 34), viewer->toolbar()->frame());

  viewer->willRotateToInterfaceOrientation(ui::InterfaceOrientation::Portrait, 0.3);
  viewer->view()->setFrame({{0, 0}, portrait});
  viewer->willAnimateRotationToInterfaceOrientation(ui::InterfaceOrientation::Portrait, 0.3);
  EXPECT_EQ(ui::Rect(0, portrait.height - 44, portrait.width, 44), viewer->toolbar()->frame());
  // Back in portrait the offset returns to 1.25w, up to floating-point error.
  EXPECT_NEAR(1.25 * w, viewer->scrollView()->contentOffset().x, 1e-6);
}

}  // namespace
}  // namespace contenttest
