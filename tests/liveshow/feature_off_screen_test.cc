#include "liveshow/screens/kvt_live_time_disabled_view_controller.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/ui/application.h"
#include "platform/ui/device.h"
#include "platform/ui/image_view.h"
#include "platform/ui/label.h"
#include "platform/ui/navigation_bar.h"
#include "shell/localization/string_localization.h"
#include "tests/liveshow/analytics_recorder.h"
#include "tests/liveshow/live_show_fixture.h"

namespace liveshowtest {
namespace {

using FeatureOffScreenTest = LiveShowViewTest;

// The page that stands in for a switched-off music shop or sign-up: the
// picture and the text centred in the room below the navigation bar, the
// menu button, no screen view; in the device's language.
TEST_F(FeatureOffScreenTest, ShowsThePictureAndTheTextInTheDeviceLanguage) {
  auto recorder = std::make_shared<AnalyticsRecorder>();
  AnalyticsRecorderScope scope(recorder);
  for (const std::string language : {"en", "de", "sv", "nl"}) {
    auto d = *base::device();
    d.languages = {language};
    base::setDevice(d);
    auto screen = std::make_shared<KVTLiveTimeDisabledViewController>();
    auto root = screen->view();
    // Over the background the base screen lays.
    ASSERT_FALSE(root->subviews().empty());
    auto container = root->subviews().back();
    // The application frame less the status bar and the navigation bar.
    const double e = ui::Screen::mainScreen().applicationFrame().size.height - 44;
    EXPECT_EQ(container->frame(), ui::Rect(0, 0, 320, e));
    ASSERT_EQ(container->subviews().size(), 2u);
    auto image = std::dynamic_pointer_cast<ui::ImageView>(container->subviews()[0]);
    ASSERT_TRUE(image && image->image());
    EXPECT_EQ(image->frame(), ui::Rect(32.5, e / 2 - 222.5, 255, 255).integral());
    auto label = std::dynamic_pointer_cast<ui::Label>(container->subviews()[1]);
    ASSERT_TRUE(label);
    EXPECT_EQ(label->frame(), ui::Rect(160 - 125, e / 2 + 24, 250, 88));
    EXPECT_EQ(label->numberOfLines(), 4);
    EXPECT_EQ(label->textAlignment(), gfx::TextAlignment::Center);
    const auto text = languageSelectedStringForKey("live_time_disabled_error_text");
    ASSERT_TRUE(text);
    EXPECT_NE(*text, "live_time_disabled_error_text") << language;
    EXPECT_EQ(label->text(), *text);
    auto button = screen->navigationItem()->leftBarButtonItem();
    ASSERT_TRUE(button && button->customView());
    EXPECT_EQ(button->customView()->accessibilityLabel(), "Menu");
  }
  EXPECT_EQ(languageSelectedStringForKey("live_time_disabled_error_text"),
            "Deze functie is op dit moment niet beschikbaar.");
  EXPECT_TRUE(recorder->hits.empty()) << ::testing::PrintToString(recorder->hits);
}

// The tablet shows the page in a sheet: its close button takes it away,
// and the picture and the text stay centred in the sheet.
TEST_F(FeatureOffScreenTest, InATabletSheetItClosesAndKeepsItsContentCentred) {
  auto d = *base::device();
  d.idiom = base::Idiom::Tablet;
  base::setDevice(d);
  auto screen = std::make_shared<KVTLiveTimeDisabledViewController>();
  auto root = screen->view();
  auto button = screen->navigationItem()->leftBarButtonItem();
  ASSERT_TRUE(button && button->customView());
  EXPECT_EQ(button->customView()->accessibilityLabel(), "Close");
  root->setFrame(ui::Rect(0, 0, 540, 576));
  screen->viewDidLayoutSubviews();
  auto container = root->subviews().back();
  EXPECT_EQ(container->frame(), ui::Rect(0, 0, 540, 576));
  ASSERT_EQ(container->subviews().size(), 2u);
  EXPECT_EQ(container->subviews()[0]->frame(), ui::Rect(142, 65, 256, 256));
  EXPECT_EQ(container->subviews()[1]->frame(), ui::Rect(145, 312, 250, 88));
}

}  // namespace
}  // namespace liveshowtest
