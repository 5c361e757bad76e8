/*
 * Builds the first-launch sign-up screen inside a scroll view: a tappable teaser tile with a play
 * icon, two word-wrapped labels that each carry one link, and a sign-up button. Each element's top
 * comes from the measured height of the one above it. Link taps return through
 * attributedLabelDidSelectLinkWithURL. Skipping and registering both clear the first-launch
 * default and then replace the navigation stack with a screen made by class name.
 */
#include "liveshow/signup/kvt_first_launch_signup_view_controller.h"

#include <cmath>

#include "content/video/kvt_video_view_controllers.h"
#include "liveshow/live_show_support.h"
#include "liveshow/signup/kvt_signup_support.h"
#include "platform/base/text.h"
#include "platform/base/user_defaults.h"
#include "platform/gfx/string_drawing.h"
#include "platform/ui/class_registry.h"
#include "platform/ui/device.h"
#include "platform/ui/gesture_recognizer.h"
#include "platform/ui/navigation_controller.h"
#include "shell/kit/fonts.h"
#include "shell/kit/text.h"
#include "shell/menu/kvt_menu_service.h"

namespace {

constexpr const char* kFirstLaunchStrokeColorAttribute = "CTStrokeColor";
constexpr double kFirstLaunchTextWidth = 280;

}  // namespace

// Matches this class's own name first, then anything the base class matches, so checks against an
// ancestor name still succeed.
bool KVTFirstLaunchSignupViewController::isKindOfClass(std::string_view name) const {
  return name == kClassName || KVTBaseContentViewController::isKindOfClass(name);
}

void KVTFirstLaunchSignupViewController::viewDidLoad() {
  KVTBaseContentViewController::viewDidLoad();
  setTitle(screen_kit::localizedText("menu_sign_up_to_vote_title"));
  const double h = ui::Screen::mainScreen().applicationFrame().size.height - 44;
  scrollView_ = std::make_shared<ui::ScrollView>(ui::Rect(0, 0, 320, h));
  scrollView_->setBackgroundColor(ui::Color::clearColor());
  view()->addSubview(scrollView_);

  // The tap and button callbacks capture this weak reference because the subviews that hold those
  // callbacks are themselves owned by the controller, so a strong capture would keep the
  // controller alive.
  std::weak_ptr<KVTFirstLaunchSignupViewController> weak =
      std::static_pointer_cast<KVTFirstLaunchSignupViewController>(sharedController());
  teaserImageView_ = std::make_shared<ui::ImageView>(ui::Rect(20, 12, 280, 187));
  teaserImageView_->setImage(screen_kit::image("teaser.png"));
  teaserImageView_->setUserInteractionEnabled(true);
  teaserImageView_->addGestureRecognizer(
      std::make_shared<ui::TapGestureRecognizer>([weak](ui::GestureRecognizer& r) {
        if (r.state() != ui::GestureState::Ended) return;
        if (auto self = weak.lock()) self->startMovie();
      }));
  playImageView_ = std::make_shared<ui::ImageView>(screen_kit::image("play.png"));
  playImageView_->setHighlightedImage(screen_kit::image("play_highlighted.png"));
  // 140, 93 is the middle of the 280 by 187 tile, with 93.5 cut to 93. It is measured in the
  // tile's own coordinates, because the icon is a subview of the tile.
  playImageView_->setCenter({140, 93});
  teaserImageView_->addSubview(playImageView_);
  scrollView_->addSubview(teaserImageView_);

  double headlineHeight = 0;
  // 209 places the headline 10 points below the tile, whose frame ends at 12 + 187 = 199.
  headlineLabel_ = linkedLabel("first_launch_headline_text", screen_kit::kFontMedium, 209,
                               "first_launch_skip_text", kFirstLaunchSkipURL, headlineHeight);
  double descriptionHeight = 0;
  // For a 30-point headline the description starts at 209 + 30 + 10 = 249.
  const double descriptionTop = 209 + headlineHeight + 10;
  descriptionLabel_ =
      linkedLabel("first_launch_description_text", screen_kit::kFontLight, descriptionTop,
                  "first_launch_description_terms_text", kFirstLaunchTermsURL, descriptionHeight);

  // For a 60-point description the button top is 249 + 60 + 19 = 328, and the content height is
  // then 378.
  const double buttonTop = descriptionTop + descriptionHeight + 19;
  signUpButton_ = ui::Button::withType(ui::ButtonType::Custom);
  signUpButton_->setBackgroundImage(screen_kit::image("btn_blue.png"), ui::kControlStateNormal);
  signUpButton_->setFrame({20, buttonTop, 280, 38});
  signUpButton_->setTitle(screen_kit::localizedText("first_launch_sign_up_button_title"),
                          ui::kControlStateNormal);
  signUpButton_->setTitleColor(ui::Color::whiteColor(), ui::kControlStateNormal);
  signUpButton_->titleLabel()->setFont(screen_kit::font(screen_kit::kFontMedium, 12));
  signUpButton_->addTarget(
      this,
      [weak](ui::Control&, const ui::Event*) {
        if (auto self = weak.lock()) self->doRegister();
      },
      ui::kControlEventTouchUpInside);
  scrollView_->addSubview(signUpButton_);

  // The content height is the button's 38 points plus 12 points of margin, so scrolling starts
  // only once that total exceeds the frame.
  scrollView_->setContentSize({320, buttonTop + 50});
  scrollView_->flashScrollIndicators();
}

