/*
 * Runs the music shop screen: the shop service loads songs, the list is kept under a mutex, and
 * the table shows a description at row 0 and song n-1 at row n. Load results are moved to the main
 * thread before the list and table change, and a failed first load shows a tagged error view with
 * a retry. A buy button selects a song, runs the share questions, then opens the song's store link
 * after a delay.
 */
#include "content/shop/kvt_music_shop_view_controller.h"

#include <cmath>

#include "content/content_support.h"
#include "foundation/persistence/managed_object_context_store_stack.h"
#include "foundation/widgets/progress_overlay.h"
#include "platform/base/locale.h"
#include "platform/base/text.h"
#include "platform/base/thread.h"
#include "platform/base/url.h"
#include "platform/gfx/image.h"
#include "platform/gfx/string_drawing.h"
#include "platform/runloop/dispatch_queue.h"
#include "platform/runloop/run_loop.h"
#include "platform/store/context.h"
#include "platform/ui/application.h"
#include "platform/ui/button.h"
#include "platform/ui/class_registry.h"
#include "platform/ui/device.h"
#include "platform/ui/image_view.h"
#include "platform/ui/label.h"
#include "platform/ui/navigation_controller.h"
#include "shell/kit/analytics.h"
#include "shell/kit/fonts.h"
#include "shell/kit/load_error_view.h"
#include "shell/kit/main_thread.h"
#include "shell/kit/stored.h"
#include "shell/kit/text.h"
#include "shell/localization/string_localization.h"

namespace {

// Separate reuse queues keep description cells and song cells from being mixed up.
constexpr const char* kDescriptionCellId = "musicShopDescCell";
constexpr const char* kSongCellId = "musicShopCell";

}  // namespace

bool KVTIsStoreLink(const std::string& url) {
  auto parts = base::URLComponents::fromString(url);
  if (!parts || !parts->scheme()) return false;
  const std::string scheme = base::asciiLowercase(*parts->scheme());
  if (scheme == "https") return parts->host() && !parts->host()->empty();
  return scheme == "itms" || scheme == "itmss" || scheme == "itms-apps";
}

std::shared_ptr<KVTMusicShopViewController> KVTMusicShopViewController::self() {
  return std::dynamic_pointer_cast<KVTMusicShopViewController>(sharedController());
}

bool KVTMusicShopViewController::isKindOfClass(std::string_view name) const {
  return name == kClassName || KVTBaseContentViewController::isKindOfClass(name);
}

// Returns a copy taken under the lock, so callers can walk it while doReloadContent swaps the
// list.
std::vector<std::shared_ptr<KVTSong>> KVTMusicShopViewController::songs() const {
  std::lock_guard lock(songsMutex_);
  return songs_;
}

void KVTMusicShopViewController::onMain(std::function<void(KVTMusicShopViewController&)> work) {
  screen_kit::runOnMainFor<KVTMusicShopViewController>(*this, self(), std::move(work));
}

// Builds the services with this screen as their screen or delegate, and a table as tall as the
// application frame minus 44 points, e.g. 480 gives 436.
void KVTMusicShopViewController::viewDidLoad() {
  KVTBaseContentViewController::viewDidLoad();
  setTitle(screen_kit::localizedText("menu_music_shop_title"));
  {
    std::lock_guard lock(songsMutex_);
    songs_.clear();
  }
  auto me = self();
  twitterService_ = KVTTwitterService::create();
  friendnetService_ = KVTFriendnetService::create();
  shareQuestions_ = KVTShareQuestions::create(twitterService_, friendnetService_,
                                              std::static_pointer_cast<KVTShareQuestionsScreen>(me));
  musicShopService_ = KVTMusicShopService::init();
  musicShopService_->setDelegate(std::static_pointer_cast<KVTMusicShopServiceDelegate>(me));

  const double h = ui::Screen::mainScreen().applicationFrame().size.height;
  tableView_ = std::make_shared<ui::TableView>(ui::Rect(0, 0, 320, h - 44));
  tableView_->setBackgroundColor(ui::Color::clearColor());
  tableView_->setBackgroundView(nullptr);
  tableView_->setSeparatorStyle(ui::TableViewCellSeparatorStyle::None);
  tableView_->setDataSource(std::static_pointer_cast<ui::TableViewDataSource>(me));
  tableView_->setTableDelegate(std::static_pointer_cast<ui::TableViewDelegate>(me));
  tableView_->setContentInset({0, 0, 10, 0});
  view()->addSubview(tableView_);
  KVTSendView("musicShop");
}

