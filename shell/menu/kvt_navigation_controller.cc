/*
 * Builds the application's navigation controllers. Each one is made through
 * initWithRootViewController, which styles its bar and also sets the title look shared by all
 * navigation bars. The first-launch variant looks up the timeline screen by class name, adding
 * "iPad" on the tablet.
 */
#include "shell/menu/kvt_navigation_controller.h"

#include "platform/gfx/image.h"
#include "platform/ui/class_registry.h"
#include "platform/ui/device.h"
#include "shell/kit/fonts.h"
#include "shell/menu/kvt_menu_service.h"

void KVTStyleNavigationBar(ui::NavigationBar& bar) {
  bar.setBackgroundImage(gfx::Image::named("navbar.png", ui::Screen::mainScreen().scale()));
  bar.setBarStyle(ui::BarStyle::Black);
}

std::shared_ptr<KVTNavigationController> KVTNavigationController::initWithRootViewController(
    const ui::ViewControllerPtr& root) {
  auto nav = std::make_shared<KVTNavigationController>();
  // A null root leaves the stack empty, but the controller is still styled.
  if (root) nav->setViewControllers({root});
  nav->setStyle();
  return nav;
}

std::shared_ptr<KVTNavigationController>
KVTNavigationController::initWithFirstLaunchAsRootIfNecessary() {
  std::string name = kTimelineViewControllerClass;
  // The same suffix rule as KVTMenuService::appendSuffixiPad, written out here.
  if (ui::isPad()) name += "iPad";
  return initWithRootViewController(ui::ClassRegistry::makeAs<ui::ViewController>(name));
}

void KVTNavigationController::setStyle() {
  KVTStyleNavigationBar(*navigationBar());
  // Edits the shared appearance in place. Every call writes the same values: white text, a black
  // shadow one point down, and bold 16 with the bold system font as fallback.
  auto& titles = ui::NavigationBar::appearance().titleTextAttributes;
  titles.textColor = ui::Color::whiteColor();
  titles.shadowColor = ui::Color::blackColor();
  titles.shadowOffset = ui::Size{0, 1};
  titles.font = screen_kit::font(screen_kit::kFontBold, 16, screen_kit::FontFallback::boldSystem);
  // The appearance only reaches bars made later; this one was made first.
  navigationBar()->setTitleTextAttributes(titles);
}