// Measures the text at 280 points with word wrap and reports that height through textHeight. It
// builds a label 5 points taller at top y, links the first occurrence of the link text to the
// marker URL, and adds the label to the scroll view, so scrollView_ must already exist.
std::shared_ptr<AttributedLabel> KVTFirstLaunchSignupViewController::linkedLabel(
    const char* textKey, const char* fontName, double y, const char* linkTextKey,
    const char* url, double& textHeight) {
  const std::string text = screen_kit::localizedText(textKey);
  const gfx::Font font = screen_kit::font(fontName, 12);
  textHeight = gfx::sizeWithFont(text, font, kFirstLaunchTextWidth, gfx::LineBreakMode::WordWrap)
                   .height;
  auto label = std::make_shared<AttributedLabel>(
      gfx::Rect(20, y, kFirstLaunchTextWidth, textHeight + 5).integral());
  label->setNumberOfLines(5);
  label->setLineBreakMode(gfx::LineBreakMode::WordWrap);
  label->setTextColor(ui::Color::whiteColor());
  label->setBackgroundColor(ui::Color::clearColor());
  label->setFont(font);
  label->setDataDetectorTypes(static_cast<std::uint32_t>(-1));
  label->setDelegate(
      std::static_pointer_cast<KVTFirstLaunchSignupViewController>(sharedController()));
  label->setLinkAttributes({{gfx::kUnderlineStyleAttributeName, base::Value(1)},
                            {kFirstLaunchStrokeColorAttribute, ui::Color::whiteColor()}});
  label->setActiveLinkAttributes({{gfx::kUnderlineStyleAttributeName, base::Value(0)},
                                  {kFirstLaunchStrokeColorAttribute, ui::Color::grayColor()}});
  label->setText(text);
  // The link is found by substring search; if the localized link text does not occur in the text,
  // the label stays plain.
  const base::Range link = base::rangeOf(text, screen_kit::localizedText(linkTextKey));
  if (link.found())
    label->addLinkToURL(url, gfx::Range{static_cast<std::int64_t>(link.location),
                                        static_cast<std::int64_t>(link.length)});
  scrollView_->addSubview(label);
  return label;
}

void KVTFirstLaunchSignupViewController::viewWillAppear(bool animated) {
  KVTBaseContentViewController::viewWillAppear(animated);
  // The null check covers a call that comes before viewDidLoad. The method also clears the
  // highlight that startMovie set.
  if (playImageView_) playImageView_->setHighlighted(false);
}

void KVTFirstLaunchSignupViewController::startMovie() {
  playImageView_->setHighlighted(true);
  presentViewController(std::make_shared<KVTTeaserVideoViewController>(), true);
}

void KVTFirstLaunchSignupViewController::attributedLabelDidSelectLinkWithURL(
    AttributedLabel&, const std::string& url) {
  // Any URL other than the terms marker, which here means the headline's skip link, leaves the
  // first launch.
  if (url != kFirstLaunchTermsURL) {
    skip();
    return;
  }
  // The terms class name gets the device suffix before the registry makes it. If the class is
  // unregistered or no navigation controller holds this screen, the tap does nothing.
  KVTMenuService menu;
  auto terms = ui::ClassRegistry::makeAs<KVTBaseContentViewController>(
      menu.appendSuffixiPad("KVTTermsViewController"));
  auto nav = navigationController();
  if (!terms || !nav) return;
  terms->setDisplayedFromVC(true);
  nav->pushViewController(terms, true);
}

void KVTFirstLaunchSignupViewController::skip() {
  // The flag is cleared before the new screen is made, so it stays cleared even if that screen
  // cannot be created.
  base::UserDefaults::standardUserDefaults()->setBool(kFirstLaunchScreenKey, false);
  replaceStackWith(KVTMenuService().appendSuffixiPad(kTimelineViewControllerClass));
}

void KVTFirstLaunchSignupViewController::doRegister() {
  base::UserDefaults::standardUserDefaults()->setBool(kFirstLaunchScreenKey, false);
  replaceStackWith(KVTMenuService().signUpTargetClass());
}

// Replaces the whole stack with the new screen instead of pushing it, so back navigation cannot
// return here.
void KVTFirstLaunchSignupViewController::replaceStackWith(const std::string& className) {
  auto screen = ui::ClassRegistry::makeAs<ui::ViewController>(className);
  auto nav = navigationController();
  if (screen && nav) nav->setViewControllers({screen}, true);
}