// The overlay goes up before viewDidAppear starts the load; doReloadContent and failedLoadingSongs
// are what take it down.
void KVTMusicShopViewController::viewWillAppear(bool animated) {
  KVTBaseContentViewController::viewWillAppear(animated);
  ProgressOverlay::showWithMaskType(ProgressOverlay::kMaskTypeBlack);
}

void KVTMusicShopViewController::viewDidAppear(bool animated) {
  KVTBaseContentViewController::viewDidAppear(animated);
  musicShopService_->loadSongs();
}

// Shifts the table 10 points right while the side menu is open.
void KVTMusicShopViewController::adjustWhenMenuOpens(bool opens) {
  if (!tableView_) return;
  ui::Rect frame = tableView_->frame();
  frame.origin.x = opens ? 10 : 0;
  tableView_->setFrame(frame);
}

// --- Rows ---

int KVTMusicShopViewController::numberOfRows(ui::TableView&, int) {
  // No songs means no rows, not even the description; otherwise the description row is added, so 3
  // songs give 4 rows.
  const auto list = songs();
  if (list.empty()) return 0;
  // With songs present, any error view from an earlier failed load is stale, so it is removed
  // here.
  if (auto error = view()->viewWithTag(kMusicShopErrorViewTag)) error->removeFromSuperview();
  return static_cast<int>(list.size()) + 1;
}

// Light 12-point font at descriptionWidth, unbounded height, rounded up; no text gives 0.
// cellForRow sizes the label with the same figure.
double KVTMusicShopViewController::heightForFirstRowDescriptionLabel(
    const std::optional<std::string>& text) const {
  if (!text) return 0;
  return std::ceil(gfx::sizeWithFont(*text, screen_kit::font(screen_kit::kFontLight, 12),
                                     gfx::Size{descriptionWidth(), 1e9},
                                     gfx::LineBreakMode::WordWrap)
                       .height);
}

std::optional<double> KVTMusicShopViewController::heightForRow(ui::TableView&,
                                                               ui::IndexPath indexPath) {
  // The label sits 10 points down, so adding 20 leaves 10 below it; song rows are 66.
  if (indexPath.row == 0)
    return heightForFirstRowDescriptionLabel(
               screen_kit::localizedText("music_shop_description_text")) +
           20;
  return 66.0;
}

// Refetches the listed song by object ID in the default context; an out-of-range index or null
// entry gives null, and no context or a failed lookup falls back to the listed object.
std::shared_ptr<KVTSong> KVTMusicShopViewController::songInDefaultContext(
    std::size_t index) const {
  const auto list = songs();
  if (index >= list.size() || !list[index]) return nullptr;
  store::ContextPtr context = ST_defaultContext();
  if (!context) return list[index];
  auto song = std::dynamic_pointer_cast<KVTSong>(context->objectWithID(list[index]->objectID()));
  return song ? song : list[index];
}

