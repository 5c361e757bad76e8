/*
 * Runs the timeline screen: a table of news, galleries, videos, quotes and tweets supplied by a
 * KVTTimelineService, with pull-to-refresh at the top and an automatic page back near the bottom.
 * The service reports through the delegate methods, which queue their work on the main run loop
 * before touching timelineEntries_ or the table. reloadContent attaches the service's delegate and
 * viewWillDisappear detaches it. heightForRow fills heightsForCells_ and identForCells_ row by
 * row; those arrays decide cell reuse and, through an identifier kept in user defaults, where the
 * list scrolls back to. Taps lead to screens registered in KVTTimelineItemDestinations, and share
 * buttons lead to the sharing object. The iPad subclass shows news in a side panel and galleries
 * in a form sheet.
 */
#include "content/timeline/kvt_timeline_view_controller.h"

#include <algorithm>
#include <cmath>

#include "content/content_support.h"
#include "content/timeline/cells/kvt_timeline_images.h"
#include "content/timeline/kvt_timeline_destinations.h"
#include "content/timeline/kvt_timeline_errors.h"
#include "foundation/imagecache/image_view_web_cache.h"
#include "foundation/imagecache/web_image_manager.h"
#include "foundation/persistence/managed_object_context_store_stack.h"
#include "foundation/util/date_relative_time.h"
#include "foundation/widgets/progress_overlay.h"
#include "platform/base/bundle.h"
#include "platform/base/format.h"
#include "platform/base/thread.h"
#include "platform/base/user_defaults.h"
#include "platform/gfx/image.h"
#include "platform/runloop/dispatch_queue.h"
#include "platform/runloop/run_loop.h"
#include "platform/ui/application.h"
#include "platform/ui/class_registry.h"
#include "platform/ui/device.h"
#include "platform/ui/image_view.h"
#include "platform/ui/navigation_controller.h"
#include "shell/kit/analytics.h"
#include "shell/kit/fonts.h"
#include "shell/kit/load_error_view.h"
#include "shell/kit/main_thread.h"
#include "shell/kit/text.h"
#include "shell/localization/string_localization.h"
#include "shell/menu/kvt_navigation_controller.h"
#include "shell/screens/kvt_notification_view.h"

namespace {

// Used by reachingEnd. With 100 entries, row 85 leaves 15 rows, fewer than 16, so it counts as the
// end; row 84 leaves 16 and does not.
constexpr int kRowsBeforeEnd = 16;
// willDisplayCell attaches the refresh control only when a row with index 0 to 4 is displayed.
constexpr int kRowsWithRefreshControl = 5;
// After a refresh, the scroll back is animated only while the table's vertical offset is at most
// 480.
constexpr double kAnimatedRestoreLimit = 480;
// The microblog's web host, from the bundle (the status pages open there).
constexpr const char* kMicroblogWebHostInfoKey = "KVTMicroblogWebHost";
// Used when the bundle has no such key, or its value is not a non-empty string.
constexpr const char* kMicroblogDefaultWebHost = "https://microblog.example";

// Fills the localized footer format with two arguments: the relative time ("" when there is no
// date) and the author or name ("" when there is none).
std::string footerText(std::optional<base::Date> date, const std::optional<std::string>& who) {
  const std::array<base::Value, 2> args = {base::Value(date ? timeAgo(*date) : std::string()),
                                           base::Value(who.value_or(""))};
  return base::formatArgs(screen_kit::localizedText("timeline_footer_formatted_text"), args);
}

std::string webHost() {
  const base::Value& host =
      base::Bundle::mainBundle()->objectForInfoDictionaryKey(kMicroblogWebHostInfoKey);
  if (host.isString() && !host.string().empty()) return host.string();
  return kMicroblogDefaultWebHost;
}

base::Value identValue(const std::optional<std::string>& ident) {
  // The identifier read as a 64-bit integer, as the analytics value.
  if (!ident) return base::Value(std::int64_t{0});
  char* end = nullptr;
  // strtoll stops at the first non-digit, so "123abc" gives 123 and a non-numeric string gives 0.
  // An out-of-range value saturates to the 64-bit limit.
  return base::Value(static_cast<std::int64_t>(std::strtoll(ident->c_str(), &end, 10)));
}

}  // namespace

// Casts sharedController() to this class, giving null if it is of another type. Every weak capture
// in this file is taken from this pointer.
std::shared_ptr<KVTTimelineViewController> KVTTimelineViewController::self() {
  return std::dynamic_pointer_cast<KVTTimelineViewController>(sharedController());
}

