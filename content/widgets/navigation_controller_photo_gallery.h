#pragma once

#include "platform/ui/navigation_controller.h"
#include "platform/ui/tab_bar_controller.h"

// What every navigation and tab bar controller of the application answers on
// rotation, so that the screens around a full-screen gallery turn with it
// while every other screen keeps to what its stack allows.

// Yes while a gallery is the visible screen; otherwise portrait only when a
// screen of the stack refuses `o`, else yes.
bool PhotoGalleryNavigationShouldAutorotate(ui::NavigationController& nav,
                                            ui::InterfaceOrientation o);
// A visible gallery drops its zoom and leaves full-screen mode.
void PhotoGalleryNavigationWillRotate(ui::NavigationController& nav);
// Yes while the selected tab is a navigation controller showing a gallery;
// otherwise portrait only.
bool PhotoGalleryTabBarShouldAutorotate(ui::TabBarController& tabs, ui::InterfaceOrientation o);
// A gallery shown in the selected tab drops its zoom.
void PhotoGalleryTabBarWillRotate(ui::TabBarController& tabs);

// Makes the four answers above those of every container (once per process is
// enough; repeating it changes nothing).
void PhotoGalleryInstallContainerRotation();
