/*
 * Builds the pre-show centre page: one scroll view with three flip-countdown blocks, a caption
 * bar, a teaser tile and a sign-up button. viewDidAppear calls discardPage and then setupView, so
 * every appearance gets a new page, and viewDidDisappear discards it again. discardPage stops each
 * block's flip view before the scroll view is detached. The tablet subclass runs the phone build
 * first and then moves the same views using the application frame. reloadContent rebuilds the page
 * only while the stored event name is "pre-event"; otherwise it replaces the navigation stack with
 * the live show screen.
 */
#include "content/countdown/kvt_countdown_view_controller.h"

#include <algorithm>
#include <cmath>

#include "content/content_support.h"
#include "content/video/kvt_video_view_controllers.h"
#include "foundation/persistence/managed_object_context_store_stack.h"
#include "foundation/persistence/managed_object_store_finders.h"
#include "platform/gfx/font.h"
#include "platform/gfx/image.h"
#include "platform/ui/class_registry.h"
#include "platform/ui/device.h"
#include "platform/ui/gesture_recognizer.h"
#include "platform/ui/label.h"
#include "platform/ui/navigation_controller.h"
#include "shell/kit/analytics.h"
#include "shell/kit/fonts.h"
#include "shell/kit/stored.h"
#include "shell/kit/text.h"
#include "shell/localization/string_localization.h"
#include "shell/menu/kvt_menu_service.h"
#include "shell/model/kvt_config.h"

namespace {

// The tablet layout uses these tags to find, with viewWithTag, the final block's title label and
// the caption label that setupView built.
constexpr int kTitleLabelTag = 668;
constexpr int kCaptionLabelTag = 667;

using content_support::kTurquoise;

}  // namespace

// Name checks chain upward. The countdown answers to its own name and to every name the base
// content screen accepts, and the tablet class adds its own name in front of those.
bool KVTCountdownViewController::isKindOfClass(std::string_view name) const {
  return name == "KVTCountdownViewController" || KVTBaseContentViewController::isKindOfClass(name);
}

bool KVTCountdownViewControlleriPad::isKindOfClass(std::string_view name) const {
  return name == "KVTCountdownViewControlleriPad" || KVTCountdownViewController::isKindOfClass(name);
}

// Returns the first direct subview of the block that is a DateCountdownFlipView. A null block, or
// one with no such subview, gives null; nested views are not searched.
std::shared_ptr<DateCountdownFlipView> KVTCountdownViewController::flipViewOf(
    const std::shared_ptr<ui::View>& block) {
  if (!block) return nullptr;
  for (const auto& v : block->subviews()) {
    if (auto flip = std::dynamic_pointer_cast<DateCountdownFlipView>(v)) return flip;
  }
  return nullptr;
}

void KVTCountdownViewController::viewDidLoad() {
  KVTBaseContentViewController::viewDidLoad();
  setTitle(screen_kit::localizedText("menu_live_show_title"));
  setMenuButton();
  KVTSendView("countdown");
}

void KVTCountdownViewController::viewWillAppear(bool animated) {
  KVTBaseContentViewController::viewWillAppear(animated);
  // The menu button finds its container when made; the view may have
  // loaded before the screen joined the container.
  setMenuButton();
}

// Discarding first stops the old page's countdowns and detaches its scroll view, so the fresh page
// from setupView does not pile on top of the old one.
void KVTCountdownViewController::viewDidAppear(bool animated) {
  KVTBaseContentViewController::viewDidAppear(animated);
  discardPage();
  setupView();
}

void KVTCountdownViewController::viewDidDisappear(bool animated) {
  KVTBaseContentViewController::viewDidDisappear(animated);
  discardPage();
}

void KVTCountdownViewController::discardPage() {
  // A dropped countdown would otherwise tick on until its date, kept
  // alive by its own timer.
  for (auto* block : {&sem1_, &sem2_, &final_}) {
    // Before the first setupView the blocks are still null, so flipViewOf returns null and nothing
    // is stopped.
    if (auto flip = flipViewOf(*block)) flip->stop();
  }
  if (scrollView_) scrollView_->removeFromSuperview();
}