// The name check is chained up to the base class, so a class-name lookup matches this class and
// its ancestors.
bool KVTTimelineViewController::isKindOfClass(std::string_view name) const {
  return name == kTimelineViewControllerClassName ||
         KVTBaseContentViewController::isKindOfClass(name);
}

void KVTTimelineViewController::viewDidLoad() {
  KVTBaseContentViewController::viewDidLoad();
  setMenuButton();
  auto me = self();
  // The service and the sharing object exist only after this runs. reloadContent therefore forces
  // the view to load first.
  timelineService_ = KVTTimelineService::create();
  sharing_ = KVTMakeContentSharing(me);
  timelineEntries_.clear();
  setTitle(screen_kit::localizedText("menu_timline_title"));

  const ui::Rect app = ui::Screen::mainScreen().applicationFrame();
  // The table is 318 points wide and as tall as the application frame less 44.
  tableView_ = std::make_shared<ui::TableView>(ui::Rect(0, 0, 318, app.size.height - 44));
  tableView_->setBackgroundColor(ui::Color::clearColor());
  tableView_->setSeparatorStyle(ui::TableViewCellSeparatorStyle::None);
  tableView_->setDataSource(me);
  tableView_->setTableDelegate(me);
  tableView_->setDelegate(me);

  refreshControl_ = std::make_shared<PullRefreshControl>();
  std::weak_ptr<KVTTimelineViewController> weak = me;
  // The target holds the controller weakly. A pull calls reloadContentFromTop, which clears the
  // restore target, so nothing scrolls back after a pull.
  refreshControl_->addTarget(
      this,
      [weak](ui::Control&, const ui::Event*) {
        if (auto s = weak.lock()) s->reloadContentFromTop();
      },
      ui::kControlEventValueChanged);
  tableView_->addSubview(refreshControl_);
  view()->addSubview(tableView_);
  KVTSendView("timeline");
}

void KVTTimelineViewController::viewWillAppear(bool animated) {
  KVTBaseContentViewController::viewWillAppear(animated);
  // The menu button finds its container when made; the view may have
  // loaded before the screen joined the container.
  setMenuButton();
  // The overlay appears only on an empty list. Every result callback dismisses it.
  if (timelineEntries_.empty()) ProgressOverlay::showWithMaskType(ProgressOverlay::kMaskTypeBlack);
}

void KVTTimelineViewController::viewDidAppear(bool animated) {
  KVTBaseContentViewController::viewDidAppear(animated);
  // Each appearance reloads, and this also reattaches the delegate that viewWillDisappear cleared.
  reloadContent();
}

void KVTTimelineViewController::viewWillDisappear(bool animated) {
  KVTBaseContentViewController::viewWillDisappear(animated);
  // Results arriving while another screen is on top are dropped.
  if (timelineService_) timelineService_->setDelegate({});
}

void KVTTimelineViewController::reloadContent() {
  // Calling view() loads the view, which runs viewDidLoad and creates the service that the next
  // line needs.
  if (!timelineService_) view();
  timelineService_->setDelegate(self());
  const std::string ident =
      base::UserDefaults::standardUserDefaults()->stringForKey(kTimelineLastIdentKey);
  // A stored identifier is kept as the restore target; without one, the list loads from the top
  // and the reload is logged as an analytics event.
  if (!ident.empty())
    reloadContentWithIdent(ident);
  else
    reloadContentFromTop();
}

void KVTTimelineViewController::reloadContentFromTop() {
  // The analytics value is the number of entries shown before the reload.
  sendEvent("reload", "timeline_reload",
            base::Value(static_cast<std::int64_t>(timelineEntries_.size())));
  lastVisibleIdent_.reset();
  timelineService_->reloadContent();
}

void KVTTimelineViewController::reloadContentWithIdent(const std::string& ident) {
  // Set before the reload so that the cached result can scroll back to this item.
  lastVisibleIdent_ = ident;
  timelineService_->reloadContent();
}

void KVTTimelineViewController::displayNotification(const std::string& text) {
  displayPushNotification(text);
}

// The overlay goes at once. The table update waits for a later main run-loop pass, queued for the
// default mode only.
void KVTTimelineViewController::successfullyLoadedCachedContent(const KVTTimelineItems& items) {
  ProgressOverlay::dismiss();
  std::weak_ptr<KVTTimelineViewController> weak = self();
  rl::RunLoop::main().performAfter(
      0, [weak, items] {
        if (auto s = weak.lock()) s->doReloadWithCachedContent(items);
      },
      {rl::kDefaultMode});
}

