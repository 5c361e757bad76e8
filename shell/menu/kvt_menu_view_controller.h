#pragma once

#include <memory>
#include <vector>

#include "platform/ui/table_view.h"
#include "platform/ui/view_controller.h"
#include "shell/menu/kvt_menu_item.h"
#include "shell/menu/kvt_menu_service.h"
#include "shell/screens/screen_protocols.h"

// The side menu: the sections of the application over the background
// picture; choosing one makes a new screen of the entry's class and puts it,
// in a styled navigation controller, in the container's centre. Its table
// slides in and out with the container (see the phone customization).
// Main thread.
class KVTMenuViewController : public ui::ViewController,
                              public KVTReloadableViewController,
                              public ui::TableViewDataSource,
                              public ui::TableViewDelegate {
 public:
  KVTMenuViewController();

  const std::shared_ptr<ui::TableView>& tableView() const { return tableView_; }
  const std::vector<KVTMenuItem>& menuEntries() const { return menuEntries_; }
  const std::shared_ptr<KVTMenuService>& menuService() const { return menuService_; }

  // Rebuilds the entries and reloads the table.
  void reloadContent() override;
  // Slides the table out of (hide) or into view: 0.1 s when fast, else 0.2 s.
  virtual void hideTable(bool hide, bool fast);
  // The table's frame hidden (x -252) or shown (x 30).
  ui::Rect tableViewFrameForAnimation(bool hidden);
  // The height of the main screen's application frame.
  double calculatedHeight() const;

  void loadView() override;
  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void viewDidAppear(bool animated) override;

  int numberOfRows(ui::TableView&, int section) override;
  ui::TableViewCellPtr cellForRow(ui::TableView&, ui::IndexPath indexPath) override;
  std::optional<double> heightForRow(ui::TableView&, ui::IndexPath) override { return 49; }
  std::optional<double> heightForHeader(ui::TableView&, int) override { return 32; }
  void didSelectRow(ui::TableView& table, ui::IndexPath indexPath) override;

 protected:
  // A new screen of the entry's class, or null when no class bears its name.
  ui::ViewControllerPtr makeScreen(ui::IndexPath indexPath) const;
  virtual ui::TableViewCellPtr configuredCell(ui::TableView& table, ui::IndexPath indexPath);

  std::shared_ptr<ui::TableView> tableView_;
  std::vector<KVTMenuItem> menuEntries_;
  std::shared_ptr<KVTMenuService> menuService_;
};

// Tags of the menu cell's subviews.
inline constexpr int kMenuCellIconTag = 1;
inline constexpr int kMenuCellLabelTag = 2;
inline constexpr int kMenuCellTopSeparatorTag = 3;
