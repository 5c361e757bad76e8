#pragma once

#include <memory>

#include "platform/gfx/image.h"
#include "shell/sidepanel/side_panel_controller.h"

// The application's container on the phone: its own menu button, flat
// panels, portrait only except for the full-screen photo gallery, and the
// coupling to the menu and the content screens: while the menu opens the
// centre screen's background image is taken away (and put back when the
// centre shows again), the screen is told through adjustWhenMenuOpens, and
// the menu table slides in step with the finger. Main thread.
class SidePanelControllerCustomization : public SidePanelController {
 public:
  ui::Rect menuTableViewStart() const { return menuTableViewStart_; }
  void setMenuTableViewStart(ui::Rect r) { menuTableViewStart_ = r; }

  ui::BarButtonItemPtr leftButtonForCenterPanel() override;
  void placeButtonForLeftPanel() override;
  bool shouldAutorotate() override;
  unsigned supportedInterfaceOrientations() override;
  ui::InterfaceOrientation preferredInterfaceOrientationForPresentation() override;
  void styleContainer(ui::View& container, bool animate, double duration) override;
  void stylePanel(ui::View& panel) override;

  // Sets the centre screen's background image (null clears it) and tells
  // the screen whether the menu opens.
  void adjustImage(std::shared_ptr<const gfx::Image> image);
  // Slides the menu table out (true) or in (false).
  void hideMenuTable(bool hide);

  void toggleLeftPanel(ui::View* sender) override;
  void showCenterPanel(bool animated) override;
  void centerPanelTapped() override;
  void addPanGestureToView(ui::View& view) override;
  void handlePanning(ui::GestureRecognizer& recognizer);

 protected:
  // The top screen of a navigation panel (null otherwise).
  static ui::ViewControllerPtr topViewController(const ui::ViewControllerPtr& panel);

 private:
  ui::Rect menuTableViewStart_;
};

// The class names whose screens the phone container lets rotate freely.
inline constexpr const char* kPhotoGalleryViewControllerClass =
    "PhotoGalleryViewControllerCustomization";