void KVTTimelineViewController::doReloadWithCachedContent(const KVTTimelineItems& items) {
  // Read before the assignment below, so the restore is animated only if the table already had
  // rows.
  const bool hadEntries = !timelineEntries_.empty();
  timelineEntries_ = items;
  // While a pull is refreshing, the entries are replaced but the table is left alone until the
  // refresh result arrives.
  if (refreshControl_->isRefreshing()) return;
  tableView_->reloadData();
  restorePosition(hadEntries);
}

void KVTTimelineViewController::successfullyLoadedContent(const KVTTimelineItems& all,
                                                          const KVTTimelineItems& fresh) {
  ProgressOverlay::dismiss();
  std::weak_ptr<KVTTimelineViewController> weak = self();
  rl::RunLoop::main().perform(
      [weak, all, fresh] {
        if (auto s = weak.lock()) s->doLoadContent(all, fresh);
      },
      {rl::kDefaultMode});
}

void KVTTimelineViewController::doLoadContent(const KVTTimelineItems& all,
                                              const KVTTimelineItems& fresh) {
  // The table reloads when it was empty or something is new. An unchanged refresh keeps the
  // current cells.
  const bool reload = timelineEntries_.empty() || !fresh.empty();
  timelineEntries_ = all;
  // Clearing this lets the next near-end display ask for a page back, even at the same list
  // length.
  askedMoreAt_.reset();
  refreshControl_->endRefreshing();
  if (reload) tableView_->reloadData();
  // The restore happens only when some, but not all, items are new. Of 40 items, 5 new means
  // restore; 40 new, as on a first load, means none.
  if (!fresh.empty() && fresh.size() != all.size())
    restorePosition(tableView_->contentOffset().y <= kAnimatedRestoreLimit);
  tableView_->flashScrollIndicators();
}

void KVTTimelineViewController::successfullyLoadedOlderContent(const KVTTimelineItems& all,
                                                               const KVTTimelineItems& fresh) {
  ProgressOverlay::dismiss();
  std::weak_ptr<KVTTimelineViewController> weak = self();
  rl::RunLoop::main().perform(
      [weak, all, fresh] {
        if (auto s = weak.lock()) s->doLoadOlderContent(all, fresh);
      },
      {rl::kDefaultMode});
}

void KVTTimelineViewController::doLoadOlderContent(const KVTTimelineItems& all,
                                                   const KVTTimelineItems& fresh) {
  // The entries are replaced even when the page brought nothing. Only a non-empty page reloads the
  // table.
  timelineEntries_ = all;
  // A pull made while the page back was under way joined it (the service
  // starts no second load): this result answers the pull too.
  if (refreshControl_->isRefreshing()) refreshControl_->endRefreshing();
  if (fresh.empty()) return;
  tableView_->reloadData();
  restorePosition(true);
}

// With rows on screen, a failure shows a banner for 2.5 seconds. With none, it shows the error
// view and logs an event, both only once, because the tag lookup finds an existing error view.
// Every path ends the refresh and reloads the table.
void KVTTimelineViewController::failedLoadingContent(const std::string& message) {
  std::weak_ptr<KVTTimelineViewController> weak = self();
  screen_kit::runOnMain([weak, message] {
    auto s = weak.lock();
    if (!s) return;
    ProgressOverlay::dismiss();
    if (!s->timelineEntries_.empty()) {
      s->setupNotificationView();
      s->notificationView()->showAndHideAfter(
          2.5, true, "ic_alert.png", screen_kit::localizedText("timeline_loading_error_title"),
          message);
    } else if (!s->view()->viewWithTag(kTimelineErrorViewTag)) {
      s->showErrorView(message);
      s->sendEvent("reload", "timeline_reload_first_time_failed", base::Value(std::int64_t{0}));
    }
    s->refreshControl_->endRefreshing();
    s->tableView_->reloadData();
    s->tableView_->flashScrollIndicators();
  });
}

// The error view covers the application frame's width and its height less 44. Its retry action
// calls reloadContent through a weak pointer.
void KVTTimelineViewController::showErrorView(const std::string& message) {
  const ui::Rect app = ui::Screen::mainScreen().applicationFrame();
  const double w = app.size.width;
  const double h = app.size.height;
  std::weak_ptr<KVTTimelineViewController> weak = self();
  screen_kit::LoadErrorLayout layout{w,
                                     (h - 44) / 2,
                                     32.5,
                                     message,
                                     [weak] {
                                       if (auto s = weak.lock()) s->reloadContent();
                                     },
                                     this};
  view()->addSubview(
      screen_kit::makeLoadErrorView({0, 0, w, h - 44}, kTimelineErrorViewTag, layout));
}

