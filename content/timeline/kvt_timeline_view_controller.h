#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "content/model/kvt_timeline_entities.h"
#include "content/sharing/kvt_content_sharing.h"
#include "content/timeline/cells/kvt_timeline_cells.h"
#include "content/timeline/kvt_timeline_service.h"
#include "content/widgets/pull_refresh_control.h"
#include "platform/ui/table_view.h"
#include "shell/screens/kvt_base_content_view_controller.h"
#include "shell/screens/screen_protocols.h"

// User default: the identifier of the item at the top of the screen when
// the user last scrolled or opened one.
inline constexpr const char* kTimelineLastIdentKey = "timelineLastIdent";
// Tag of the view shown when nothing could be loaded.
inline constexpr int kTimelineErrorViewTag = 1000;
inline constexpr const char* kTimelineViewControllerClassName = "KVTTimelineViewController";
inline constexpr const char* kTimelineViewControllerIPadClassName =
    "KVTTimelineViewControlleriPad";

// The home screen before the shows: one table of every timeline item,
// newest first. It shows the stored items at once, refreshes each time it
// comes on screen and on a pull, pages back near the end, keeps the item
// last read in view across refreshes and launches, opens items on a tap and
// shares them. Service results are applied on the main loop in its default
// mode, so the table never changes under a dragging finger. Main thread.
class KVTTimelineViewController : public KVTBaseContentViewController,
                                  public KVTReloadableViewController,
                                  public KVTPushNotificationEnabledViewController,
                                  public ui::TableViewDataSource,
                                  public ui::TableViewDelegate,
                                  public KVTTimelineServiceDelegate,
                                  public KVTShareResultsDelegate {
 public:
  KVTTimelineViewController() = default;

  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void viewDidAppear(bool animated) override;
  void viewWillDisappear(bool animated) override;
  bool isKindOfClass(std::string_view name) const override;
  // Portrait only.
  bool shouldAutorotate() override { return false; }
  unsigned supportedInterfaceOrientations() override {
    return ui::kInterfaceOrientationMaskPortrait;
  }
  bool shouldAutorotateToInterfaceOrientation(ui::InterfaceOrientation o) override {
    return o == ui::InterfaceOrientation::Portrait;
  }

  // KVTReloadableViewController: refresh, keeping the remembered position.
  void reloadContent() override;
  // Refresh and forget the position (the pull-to-refresh action).
  void reloadContentFromTop();
  void reloadContentWithIdent(const std::string& ident);
  void displayNotification(const std::string& text) override;

  // Service results.
  void successfullyLoadedCachedContent(const KVTTimelineItems& items) override;
  void successfullyLoadedContent(const KVTTimelineItems& all,
                                 const KVTTimelineItems& fresh) override;
  void successfullyLoadedOlderContent(const KVTTimelineItems& all,
                                      const KVTTimelineItems& fresh) override;
  void failedLoadingContent(const std::string& message) override;

  // Sharing results (any thread).
  void shareSucceeded(KVTShareTarget target) override;
  void shareFailed(KVTShareTarget target, const std::string& message) override;
  void failedPostingNoAccount() override;

  // Table.
  int numberOfRows(ui::TableView&, int section) override;
  ui::TableViewCellPtr cellForRow(ui::TableView&, ui::IndexPath indexPath) override;
  std::optional<double> heightForRow(ui::TableView&, ui::IndexPath indexPath) override;
  std::optional<double> heightForHeader(ui::TableView&, int) override { return 0.0; }
  void willDisplayCell(ui::TableView&, ui::TableViewCell& cell, ui::IndexPath indexPath) override;
  void scrollViewDidScroll(ui::ScrollView& scrollView) override;
  void scrollViewWillBeginDragging(ui::ScrollView& scrollView) override;
  void scrollViewDidEndDecelerating(ui::ScrollView& scrollView) override;

  // Taps and buttons.
  void handleTap(ui::View& tapped);
  void buttonPressed(KVTItemButton& sender);

  const std::shared_ptr<ui::TableView>& tableView() const { return tableView_; }
  const KVTTimelineItems& timelineEntries() const { return timelineEntries_; }
  const std::shared_ptr<KVTTimelineService>& timelineService() const { return timelineService_; }
  const std::shared_ptr<PullRefreshControl>& refreshControl() const { return refreshControl_; }
  const std::vector<double>& heightsForCells() const { return heightsForCells_; }
  const std::vector<std::string>& identForCells() const { return identForCells_; }
  const std::optional<std::string>& lastVisibleIdent() const { return lastVisibleIdent_; }
  const std::shared_ptr<KVTContentSharing>& sharing() const { return sharing_; }

  // Fewer than 16 rows from `row` to the end.
  bool reachingEnd(int row) const;
  void restorePosition(bool animated);
  void storeScrollPosition();
  static void storeScrollPositionWithIdent(const std::string& ident);

 protected:
  // Opens a news item or gallery: pushed on the phone.
  virtual void navigateToVC(const std::shared_ptr<ui::ViewController>& screen,
                            const store::ManagedObjectPtr& item);
  void openMedia(const std::shared_ptr<KVTMedia>& media);
  std::shared_ptr<KVTTimelineViewController> self();

 private:
  void doReloadWithCachedContent(const KVTTimelineItems& items);
  void doLoadContent(const KVTTimelineItems& all, const KVTTimelineItems& fresh);
  void doLoadOlderContent(const KVTTimelineItems& all, const KVTTimelineItems& fresh);
  void showErrorView(const std::string& message);
  void unHighlightCell(int row);
  bool checkIfCellNeedsInvalidation(const ui::TableViewCellPtr& cell, int row) const;
  std::shared_ptr<KVTTimelineCell> createTmpCellToMeasureHeightAndStoreIdent(
      const store::ManagedObjectPtr& item, bool firstItem);
  store::ManagedObjectPtr refetched(const store::ManagedObjectPtr& item) const;
  void sendEvent(const std::string& action, const std::string& label, const base::Value& value);

  std::shared_ptr<ui::TableView> tableView_;
  KVTTimelineItems timelineEntries_;
  std::shared_ptr<KVTTimelineService> timelineService_;
  std::shared_ptr<PullRefreshControl> refreshControl_;
  std::vector<double> heightsForCells_;
  std::vector<std::string> identForCells_;
  std::shared_ptr<KVTContentSharing> sharing_;
  std::optional<std::string> lastVisibleIdent_;
  // The list's length when the screen last asked for older items.
  std::optional<std::size_t> askedMoreAt_;
};

// The tablet's timeline: the table narrowed into a column and news shown
// beside it.
class KVTTimelineViewControlleriPad : public KVTTimelineViewController {
 public:
  void viewDidLoad() override;
  bool isKindOfClass(std::string_view name) const override;
  void failedPostingNoAccount() override;
  const std::shared_ptr<ui::View>& detailsView() const { return detailsView_; }

 protected:
  void navigateToVC(const std::shared_ptr<ui::ViewController>& screen,
                    const store::ManagedObjectPtr& item) override;

 private:
  std::shared_ptr<ui::View> detailsView_;
};

// Registers both screens with the class registry.
void KVTRegisterTimelineScreens();
