/*
 * Adapts the shared side menu to the tablet, where it is shown inside a popover. Once loaded, the
 * table sits at x 0, is 320 points wide and does not scroll. The slide animation is switched off,
 * and in every cell the image views other than the icon are widened. A chosen row's screen either
 * replaces the side panel's centre or is presented over it as a form sheet. The popover is then
 * dismissed, even when no screen or no side panel was found.
 */
#include "shell/menu/ipad/kvt_menu_view_controller_ipad.h"

#include "platform/ui/image_view.h"
#include "shell/menu/kvt_navigation_controller.h"
#include "shell/screens/kvt_base_content_view_controller.h"
#include "shell/sidepanel/side_panel_controller_customization.h"

// The base view builds the table off screen at x -252. This moves it to x 0, and since hideTable
// does nothing here, it stays there.
void KVTMenuViewControlleriPad::viewDidLoad() {
  KVTMenuViewController::viewDidLoad();
  tableView_->setFrame({0, 0, 320, calculatedHeight()});
  tableView_->setScrollEnabled(false);
}

// Left empty so that the base viewWillAppear, which calls hideTable, cannot slide the table out of
// the popover.
void KVTMenuViewControlleriPad::hideTable(bool hide, bool fast) {
  (void)hide;
  (void)fast;
}

ui::TableViewCellPtr KVTMenuViewControlleriPad::configuredCell(ui::TableView& table,
                                                               ui::IndexPath indexPath) {
  auto cell = KVTMenuViewController::configuredCell(table, indexPath);
  for (const auto& sub : cell->contentView()->subviews()) {
    // Only the separator image views are stretched, from 232 to 300 points; the icon and the label
    // keep the base frames. Setting the same width again on a reused cell changes nothing.
    if (!std::dynamic_pointer_cast<ui::ImageView>(sub) || sub->tag() == kMenuCellIconTag) continue;
    ui::Rect frame = sub->frame();
    frame.size.width = 300;
    sub->setFrame(frame);
  }
  return cell;
}

void KVTMenuViewControlleriPad::didSelectRow(ui::TableView& table, ui::IndexPath indexPath) {
  table.deselectRow(indexPath, true);
  auto screen = makeScreen(indexPath);
  auto container = sidePanel();
  if (screen && container) {
    auto nav = KVTNavigationController::initWithRootViewController(screen);
    if (KVTIsKindOfClass(screen, kLiveShowViewControllerClass) ||
        KVTIsKindOfClass(screen, "KVTCountdownViewControlleriPad") ||
        KVTIsKindOfClass(screen, kTimelineViewControllerClass)) {
      KVTStyleNavigationBar(*nav->navigationBar());
      container->setCenterPanel(nav);
      container->showCenterPanel(true);
    } else {
      // Every other screen opens as a form sheet over the container rather than replacing its
      // centre.
      nav->setModalPresentationStyle(ui::ModalPresentationStyle::FormSheet);
      if (auto content = std::dynamic_pointer_cast<KVTBaseContentViewController>(screen)) {
        content->setDisplayedFromVC(true);
      }
      container->presentViewController(nav, true);
    }
  }
  // Runs whether or not a screen or a container was found, so the popover always closes after a
  // tap.
  if (auto popover = popOverController()) popover->dismissPopoverAnimated(true);
}