// Has a side effect: once there is any row, the error view is removed as soon as the table asks
// for the row count.
int KVTTimelineViewController::numberOfRows(ui::TableView&, int) {
  const int rows = static_cast<int>(timelineEntries_.size());
  if (rows > 0) {
    if (auto errorView = view()->viewWithTag(kTimelineErrorViewTag))
      errorView->removeFromSuperview();
  }
  return rows;
}

// Rereads the object from the default context by its objectID so that cells show the stored state.
// It falls back to the given object when there is no context or no such object, and a null item
// gives null.
store::ManagedObjectPtr KVTTimelineViewController::refetched(
    const store::ManagedObjectPtr& item) const {
  if (!item) return nullptr;
  auto context = ST_defaultContext();
  if (!context) return item;
  auto object = context->existingObjectWithID(item->objectID());
  return object ? object : item;
}

// Makes a throwaway cell with no reuse identifier, only to measure its height. An item of an
// unknown type gives null.
std::shared_ptr<KVTTimelineCell> KVTTimelineViewController::createTmpCellToMeasureHeightAndStoreIdent(
    const store::ManagedObjectPtr& item, bool firstItem) {
  std::shared_ptr<KVTTimelineCell> cell;
  if (auto news = std::dynamic_pointer_cast<KVTNews>(item))
    cell = std::make_shared<KVTTimelineHeartbeatItemCell>("", news->title().value_or(""), firstItem);
  else if (auto gallery = std::dynamic_pointer_cast<KVTGallery>(item))
    cell = std::make_shared<KVTTimelineHeartbeatItemCell>("", gallery->title().value_or(""),
                                                          firstItem);
  else if (auto media = std::dynamic_pointer_cast<KVTMedia>(item))
    cell = std::make_shared<KVTTimelineHeartbeatItemCell>("", media->title().value_or(""),
                                                          firstItem);
  else if (auto quote = std::dynamic_pointer_cast<KVTQuote>(item))
    cell = std::make_shared<KVTTimelineHeartbeatQuoteCell>("", quote->quoteText().value_or(""),
                                                           firstItem);
  else if (auto tweet = std::dynamic_pointer_cast<KVTTweet>(item))
    cell = std::make_shared<KVTTimelineTweetCell>("", tweet->strippedText(), firstItem);
  return cell;
}

// Row 0 clears both arrays, which relies on row 0 being asked first on each full reload. The
// arrays grow to row + 1. If row 3 is asked right after a clear, rows 0 to 2 hold 0 and "" until
// they are measured. An unknown type keeps 0 and "", and an out-of-range row gives 0.
std::optional<double> KVTTimelineViewController::heightForRow(ui::TableView&,
                                                              ui::IndexPath indexPath) {
  const int row = indexPath.row;
  if (row == 0) {
    heightsForCells_.clear();
    identForCells_.clear();
  }
  if (row < 0 || row >= static_cast<int>(timelineEntries_.size())) return 0.0;
  auto item = refetched(timelineEntries_[row]);
  auto cell = createTmpCellToMeasureHeightAndStoreIdent(item, row == 0);
  const auto size = static_cast<std::size_t>(row) + 1;
  if (heightsForCells_.size() < size) heightsForCells_.resize(size, 0);
  if (identForCells_.size() < size) identForCells_.resize(size);
  if (!cell) return 0.0;
  identForCells_[row] = KVTTimelineIdent(item).value_or("");
  heightsForCells_[row] = cell->height();
  return cell->height();
}

// Returning true discards the dequeued cell. A non-timeline cell is always discarded, and a null
// cell never is. Row 0 and any cell made as a first item are always rebuilt. An unmeasured row, or
// a height that differs from the measured one, is also rebuilt.
bool KVTTimelineViewController::checkIfCellNeedsInvalidation(const ui::TableViewCellPtr& cell,
                                                             int row) const {
  auto timelineCell = std::dynamic_pointer_cast<KVTTimelineCell>(cell);
  if (!timelineCell) return cell != nullptr;
  if (row == 0 || timelineCell->firstItemCell()) return true;
  if (row >= static_cast<int>(heightsForCells_.size())) return true;
  return timelineCell->height() != heightsForCells_[row];
}