// A block is a clear view holding a 12-point white title at its top, a flip view at y 22 set to
// the target date, and four centred unit labels at 72-point steps (x 0, 72, 144 and 216, each 68
// wide, at y 75). The date may be empty when no configuration is stored.
std::shared_ptr<ui::View> KVTCountdownViewController::createCountdownView(
    const ui::Rect& frame, std::optional<base::Date> targetDate, const std::string& title) {
  auto block = std::make_shared<ui::View>(frame);
  block->setBackgroundColor(std::nullopt);
  auto titleLabel = std::make_shared<ui::Label>(ui::Rect(0, 0, 290, 12));
  titleLabel->setTag(kTitleLabelTag);
  titleLabel->setFont(screen_kit::font(screen_kit::kFontMedium, 12));
  titleLabel->setTextColor(ui::Color::whiteColor());
  titleLabel->setBackgroundColor(std::nullopt);
  titleLabel->setAdjustsFontSizeToFitWidth(false);
  titleLabel->setText(title);
  block->addSubview(titleLabel);
  auto flip = DateCountdownFlipView::create(2, {0, 22, 310, 97});
  flip->setTargetDate(targetDate);
  flip->setBackgroundColor(std::nullopt);
  block->addSubview(flip);
  const char* units[] = {"live_countdown_semi1_days_title", "live_countdown_semi1_hours_title",
                         "live_countdown_semi1_minutes_title",
                         "live_countdown_semi1_seconds_title"};
  for (int i = 0; i < 4; ++i) {
    auto unit = std::make_shared<ui::Label>(ui::Rect(72.0 * i, 75, 68, 12));
    unit->setFont(screen_kit::font(screen_kit::kFontCondensedBold, 12));
    unit->setTextColor(ui::Color::whiteColor());
    unit->setBackgroundColor(std::nullopt);
    unit->setTextAlignment(ui::TextAlignment::Center);
    unit->setAdjustsFontSizeToFitWidth(false);
    unit->setText(screen_kit::localizedText(units[i]));
    block->addSubview(unit);
  }
  return block;
}

// The caption bar is a strip at y 358 with colour white level 0 at alpha 0.6. It holds a two-line,
// word-wrapped turquoise label tagged so the tablet layout can find it.
std::shared_ptr<ui::View> KVTCountdownViewController::setupTitleView() {
  auto bar = std::make_shared<ui::View>(ui::Rect(16, 358, 280, 52).integral());
  bar->setBackgroundColor(ui::Color::white(0, 0.6));
  auto label = std::make_shared<ui::Label>(ui::Rect(8, 10, 250, 32).integral());
  label->setTag(kCaptionLabelTag);
  label->setNumberOfLines(2);
  label->setLineBreakMode(ui::LineBreakMode::WordWrap);
  label->setFont(screen_kit::font(screen_kit::kFontLight, 12));
  label->setTextColor(kTurquoise);
  label->setBackgroundColor(std::nullopt);
  label->setText(screen_kit::localizedText("live_countdown_video_title"));
  bar->addSubview(label);
  return bar;
}

