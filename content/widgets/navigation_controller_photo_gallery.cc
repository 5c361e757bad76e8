/*
 * Decides how the application's navigation and tab bar controllers answer rotation. The visible
 * gallery screen, if any, is found by a dynamic cast of the visible or selected controller.
 * Installing the answers writes four handlers into the platform's shared containerRotationAnswers,
 * which every container then consults.
 */
#include "content/widgets/navigation_controller_photo_gallery.h"

#include "content/widgets/photo_gallery_view_controller.h"
#include "platform/ui/container_rotation.h"

namespace {

// Null when the visible screen is not a gallery.
std::shared_ptr<PhotoGalleryViewController> visibleGallery(ui::NavigationController& nav) {
  return std::dynamic_pointer_cast<PhotoGalleryViewController>(nav.visibleViewController());
}

// A gallery is found only as the visible screen of a navigation controller in the selected tab;
// any other selected tab gives null.
std::shared_ptr<PhotoGalleryViewController> selectedGallery(ui::TabBarController& tabs) {
  auto nav = std::dynamic_pointer_cast<ui::NavigationController>(tabs.selectedViewController());
  return nav ? visibleGallery(*nav) : nullptr;
}

}  // namespace

bool PhotoGalleryNavigationShouldAutorotate(ui::NavigationController& nav,
                                            ui::InterfaceOrientation o) {
  if (visibleGallery(nav)) return true;
  // The first screen to refuse `o` decides the answer: true for portrait, false for any other
  // orientation.
  for (const auto& vc : nav.viewControllers()) {
    if (!vc->shouldAutorotateToInterfaceOrientation(o)) {
      return o == ui::InterfaceOrientation::Portrait;
    }
  }
  return true;
}

void PhotoGalleryNavigationWillRotate(ui::NavigationController& nav) {
  auto gallery = visibleGallery(nav);
  if (!gallery) return;
  gallery->resetImageViewZoomLevels();
  // Zoom is reset first, then full-screen mode is left if it was on.
  if (gallery->isFullscreen()) gallery->exitFullscreen();
}

bool PhotoGalleryTabBarShouldAutorotate(ui::TabBarController& tabs, ui::InterfaceOrientation o) {
  return selectedGallery(tabs) != nullptr || o == ui::InterfaceOrientation::Portrait;
}

void PhotoGalleryTabBarWillRotate(ui::TabBarController& tabs) {
  if (auto gallery = selectedGallery(tabs)) gallery->resetImageViewZoomLevels();
}

void PhotoGalleryInstallContainerRotation() {
  auto& answers = ui::containerRotationAnswers();
  answers.navigationShouldAutorotate = PhotoGalleryNavigationShouldAutorotate;
  // The adapters drop the orientation and the double argument, which the named functions do not
  // use.
  answers.navigationWillRotate = [](ui::NavigationController& nav, ui::InterfaceOrientation,
                                    double) { PhotoGalleryNavigationWillRotate(nav); };
  answers.tabBarShouldAutorotate = PhotoGalleryTabBarShouldAutorotate;
  answers.tabBarWillRotate = [](ui::TabBarController& tabs, ui::InterfaceOrientation, double) {
    PhotoGalleryTabBarWillRotate(tabs);
  };
}
