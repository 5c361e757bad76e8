/*
 * Builds the shared behaviour of content screens: a background image behind every other subview,
 * left bar buttons whose images are picked by language, and a notification banner made on first
 * use and reused. Each button action captures the controller weakly and casts it back when
 * pressed, so a press after the screen is gone does nothing. All banner helpers go through the
 * private showBanner, which makes the banner if needed, localizes the title key and starts one
 * show-then-hide cycle. close and adjustWhenMenuOpens are virtual; here close dismisses through
 * the navigation controller and adjustWhenMenuOpens does nothing.
 */
#include "shell/screens/kvt_base_content_view_controller.h"

#include "platform/base/bundle.h"
#include "platform/base/format.h"
#include "platform/base/locale.h"
#include "platform/base/user_defaults.h"
#include "platform/gfx/image.h"
#include "platform/ui/bar_button_item.h"
#include "platform/ui/button.h"
#include "platform/ui/device.h"
#include "platform/ui/navigation_bar.h"
#include "platform/ui/navigation_controller.h"
#include "shell/kit/share_banner.h"
#include "shell/kit/text.h"
#include "shell/localization/string_localization.h"
#include "shell/sidepanel/side_panel_controller.h"

namespace {

// Wraps a custom button in a bar item. The normal image sets the frame's size, which is zero when
// that image cannot be loaded. The active image shows in the selected state, and the action runs
// on touch-up-inside with only the sender.
ui::BarButtonItemPtr imageButtonItem(const std::string& normal, const std::string& active,
                                     std::function<void(ui::Control& sender)> action) {
  auto button = ui::Button::withType(ui::ButtonType::Custom);
  auto image = screen_kit::image(normal);
  button->setImage(image, ui::kControlStateNormal);
  button->setImage(screen_kit::image(active), ui::kControlStateSelected);
  const ui::Size size = image ? image->size() : ui::Size{};
  button->setFrame({0, 0, size.width, size.height});
  button->addTarget(
      button.get(), [action](ui::Control& sender, const ui::Event*) { action(sender); },
      ui::kControlEventTouchUpInside);
  return ui::BarButtonItem::withCustomView(button);
}

}  // namespace

std::string KVTBackgroundImageName() { return ui::isPad() ? "img_bg-568h@2x.png" : "img_bg.png"; }

// The English pair is built first as the fallback. It is returned when the stored language
// selection is nonzero, when the device language code is empty, or when the bundle has no png
// named base_language. For example, base "btn_back" with language "de" and btn_back_de.png present
// gives {"btn_back_de.png", "btn_back_active_de.png"}. Only the normal image is looked up; the
// active name is formed the same way without a check.
KVTLanguageImages KVTLanguageImageNames(std::string_view base, std::string_view activeBase) {
  KVTLanguageImages english{base::format("%@_en.png", std::string(base)),
                            base::format("%@_en.png", std::string(activeBase))};
  // Any nonzero stored selection takes the English names without looking at the device language.
  if (base::UserDefaults::standardUserDefaults()->integerForKey(kLanguageSettingSelectionKey) !=
      0) {
    return english;
  }
  const std::string language = base::Locale::current().languageCode();
  const std::string resource = base::format("%@_%@", std::string(base), language);
  // The empty-language test comes first, so no lookup is made for a bare "base_" resource.
  if (language.empty() || base::Bundle::mainBundle()->pathForResource(resource, "png").empty()) {
    return english;
  }
  return {base::format("%@_%@.png", std::string(base), language),
          base::format("%@_%@.png", std::string(activeBase), language)};
}

KVTBaseContentViewController::KVTBaseContentViewController() = default;

// Answers true only for this class's own name. A KVTIsKindOfClass test for it succeeds on this
// class and on any subclass that passes unknown names down to it.
bool KVTBaseContentViewController::isKindOfClass(std::string_view name) const {
  return name == "KVTBaseContentViewController";
}

void KVTBaseContentViewController::loadView() { setView(std::make_shared<ui::View>()); }

void KVTBaseContentViewController::viewDidLoad() {
  ui::ViewController::viewDidLoad();
  const ui::Rect app = ui::Screen::mainScreen().applicationFrame();
  // Spans the application frame minus 44 points of height: a 320 by 460 frame gives a 320 by 416
  // image.
  background_ =
      std::make_shared<ui::ImageView>(ui::Rect(0, 0, app.size.width, app.size.height - 44));
  background_->setImage(screen_kit::image(KVTBackgroundImageName()));
  // Index 0 puts the image behind every subview, both those present now and those added later,
  // which go on top.
  view()->insertSubview(background_, 0);
}