ui::TableViewCellPtr KVTTimelineViewController::cellForRow(ui::TableView& table,
                                                           ui::IndexPath indexPath) {
  const int row = indexPath.row;
  // at() throws for a row past the entries, unlike the range checks elsewhere in this file.
  auto item = refetched(timelineEntries_.at(row));
  std::weak_ptr<KVTTimelineViewController> weak = self();
  KVTTapHandler tap = [weak](ui::View& tapped) {
    if (auto s = weak.lock()) s->handleTap(tapped);
  };
  KVTShareAction share = [weak](KVTItemButton& sender) {
    if (auto s = weak.lock()) s->buttonPressed(sender);
  };
  // Yields null when the cell must be rebuilt, so the branches below make a new cell whose
  // first-item flag is row == 0.
  auto dequeue = [&](const char* identifier) {
    auto cell = table.dequeueReusableCell(identifier);
    return checkIfCellNeedsInvalidation(cell, row) ? nullptr : cell;
  };

  if (auto quote = std::dynamic_pointer_cast<KVTQuote>(item)) {
    auto cell = std::dynamic_pointer_cast<KVTTimelineHeartbeatQuoteCell>(
        dequeue(kTimelineQuoteCellIdentifier));
    if (cell)
      cell->setQuoteText(quote->quoteText().value_or(""));
    else
      cell = std::make_shared<KVTTimelineHeartbeatQuoteCell>(
          kTimelineQuoteCellIdentifier, quote->quoteText().value_or(""), row == 0);
    cell->setupTapHandling(tap);
    return cell;
  }
  if (auto tweet = std::dynamic_pointer_cast<KVTTweet>(item)) {
    auto cell =
        std::dynamic_pointer_cast<KVTTimelineTweetCell>(dequeue(kTimelineTweetCellIdentifier));
    if (cell)
      cell->setTweetText(tweet->strippedText());
    else
      cell = std::make_shared<KVTTimelineTweetCell>(kTimelineTweetCellIdentifier,
                                                    tweet->strippedText(), row == 0);
    cell->setupTapHandling(tap);
    // The tweet button's action receives the tweet; buttonPressed then retweets it.
    cell->addTargetToTweetButton(this, share, tweet);
    cell->setFooterText(footerText(tweet->dateForComparison(), tweet->name()));
    return cell;
  }

  std::string title, teaser, thumbnail, author;
  std::optional<base::Date> date;
  bool video = false;
  if (auto news = std::dynamic_pointer_cast<KVTNews>(item)) {
    title = news->title().value_or("");
    teaser = news->strippedPreface();
    thumbnail = news->imageUrl().value_or("");
    date = news->date();
    author = news->author().value_or("");
  } else if (auto gallery = std::dynamic_pointer_cast<KVTGallery>(item)) {
    title = gallery->title().value_or("");
    teaser = gallery->strippedBody();
    thumbnail = gallery->thumbnailUrl().value_or("");
    date = gallery->publishDate();
    author = gallery->author().value_or("");
  } else if (auto media = std::dynamic_pointer_cast<KVTMedia>(item)) {
    title = media->title().value_or("");
    teaser = media->strippedBody();
    thumbnail = media->thumbnailUrl().value_or("");
    date = media->publishDate();
    author = media->author().value_or("");
    video = true;
  } else {
    // An item of an unknown type gets a plain empty cell.
    return std::make_shared<ui::TableViewCell>();
  }
  auto cell = std::dynamic_pointer_cast<KVTTimelineHeartbeatItemCell>(
      dequeue(kTimelineItemCellIdentifier));
  if (cell)
    cell->setTitleText(title);
  else
    cell = std::make_shared<KVTTimelineHeartbeatItemCell>(kTimelineItemCellIdentifier, title,
                                                          row == 0);
  cell->setupTapHandling(tap);
  cell->setTeaserText(teaser);
  cell->setFooterText(footerText(date, author));
  cell->addTargetToShareButtons(this, share, item);
  std::weak_ptr<KVTTimelineHeartbeatItemCell> weakCell = cell;
  // The thumbnail loads asynchronously, and the handler holds the cell weakly. A video gets a play
  // overlay tagged 99 and any other item loses one. The image fades in over 0.75 seconds only when
  // it did not come from the cache.
  setImageWithURL(
      cell->thumbnail(), thumbnail, KVTTimelineImageNamed("timeline_placeholder.png"),
      WebImageRetryFailed | WebImageLowPriority,
      [weakCell, video](std::shared_ptr<gfx::Image>, std::optional<base::Error> error,
                        WebImageCacheType cacheType) {
        auto c = weakCell.lock();
        if (!c || error) return;
        auto thumb = c->thumbnail();
        if (!video) {
          // viewWithTag can match the thumbnail itself; only a different view is removed.
          if (auto play = thumb->viewWithTag(99); play && play != thumb) play->removeFromSuperview();
        } else if (auto existing = thumb->viewWithTag(99); !existing || existing == thumb) {
          auto play = std::make_shared<ui::ImageView>(KVTTimelineImageNamed("play.png"));
          play->setTag(99);
          play->sizeToFit();
          play->setCenter({130, 72.5});
          thumb->addSubview(play);
        }
        if (cacheType == WebImageCacheTypeNone) {
          thumb->setAlpha(0);
          ui::View::animate(0.75, [thumb] { thumb->setAlpha(1); });
        }
      });
  // A reused cell that last showed a video loses its overlay here, before the image arrives or if
  // loading fails.
  if (!video) {
    if (auto play = cell->thumbnail()->viewWithTag(99); play && play != cell->thumbnail())
      play->removeFromSuperview();
  }
  return cell;
}