ui::TableViewCellPtr KVTMusicShopViewController::cellForRow(ui::TableView& table,
                                                            ui::IndexPath indexPath) {
  if (indexPath.row == 0) {
    auto cell = table.dequeueReusableCell(kDescriptionCellId);
    if (!cell) {
      cell = std::make_shared<ui::TableViewCell>(ui::TableViewCellStyle::Default,
                                                 kDescriptionCellId);
      auto clear = std::make_shared<ui::View>();
      clear->setBackgroundColor(ui::Color::clearColor());
      cell->setBackgroundView(clear);
      cell->setSelectionStyle(ui::TableViewCellSelectionStyle::None);
      const std::string text = screen_kit::localizedText("music_shop_description_text");
      auto label = std::make_shared<ui::Label>(
          ui::Rect(20, 10, 280, heightForFirstRowDescriptionLabel(text)));
      label->setFont(screen_kit::font(screen_kit::kFontLight, 12));
      label->setNumberOfLines(10);
      label->setTextColor(ui::Color::whiteColor());
      label->setBackgroundColor(ui::Color::clearColor());
      label->setText(text);
      label->setTag(kMusicShopDescriptionLabelTag);
      cell->contentView()->addSubview(label);
    }
    adjustDescriptionCell(*cell);
    return cell;
  }
  auto cell = std::dynamic_pointer_cast<KVTMusicShopCell>(table.dequeueReusableCell(kSongCellId));
  if (!cell) cell = std::make_shared<KVTMusicShopCell>(kSongCellId);
  // Row 1 is song 0, since row 0 is the description.
  const int index = indexPath.row - 1;
  auto song = songInDefaultContext(static_cast<std::size_t>(index));
  if (!song) return cell;
  cell->setFlagImageForCountryCode(song->countryCode().value_or(""));
  cell->artistLabel()->setText(song->artist().value_or(""));
  cell->songLabel()->setText(song->title().value_or(""));
  auto info = song->infoForLocale(base::Locale::current().identifier());
  cell->countryLabel()->setText(info ? info->countryName().value_or("") : "");
  // The handler holds the screen weakly so a cell cannot keep it alive; purchase reads the song
  // index back from the button's tag with no row offset. The last argument is true only for
  // purchase mode "song".
  std::weak_ptr<KVTMusicShopViewController> weak = self();
  cell->addTarget(
      [weak](KVTIconButton& button) {
        if (auto screen = weak.lock()) screen->purchase(button);
      },
      index, song->iosPurchaseMode() == std::optional<std::string>("song"));
  adjustSongCell(*cell);
  return cell;
}

// --- Loading ---

void KVTMusicShopViewController::successfullyLoadedSongs(
    const std::vector<std::shared_ptr<KVTSong>>& songs, bool) {
  // The cached flag is unused. The copied list is posted to the main queue and dropped if the
  // screen is gone by then.
  std::weak_ptr<KVTMusicShopViewController> weak = self();
  rl::mainQueue()->async([weak, songs] {
    if (auto screen = weak.lock()) screen->doReloadContent(songs);
  });
}

void KVTMusicShopViewController::doReloadContent(
    const std::vector<std::shared_ptr<KVTSong>>& songs) {
  // On the main thread; reloadData reaches numberOfRows, which also removes any error view once
  // songs exist.
  ProgressOverlay::dismiss();
  {
    std::lock_guard lock(songsMutex_);
    songs_ = songs;
  }
  if (tableView_) tableView_->reloadData();
}

void KVTMusicShopViewController::failedLoadingSongs(const std::string& message) {
  ProgressOverlay::dismiss();
  // A list already shown is kept, and an existing error view is not stacked again, e.g. when a
  // retry also fails.
  if (!songs().empty() || view()->viewWithTag(kMusicShopErrorViewTag)) return;
  const ui::Rect app = ui::Screen::mainScreen().applicationFrame();
  createErrorView({0, 0, app.size.width, app.size.height - 44}, message);
}

void KVTMusicShopViewController::createErrorView(const ui::Rect& asked,
                                                 const std::string& message) {
  // errorViewFrame lets a subclass reshape the frame. The retry holds the service weakly and
  // reruns loadSongs; the tag lets numberOfRows and failedLoadingSongs find this view.
  const ui::Rect frame = errorViewFrame(asked);
  const double w = frame.size.width;
  const double h = frame.size.height;
  std::weak_ptr<KVTMusicShopService> service = musicShopService_;
  screen_kit::LoadErrorLayout layout{w,
                                     h / 2,
                                     std::nullopt,
                                     message,
                                     [service] {
                                       if (auto s = service.lock()) s->loadSongs();
                                     },
                                     this};
  auto container = screen_kit::makeLoadErrorView(frame, kMusicShopErrorViewTag, layout);
  view()->addSubview(container);
  KVTSendEvent("uiAction", "reload", std::string("music_load_first_time_failed"), base::Value(0));
}

// --- Purchase ---

void KVTMusicShopViewController::purchase(KVTIconButton& button) {
  // Offline, the button does nothing. selectedSong_ is set before the questions start because
  // shareOnTwitter, shareOnFriendnet and doOpeniTunes read it later.
  if (!musicShopService_->isReachable()) return;
  shareQuestions_->setTwitterDelegate(false);
  shareQuestions_->setFriendnetDelegate(false);
  selectedSong_ = songInDefaultContext(static_cast<std::size_t>(button.tag()));
  if (!selectedSong_) return;
  KVTSendEvent("buttonPress", "purchaseMusicShop", selectedSong_->iosPurchaseUrl(), base::Value(1));
  // When start returns true the link is scheduled at once; otherwise finishShareQuestions
  // schedules it.
  if (shareQuestions_->start(screen_kit::localizedText("music_shop_twitter_alert_text"))) openStoreLater();
}