void KVTBaseContentViewController::setCustomBackButton() {
  auto names = KVTLanguageImageNames("btn_back", "btn_back_active");
  // A weak reference, so the button that the navigation item holds does not keep the controller
  // alive.
  std::weak_ptr<ui::ViewController> weak = sharedController();
  auto item = imageButtonItem(names.normal, names.active, [weak](ui::Control&) {
    auto self = std::dynamic_pointer_cast<KVTBaseContentViewController>(weak.lock());
    if (self) self->triggerPopForBackButton();
  });
  // Named for screen readers and scripts, as the button shows no text.
  if (item && item->customView()) item->customView()->setAccessibilityLabel("Back");
  navigationItem()->setLeftBarButtonItem(item);
}

void KVTBaseContentViewController::setCustomBackButtoniPad() {
  auto names = KVTLanguageImageNames("btn_schliessen", "btn_schliessen_active");
  std::weak_ptr<ui::ViewController> weak = sharedController();
  auto item = imageButtonItem(names.normal, names.active, [weak](ui::Control&) {
    auto self = std::dynamic_pointer_cast<KVTBaseContentViewController>(weak.lock());
    // close is virtual, so a subclass's override runs here (the tablet settings screen refreshes
    // the centre first).
    if (self) self->close();
  });
  // Named for screen readers and scripts, as the button shows no text.
  if (item && item->customView()) item->customView()->setAccessibilityLabel("Close");
  navigationItem()->setLeftBarButtonItem(item);
}

void KVTBaseContentViewController::setMenuButton() {
  // The container is the one found now, when the button is made. A screen
  // that makes its button while its view loads, before the container has
  // taken it in, finds the container when the button is pressed instead.
  std::weak_ptr<SidePanelController> container = sidePanelController(*this);
  // A repeat lookup happens only when no container was found at creation. If one was found and has
  // since been freed, the press does nothing.
  const bool lateContainer = container.expired();
  std::weak_ptr<ui::ViewController> weak = sharedController();
  auto item = imageButtonItem(
      "btn_menue_default.png", "btn_menue_active.png",
      [container, lateContainer, weak](ui::Control& sender) {
        auto panel = container.lock();
        if (!panel && lateContainer) {
          if (auto self = weak.lock()) panel = sidePanelController(*self);
        }
        // The pressed control is handed on to toggleLeftPanel.
        if (panel) panel->toggleLeftPanel(&sender);
      });
  // Named for screen readers and scripts, as the button shows no text.
  if (item && item->customView()) item->customView()->setAccessibilityLabel("Menu");
  navigationItem()->setLeftBarButtonItem(item);
}

void KVTBaseContentViewController::triggerPopForBackButton() {
  // Outside a navigation controller, the back action does nothing.
  if (auto nav = navigationController()) nav->popViewControllerAnimated(true);
}

void KVTBaseContentViewController::close() {
  if (auto nav = navigationController()) nav->dismissViewControllerAnimated(true);
}

void KVTBaseContentViewController::adjustWhenMenuOpens(bool opens) { (void)opens; }

void KVTBaseContentViewController::setupNotificationView() {
  // Repeat calls keep the first banner.
  if (notificationView_) return;
  const double width = ui::Screen::mainScreen().applicationFrame().size.width;
  // The banner is 320 by 45 and centred across the screen, so a width of 768 gives x 224. It is
  // added on top of the subviews present now and starts hidden above the top edge.
  notificationView_ = KVTNotificationView::initWithFrame({width / 2 - 160, 0, 320, 45});
  view()->addSubview(notificationView_);
}

void KVTBaseContentViewController::showBanner(const char* image, const char* titleKey,
                                              const std::string& text) {
  setupNotificationView();
  // Always animated, and shown for screen_kit::kBannerSeconds. The title is a key that is
  // localized here, while the text is shown as given.
  notificationView_->showAndHideAfter(screen_kit::kBannerSeconds, true, image,
                                      screen_kit::localizedText(titleKey), text);
}

void KVTBaseContentViewController::showBanner(const screen_kit::BannerContent& content) {
  showBanner(content.image, content.titleKey, content.text);
}

void KVTBaseContentViewController::displayPushNotification(const std::string& text) {
  showBanner(screen_kit::pushNoticeBanner(text));
}

void KVTBaseContentViewController::showTwitterError(const std::string& text) {
  showBanner(screen_kit::shareResultBanner(screen_kit::ShareNetwork::twitter, text));
}

void KVTBaseContentViewController::showTwitterSuccess() {
  // A success banner passes no text, so shareResultBanner chooses the whole content.
  showBanner(screen_kit::shareResultBanner(screen_kit::ShareNetwork::twitter, std::nullopt));
}

void KVTBaseContentViewController::showFriendnetError(const std::string& text) {
  showBanner(screen_kit::shareResultBanner(screen_kit::ShareNetwork::friendnet, text));
}

void KVTBaseContentViewController::showFriendnetSuccess() {
  showBanner(screen_kit::shareResultBanner(screen_kit::ShareNetwork::friendnet, std::nullopt));
}