bool KVTTimelineViewController::reachingEnd(int row) const {
  return static_cast<int>(timelineEntries_.size()) - row < kRowsBeforeEnd;
}

void KVTTimelineViewController::willDisplayCell(ui::TableView&, ui::TableViewCell&,
                                                ui::IndexPath indexPath) {
  // The control exists only while the top of the list is in view.
  refreshControl_->removeFromSuperview();
  if (indexPath.row < kRowsWithRefreshControl) tableView_->addSubview(refreshControl_);
  if (!reachingEnd(indexPath.row)) return;
  // One page back per length of the list: a failed or empty page would
  // otherwise ask again at every reload it causes.
  if (askedMoreAt_ == timelineEntries_.size()) return;
  // With 60 entries, the first near-end display asks for more. Later near-end displays are skipped
  // until the length changes or doLoadContent clears this value.
  askedMoreAt_ = timelineEntries_.size();
  sendEvent("reload", "timeline_reload_bottom",
            base::Value(static_cast<std::int64_t>(timelineEntries_.size())));
  std::weak_ptr<KVTTimelineService> service = timelineService_;
  // The page back runs on a later main run-loop pass, outside this table callback. It holds the
  // service weakly.
  rl::RunLoop::main().performAfter(
      0, [service] {
        if (auto s = service.lock()) s->reloadMoreContent();
      },
      {rl::kDefaultMode});
}

// Scrolls are forwarded only while the control is attached to this scroll view.
void KVTTimelineViewController::scrollViewDidScroll(ui::ScrollView& scrollView) {
  if (refreshControl_ && refreshControl_->superview() == &scrollView)
    refreshControl_->scrollViewDidScroll(scrollView);
}

void KVTTimelineViewController::scrollViewWillBeginDragging(ui::ScrollView&) {
  // The position is saved when a drag starts and again when deceleration ends.
  storeScrollPosition();
}

void KVTTimelineViewController::scrollViewDidEndDecelerating(ui::ScrollView&) {
  storeScrollPosition();
}

// Takes the identifier of the topmost visible row. Rows not yet measured, out of range or of
// unknown type have none and are skipped. The value goes under kTimelineLastIdentKey, which
// reloadContent reads.
void KVTTimelineViewController::storeScrollPosition() {
  auto visible = tableView_->indexPathsForVisibleRows();
  if (visible.empty()) return;
  const int row = visible.front().row;
  if (row < 0 || row >= static_cast<int>(identForCells_.size())) return;
  if (identForCells_[row].empty()) return;
  lastVisibleIdent_ = identForCells_[row];
  storeScrollPositionWithIdent(*lastVisibleIdent_);
}

void KVTTimelineViewController::storeScrollPositionWithIdent(const std::string& ident) {
  base::UserDefaults::standardUserDefaults()->setObject(kTimelineLastIdentKey, base::Value(ident));
}

// Scrolls to the first row whose measured identifier matches, centred. Nothing happens when the
// identifier is not measured or the row is within 16 rows of the end.
void KVTTimelineViewController::restorePosition(bool animated) {
  if (!lastVisibleIdent_) return;
  auto it = std::find(identForCells_.begin(), identForCells_.end(), *lastVisibleIdent_);
  if (it == identForCells_.end()) return;
  const int row = static_cast<int>(it - identForCells_.begin());
  if (reachingEnd(row)) return;
  tableView_->scrollToRow({0, row}, ui::TableViewScrollPosition::Middle, animated);
}

// The tapped view's parent or grandparent must be a timeline cell. The cell stays highlighted for
// 0.2 seconds, and only then does unHighlightCell navigate.
void KVTTimelineViewController::handleTap(ui::View& tapped) {
  ui::View* parent = tapped.superview();
  auto* cell = dynamic_cast<KVTTimelineCell*>(parent);
  if (!cell && parent) cell = dynamic_cast<KVTTimelineCell*>(parent->superview());
  if (!cell) return;
  auto indexPath = tableView_->indexPathForCell(*cell);
  if (!indexPath) return;
  cell->highlightCell(true);
  const int row = indexPath->row;
  std::weak_ptr<KVTTimelineViewController> weak = self();
  rl::RunLoop::main().performAfter(0.2, [weak, row] {
    if (auto s = weak.lock()) s->unHighlightCell(row);
  });
}