void KVTMusicShopViewController::askAboutFN() { shareQuestions_->askAboutFN(); }

void KVTMusicShopViewController::clickedButtonAtIndex(ui::AlertView& alert, int index) {
  // keep holds the screen alive while answer runs; the alert's tag tells the share questions which
  // question was answered.
  auto keep = self();
  shareQuestions_->answer(alert.tag(), index);
}

std::string KVTMusicShopViewController::friendnetQuestionText() {
  return screen_kit::localizedText("music_shop_fn_alert_text");
}

void KVTMusicShopViewController::shareOnTwitter(KVTTwitterService& twitter) {
  if (!selectedSong_) return;
  twitter.shareSong(std::make_shared<KVTSharingSong>(selectedSong_->createSharingSong()));
}

bool KVTMusicShopViewController::shareOnFriendnet(KVTFriendnetService& friendnet) {
  if (!selectedSong_) return false;
  return friendnet.shareSong(std::make_shared<KVTSharingSong>(selectedSong_->createSharingSong()));
}

void KVTMusicShopViewController::finishShareQuestions() { openStoreLater(); }

void KVTMusicShopViewController::openStoreLater() {
  // Waits kMusicShopStoreDelay on the main run loop, then opens the link of the song selected at
  // that moment; a closed screen cancels it.
  std::weak_ptr<KVTMusicShopViewController> weak = self();
  rl::RunLoop::main().performAfter(kMusicShopStoreDelay, [weak] {
    if (auto screen = weak.lock()) screen->doOpeniTunes();
  });
}

void KVTMusicShopViewController::doOpeniTunes() {
  if (!selectedSong_) return;
  auto url = selectedSong_->iosPurchaseUrl();
  // Links come from the back end: only the store's own kinds are opened.
  if (!url || !KVTIsStoreLink(*url)) return;
  ui::Application::sharedApplication()->openURL(*url);
}

// --- Sharing results ---

void KVTMusicShopViewController::successfullySharedSong(const KVTSharingSongPtr&) {
  // Results may arrive on any thread, so each reaches the share questions through onMain; a failed
  // post, below, counts as answered so the flow still moves on.
  onMain([](KVTMusicShopViewController& s) { s.shareQuestions_->twitterAnswered(); });
}

void KVTMusicShopViewController::failedSharingSongOrVote(const std::string&) {
  successfullySharedSong(nullptr);
}

void KVTMusicShopViewController::failedPostingNoAccount() {
  // Pushes the settings screen made by class name, which a subclass may change; nothing is pushed
  // when that class is unregistered or there is no navigation controller.
  onMain([](KVTMusicShopViewController& s) {
    ProgressOverlay::dismiss();
    auto settings = ui::ClassRegistry::makeAs<ui::ViewController>(s.twitterSettingsClassName());
    auto nav = s.navigationController();
    if (settings && nav) nav->pushViewController(settings, true);
  });
}

void KVTMusicShopViewController::successfullySharedSongToFN(const KVTSharingSongPtr&) {
  onMain([](KVTMusicShopViewController& s) { s.shareQuestions_->friendnetEnded(); });
}

// A failed Friendnet post ends that step like a successful one, and a failed write permission is
// handled below as a failed login.
void KVTMusicShopViewController::failedSharingSongOrVoteToFN(const std::string&) {
  successfullySharedSongToFN(nullptr);
}

void KVTMusicShopViewController::successfullyLoggedIntoFriendnet() {
  onMain([](KVTMusicShopViewController& s) { s.shareQuestions_->friendnetLoggedIn(); });
}

void KVTMusicShopViewController::failedLoggingIntoFriendnet(const std::string&) {
  onMain([](KVTMusicShopViewController& s) { s.shareQuestions_->friendnetLoginFailed(); });
}

void KVTMusicShopViewController::successfullyAddedWritePermission() {
  onMain([](KVTMusicShopViewController& s) { s.shareQuestions_->friendnetPermissionAdded(); });
}

void KVTMusicShopViewController::failedAddingWritePermission(const std::string& message) {
  failedLoggingIntoFriendnet(message);
}