// The scroll view takes the application frame's width and that frame's height less 44. Without a
// stored configuration all three dates stay empty, but the blocks are still built.
void KVTCountdownViewController::setupView() {
  const ui::Rect app = ui::Screen::mainScreen().applicationFrame();
  scrollView_ = std::make_shared<ui::ScrollView>(
      ui::Rect(0, 0, app.size.width, app.size.height - 44));
  scrollView_->setScrollEnabled(true);
  auto config = screen_kit::storedConfig();
  std::optional<base::Date> sf1, sf2, fin;
  if (config) {
    sf1 = config->semiFinal1();
    sf2 = config->semiFinal2();
    fin = config->final();
  }
  // The blocks stand 114 points apart, at y 20, 134 and 248, with the caption bar below them at
  // 358.
  sem1_ = createCountdownView({18, 20, 280, 80}, sf1,
                              screen_kit::localizedText("live_countdown_semi1_title"));
  sem2_ = createCountdownView({18, 134, 280, 80}, sf2,
                              screen_kit::localizedText("live_countdown_semi2_title"));
  final_ = createCountdownView({18, 248, 280, 80}, fin,
                               screen_kit::localizedText("live_countdown_final_title"));
  scrollView_->addSubview(sem1_);
  scrollView_->addSubview(sem2_);
  scrollView_->addSubview(final_);
  titleView_ = setupTitleView();
  scrollView_->addSubview(titleView_);

  // The play icon's centre (140, 93) is in the tile's coordinates, about the middle of the 280x187
  // tile it is added to below.
  playImageView_ = std::make_shared<ui::ImageView>(screen_kit::image("play.png"));
  playImageView_->setCenter({140, 93});
  playImageView_->setUserInteractionEnabled(true);
  playImageView_->setHighlightedImage(screen_kit::image("play_highlighted.png"));
  player_ = std::make_shared<ui::ImageView>(ui::Rect(16, 410, 280, 187));
  player_->setImage(screen_kit::image("teaser.png"));
  player_->setAccessibilityLabel(screen_kit::localizedText("live_countdown_video_title"));
  // The tap and button handlers hold only a weak reference, so the views they sit on do not keep
  // the controller alive, and a tap after it is gone does nothing.
  std::weak_ptr<KVTCountdownViewController> weak =
      std::static_pointer_cast<KVTCountdownViewController>(sharedController());
  player_->addGestureRecognizer(std::make_shared<ui::TapGestureRecognizer>(
      [weak](ui::GestureRecognizer& r) {
        // Only a tap that has reached the Ended state starts the film.
        if (r.state() != ui::GestureState::Ended) return;
        if (auto self = weak.lock()) self->startMovie();
      }));
  player_->setUserInteractionEnabled(true);
  player_->addSubview(playImageView_);
  scrollView_->addSubview(player_);

  // Signing up to vote, below the teaser tile.
  signUpButton_ = ui::Button::withType(ui::ButtonType::Custom);
  signUpButton_->setBackgroundImage(screen_kit::image("btn_blue.png"));
  signUpButton_->setFrame({16, 607, 280, 38});
  signUpButton_->setTitle(screen_kit::localizedText("menu_sign_up_to_vote_title"));
  signUpButton_->setTitleColor(ui::Color::whiteColor());
  signUpButton_->titleLabel()->setFont(screen_kit::font(screen_kit::kFontMedium, 12));
  signUpButton_->addTarget(
      this,
      [weak](ui::Control&, const ui::Event*) {
        if (auto self = weak.lock()) self->doRegister();
      },
      ui::kControlEventTouchUpInside);

  scrollView_->addSubview(signUpButton_);

  // The sum of the heights plus 100 on the phone is 80*3 + 52 + 187 + 38 + 100 = 617. The button's
  // bottom plus 16 is 607 + 38 + 16 = 661, so the max picks 661.
  const double height = sem1_->frame().size.height + sem2_->frame().size.height +
                        final_->frame().size.height + titleView_->frame().size.height +
                        player_->frame().size.height + signUpButton_->frame().size.height + 100;
  // The page scrolls far enough to show the whole button with a margin.
  scrollView_->setContentSize(
      {280, std::max(height, signUpButton_->frame().origin.y + signUpButton_->frame().size.height + 16)});
  view()->addSubview(scrollView_);
  scrollView_->flashScrollIndicators();
}