void KVTTimelineViewController::unHighlightCell(int row) {
  if (auto cell = std::dynamic_pointer_cast<KVTTimelineCell>(tableView_->cellForRow({0, row})))
    cell->highlightCell(false);
  // The row was captured at tap time. The list may have changed in the 0.2 seconds since, hence
  // this check.
  if (row < 0 || row >= static_cast<int>(timelineEntries_.size())) return;
  auto item = refetched(timelineEntries_[row]);
  auto& destinations = KVTTimelineItemDestinations();
  if (auto news = std::dynamic_pointer_cast<KVTNews>(item)) {
    // The item's identifier is stored so that coming back restores the list to it.
    storeScrollPositionWithIdent(news->ident().value_or(""));
    sendEvent("cellSelection", "timeline_news", identValue(news->ident()));
    // Goes through navigateToVC, which the iPad subclass overrides. An unregistered destination
    // gives null, and nothing happens.
    navigateToVC(destinations.newsScreen ? destinations.newsScreen(news) : nullptr, item);
  } else if (auto gallery = std::dynamic_pointer_cast<KVTGallery>(item)) {
    storeScrollPositionWithIdent(gallery->ident().value_or(""));
    sendEvent("cellSelection", "timeline_gallery", identValue(gallery->ident()));
    navigateToVC(destinations.galleryScreen ? destinations.galleryScreen(gallery, false) : nullptr,
                 item);
  } else if (auto media = std::dynamic_pointer_cast<KVTMedia>(item)) {
    storeScrollPositionWithIdent(media->ident().value_or(""));
    sendEvent("cellSelection", "timeline_media", identValue(media->ident()));
    openMedia(media);
  } else if (auto tweet = std::dynamic_pointer_cast<KVTTweet>(item)) {
    const std::string id = tweet->id_str().value_or("");
    storeScrollPositionWithIdent(id);
    // Only digits and an encoded name enter the address.
    if (!KVTIsDigits(id)) return;
    // The address is the web host, the encoded screen name, "/status/" and the id.
    ui::Application::sharedApplication()->openURL(
        webHost() + "/" + KVTPercentEncodeQueryValue(tweet->screen_name().value_or("")) +
        "/status/" + id);
  }
}

// Pushes onto the navigation stack. The item is ignored here; only the iPad override uses it.
void KVTTimelineViewController::navigateToVC(const std::shared_ptr<ui::ViewController>& screen,
                                             const store::ManagedObjectPtr&) {
  if (!screen) return;
  if (auto nav = navigationController()) nav->pushViewController(screen, true);
}

void KVTTimelineViewController::openMedia(const std::shared_ptr<KVTMedia>& media) {
  auto& destinations = KVTTimelineItemDestinations();
  // The video screen is presented modally on both devices. It gets the media's youtube value, or
  // "" when there is none.
  if (!destinations.videoScreen) return;
  if (auto screen = destinations.videoScreen(media->youtube().value_or("")))
    presentViewController(screen, true);
}

void KVTTimelineViewController::buttonPressed(KVTItemButton& sender) {
  auto item = refetched(sender.item());
  if (!item) return;
  // A tweet always retweets, whatever the button's tag.
  if (std::dynamic_pointer_cast<KVTTweet>(item)) {
    sharing_->retweet(item);
    return;
  }
  const int tag = sender.tag();
  // Any other tag is ignored. The sharing screen is presented from sharedController().
  if (tag != kTimelineTwitterButtonTag && tag != kTimelineFriendnetButtonTag) return;
  sharing_->share(
      tag == kTimelineTwitterButtonTag ? KVTShareTarget::Twitter : KVTShareTarget::Friendnet, item,
      sharedController());
}

void KVTTimelineViewController::shareSucceeded(KVTShareTarget target) {
  std::weak_ptr<KVTTimelineViewController> weak = self();
  // Sharing results may arrive on any thread, so they are shown from the main queue.
  rl::mainQueue()->async([weak, target] {
    auto s = weak.lock();
    if (!s) return;
    target == KVTShareTarget::Twitter ? s->showTwitterSuccess() : s->showFriendnetSuccess();
  });
}

void KVTTimelineViewController::shareFailed(KVTShareTarget target, const std::string& message) {
  std::weak_ptr<KVTTimelineViewController> weak = self();
  rl::mainQueue()->async([weak, target, message] {
    auto s = weak.lock();
    if (!s) return;
    target == KVTShareTarget::Twitter ? s->showTwitterError(message)
                                      : s->showFriendnetError(message);
  });
}

void KVTTimelineViewController::failedPostingNoAccount() {
  std::weak_ptr<KVTTimelineViewController> weak = self();
  screen_kit::runOnMain([weak] {
    auto s = weak.lock();
    if (!s) return;
    // The settings screen is built by its registered class name. If that class is not registered,
    // nothing happens.
    auto settings = ui::ClassRegistry::makeAs<ui::ViewController>("KVTTwitterSettingsViewController");
    if (!settings) return;
    if (auto nav = s->navigationController()) nav->pushViewController(settings, true);
  });
}

void KVTTimelineViewController::sendEvent(const std::string& action, const std::string& label,
                                          const base::Value& value) {
  // Every event of this screen goes under the "uiAction" category.
  KVTSendEvent("uiAction", action, label, value);
}

bool KVTTimelineViewControlleriPad::isKindOfClass(std::string_view name) const {
  return name == kTimelineViewControllerIPadClassName ||
         KVTTimelineViewController::isKindOfClass(name);
}

void KVTTimelineViewControlleriPad::viewDidLoad() {
  KVTTimelineViewController::viewDidLoad();
  ui::Rect frame = tableView()->frame();
  // The table moves to x 22 and becomes 320 points wide; its height is kept.
  tableView()->setFrame(ui::Rect(22, 0, 320, frame.size.height));
}

// The screen argument is ignored. News replaces the side detail view, and a gallery opens in a
// form sheet. Other items do nothing here.
void KVTTimelineViewControlleriPad::navigateToVC(const std::shared_ptr<ui::ViewController>&,
                                                 const store::ManagedObjectPtr& item) {
  auto& destinations = KVTTimelineItemDestinations();
  if (auto news = std::dynamic_pointer_cast<KVTNews>(item)) {
    if (detailsView_) detailsView_->removeFromSuperview();
    detailsView_.reset();
    const ui::Rect app = ui::Screen::mainScreen().applicationFrame();
    // Without a registered detail-view factory, the old detail view is removed and none replaces
    // it.
    if (destinations.newsDetailViewiPad)
      detailsView_ = destinations.newsDetailViewiPad(
          ui::Rect(app.size.width - 350, 20, 320, app.size.height), news, sharedController());
  } else if (auto gallery = std::dynamic_pointer_cast<KVTGallery>(item)) {
    auto screen = destinations.galleryScreen ? destinations.galleryScreen(gallery, true) : nullptr;
    if (screen) {
      auto nav = KVTNavigationController::initWithRootViewController(screen);
      nav->setModalPresentationStyle(ui::ModalPresentationStyle::FormSheet);
      presentViewController(nav, true);
    }
  }
  if (!detailsView_) return;
  // The detail view is added again on each news tap, on top of the table.
  view()->addSubview(detailsView_);
  // Below the banner when there is one.
  if (auto banner = notificationView(); banner && banner->superview() == view().get())
    view()->bringSubviewToFront(banner.get());
}

// On iPad, the settings screen opens in a form sheet. It is flagged as displayed from another
// screen rather than pushed.
void KVTTimelineViewControlleriPad::failedPostingNoAccount() {
  std::weak_ptr<KVTTimelineViewController> weak = self();
  screen_kit::runOnMain([weak] {
    auto s = weak.lock();
    if (!s) return;
    auto settings =
        ui::ClassRegistry::makeAs<KVTBaseContentViewController>("KVTTwitterSettingsViewControlleriPad");
    if (!settings) return;
    settings->setDisplayedFromVC(true);
    auto nav = KVTNavigationController::initWithRootViewController(settings);
    nav->setModalPresentationStyle(ui::ModalPresentationStyle::FormSheet);
    s->presentViewController(nav, true);
  });
}

KVTTimelineDestinations& KVTTimelineItemDestinations() {
  // Allocated once and never deleted. Its entries are filled elsewhere, and an unset entry makes
  // the matching tap do nothing.
  static auto* destinations = new KVTTimelineDestinations;
  return *destinations;
}

void KVTRegisterTimelineScreens() {
  // Both classes are registered under their names so that ClassRegistry::makeAs can build them.
  ui::ClassRegistry::registerClass<KVTTimelineViewController>(kTimelineViewControllerClassName);
  ui::ClassRegistry::registerClass<KVTTimelineViewControlleriPad>(
      kTimelineViewControllerIPadClassName);
}