// Runs the phone build first so every view exists, then repositions the views. With application
// width w, the first semi-final sits at x 50 and the second at w - 350, so it ends 70 from the
// right edge. The final is centred at w/2 - 140 and lifted 200 above mid-height, and its title is
// centred.
void KVTCountdownViewControlleriPad::setupView() {
  KVTCountdownViewController::setupView();
  const ui::Rect app = ui::Screen::mainScreen().applicationFrame();
  const double w = app.size.width, h = app.size.height;
  sem1()->setFrame({50, 75, 280, 80});
  sem2()->setFrame({w - 350, 75, 280, 80});
  finalView()->setFrame({w / 2 - 140, h / 2 - 200, 280, 80});
  if (auto label = std::dynamic_pointer_cast<ui::Label>(finalView()->viewWithTag(kTitleLabelTag))) {
    label->setTextAlignment(ui::TextAlignment::Center);
  }
  // The caption bar grows to 480 wide, centred at w/2 - 240 and 20 below mid-height, and its label
  // is stretched over the whole bar and centred.
  titleView()->setFrame(ui::Rect(w / 2 - 240, h / 2 + 20, 480, 32).integral());
  if (auto label = std::dynamic_pointer_cast<ui::Label>(titleView()->viewWithTag(kCaptionLabelTag))) {
    label->setFrame(ui::Rect(0, 0, 480, 32).integral());
    label->setTextAlignment(ui::TextAlignment::Center);
  }
  const ui::Rect caption = titleView()->frame();
  // The tile starts 32 below the caption's top, right under the 32-point caption, at 480x270. The
  // play icon is recentred at the tile's middle, (240, 135).
  player()->setFrame({caption.origin.x, caption.origin.y + 32, 480, 270});
  playImageView()->setCenter({240, 135});
  // The button goes under the tile, as wide as the countdowns.
  const ui::Rect tile = player()->frame();
  // The button is laid out from the tile's final frame, so this step must come after the tile is
  // moved.
  signUpButton()->setFrame({w / 2 - 140, tile.origin.y + tile.size.height + 16, 280, 38});
}

// Highlights the play icon and presents the teaser video screen with animation.
void KVTCountdownViewController::startMovie() {
  playImageView_->setHighlighted(true);
  presentViewController(std::make_shared<KVTTeaserVideoViewController>(), true);
}

// The sign-up screen's class comes from the menu service and is made by name. If that class is not
// registered the screen stays as it is; otherwise the new screen becomes the whole navigation
// stack.
void KVTCountdownViewController::doRegister() {
  KVTMenuService menu;
  auto screen = ui::ClassRegistry::makeAs<ui::ViewController>(menu.signUpTargetClass());
  if (!screen) return;
  if (auto nav = navigationController()) nav->setViewControllers({screen}, true);
}

// While the menu is open the page shifts 10 points right, and it returns to x 0 when the menu
// closes. The height is the application frame less 44, as in setupView.
void KVTCountdownViewController::adjustWhenMenuOpens(bool opens) {
  KVTBaseContentViewController::adjustWhenMenuOpens(opens);
  const ui::Rect app = ui::Screen::mainScreen().applicationFrame();
  // The tablet's page spans the whole width: a phone-wide frame would cut
  // off the second semi-final and half of the final.
  const double width = ui::isPad() ? app.size.width : 320;
  if (scrollView_) scrollView_->setFrame({opens ? 10.0 : 0.0, 0, width, app.size.height - 44});
}

// A missing configuration or event name counts as begun, as does any name other than "pre-event",
// and each of these leads to the live show screen.
void KVTCountdownViewController::reloadContent() {
  auto config = screen_kit::storedConfig();
  std::optional<std::string> event = config ? config->eventName() : std::nullopt;
  if (event && *event == "pre-event") {
    discardPage();
    setupView();
    return;
  }
  // The event has begun: the live show screen takes the centre.
  auto live = ui::ClassRegistry::makeAs<ui::ViewController>(kLiveShowClass);
  // If the live show class cannot be made by name, the countdown page stays.
  if (!live) return;
  if (auto nav = navigationController()) nav->setViewControllers({live}, true);
}
