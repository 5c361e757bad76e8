/*
 * Drives the live show's load chain: the running order is fetched, checked and imported into the
 * store, then the artists are, and the two are joined into the page list sent to the delegate.
 * Each step falls back to the stored copy when offline, on a failed or malformed reply, or on a
 * 304, and failWithErrorText ends the chain when the store has nothing. runningOrder_ is set by
 * the running-order step and read when the artist pages are built, so the artist step must run
 * second. The remind-to-vote marks are a separate per-event array of country codes in the user
 * defaults.
 */
#include "liveshow/services/kvt_live_show_service.h"

#include <algorithm>

#include "content/loaders/kvt_stored_import.h"
#include "foundation/persistence/managed_object_store_finders.h"
#include "liveshow/services/kvt_live_show_common.h"
#include "platform/base/format.h"
#include "platform/base/user_defaults.h"
#include "platform/runloop/clock.h"
#include "shell/kit/stored.h"
#include "shell/kit/text.h"

namespace {

// A running order the store can take: an array of slot objects, each with
// a numeric position and a text content.
bool isRunningOrder(const base::Value& value) {
  // An empty array passes; pos may be a number or a string, and any other field type rejects the
  // whole running order.
  if (!value.isArray()) return false;
  for (const base::Value& slot : value.array()) {
    if (!slot.isDictionary()) return false;
    const base::Value& pos = slot["pos"];
    if (!pos.isNumber() && !pos.isString()) return false;
    if (!slot["content"].isString()) return false;
  }
  return true;
}

// An empty array passes, since std::all_of is true on an empty range.
bool isObjectList(const base::Value& value) {
  if (!value.isArray()) return false;
  return std::all_of(value.array().begin(), value.array().end(),
                     [](const base::Value& v) { return v.isDictionary(); });
}

// Stable, so slots that compare equal keep the order they were given in.
void sortByPosition(std::vector<std::shared_ptr<KVTRunningOrder>>& slots) {
  std::stable_sort(slots.begin(), slots.end(),
                   [](const auto& a, const auto& b) { return a->compare(*b) < 0; });
}

}  // namespace

// A null act or artist counts as closed; vote, results and any other kind fall to the default and
// use open.
bool KVTPageEnabled(const KVTLiveShowPage& page) {
  switch (page.kind) {
    case KVTLiveShowPage::Kind::Act:
      return page.act && page.act->enabled;
    case KVTLiveShowPage::Kind::Artist:
      return page.artist && page.artist->enabled;
    default:
      return page.open;
  }
}

int KVTPageOrder(const KVTLiveShowPage& page) {
  if (page.kind == KVTLiveShowPage::Kind::Act && page.act) return page.act->order;
  if (page.kind == KVTLiveShowPage::Kind::Artist && page.artist) return page.artist->order;
  return -1;
}

// Both loaders start idle, since loadArtists refuses to run while either reports loading, and each
// holds the service only through a weak pointer.
std::shared_ptr<KVTLiveShowService> KVTLiveShowService::init() {
  std::shared_ptr<KVTLiveShowService> service(new KVTLiveShowService());
  service->artistLoader_ = std::make_shared<KVTArtistLoader>();
  service->artistLoader_->setLoading(false);
  service->artistLoader_->setDelegate(std::weak_ptr<KVTArtistLoaderDelegate>(service));
  service->artistParser_ = std::make_shared<KVTArtistModelParser>();
  service->runningOrderLoader_ = std::make_shared<KVTRunningOrderLoader>();
  service->runningOrderLoader_->setLoading(false);
  service->runningOrderLoader_->setDelegate(
      std::weak_ptr<KVTRunningOrderLoaderDelegate>(service));
  service->runningOrderParser_ = std::make_shared<KVTRunningOrderModelParser>();
  return service;
}

std::optional<std::string> KVTLiveShowService::eventName() const { return KVTCurrentEventName(); }
bool KVTLiveShowService::isReachable() const { return screen_kit::internetReachable(); }

void KVTLiveShowService::failWithErrorText() {
  if (auto d = delegate_.lock())
    d->failedLoadingArtists(screen_kit::localizedText(kArtistLoadingErrorTextKey));
}

// Checks run in this order: a busy loader returns with no delegate message; a missing or empty
// event fails with the error text; "pre-event" gets failedLoadingNoLiveMode; offline serves the
// stored running order; only then is the running order fetched, answering through the loader
// delegate methods below.
void KVTLiveShowService::loadArtists() {
  if (runningOrderLoader_->loading() || artistLoader_->loading()) return;
  auto event = eventName();
  if (!event || event->empty()) {
    failWithErrorText();
    return;
  }
  if (*event == "pre-event") {
    if (auto d = delegate_.lock()) d->failedLoadingNoLiveMode();
    return;
  }
  if (!isReachable()) {
    checkIfRunningOrderExistsOrNotify();
    return;
  }
  runningOrderLoader_->loadRunningOrderByEvent(*event);
}

void KVTLiveShowService::successfullyLoadedRunningOrder(const base::Data& data) {
  // Keeps the service alive until this handler returns, even if a delegate message drops the
  // screen's reference.
  auto self = shared_from_this();
  base::Value slots = runningOrderParser_->createModelFromJSON(data);
  // Another shape would empty the stored running order or fail inside the
  // import: the stored copy, and the ETag that names it, stay.
  if (!isRunningOrder(slots)) {
    checkIfRunningOrderExistsOrNotify();
    return;
  }
  // The ETag is read before the import and stored only once the import reports success, through a
  // weak pointer so a loader gone by then is not touched; a failed import leaves the old ETag
  // naming the old stored copy.
  const auto etag = runningOrderLoader_->tmpEtag();
  std::weak_ptr<KVTRunningOrderLoader> loader = runningOrderLoader_;
  auto imported = KVTReplaceStoredObjects(KVTRunningOrder::kEntityName, slots.array(),
                                          kRunningOrderImportWorkingName, [loader, etag](bool ok) {
                                            if (auto l = loader.lock(); l && ok) l->storeEtag(etag);
                                          });
  if (!imported) {
    checkIfRunningOrderExistsOrNotify();
    return;
  }
  runningOrder_ = KVTObjectsOf<KVTRunningOrder>(*imported);
  sortByPosition(runningOrder_);
  doLoadArtists();
}

// A 304 over an empty store would never show anything: the resource is
// loaded again without its ETag.
void KVTLiveShowService::noReloadOfRunningOrderNecessary() {
  // If the store is empty and reloadUnconditionally starts a new load, its answer comes later
  // through these callbacks; if none starts, the check below finds no slots and fails with the
  // error text.
  auto stored = ST_findAll(KVTRunningOrder::kEntityName);
  if ((!stored || stored->empty()) && runningOrderLoader_->reloadUnconditionally()) return;
  checkIfRunningOrderExistsOrNotify();
}
void KVTLiveShowService::failedLoadingRunningOrder(const base::Error&) {
  checkIfRunningOrderExistsOrNotify();
}

// Shared fallback of the running-order step: stored slots sorted by pos become runningOrder_ and
// the chain goes on to the artists; with none stored, the chain ends with the error text.
void KVTLiveShowService::checkIfRunningOrderExistsOrNotify() {
  auto stored = ST_findAllSortedBy(KVTRunningOrder::kEntityName, "pos", true);
  auto slots = stored ? KVTObjectsOf<KVTRunningOrder>(*stored)
                      : std::vector<std::shared_ptr<KVTRunningOrder>>();
  if (slots.empty()) {
    failWithErrorText();
    return;
  }
  runningOrder_ = std::move(slots);
  doLoadArtists();
}

void KVTLiveShowService::doLoadArtists() {
  if (!isReachable()) {
    checkIfArtistsExistOrNotify();
    return;
  }
  artistLoader_->loadArtistsByEvent(eventName().value_or(""));
}

void KVTLiveShowService::successfullyLoadedArtists(const base::Data& data) {
  auto self = shared_from_this();
  base::Value artists = artistParser_->createModelFromJSON(data);
  if (!isObjectList(artists)) {
    checkIfArtistsExistOrNotify();
    return;
  }
  const auto etag = artistLoader_->tmpEtag();
  std::weak_ptr<KVTArtistLoader> loader = artistLoader_;
  auto imported = KVTReplaceStoredObjects(KVTArtist::kEntityName, artists.array(),
                                          kArtistsImportWorkingName, [loader, etag](bool ok) {
                                            if (auto l = loader.lock(); l && ok) l->storeEtag(etag);
                                          });
  if (!imported) {
    checkIfArtistsExistOrNotify();
    return;
  }
  // Pages are built from the fresh artists and the runningOrder_ of the earlier step, and reported
  // with cached false.
  KVTPageModel pages = buildModelForView(KVTObjectsOf<KVTArtist>(*imported), runningOrder_);
  if (auto d = delegate_.lock()) d->sucessfullyLoadedArtists(pages, false);
}

void KVTLiveShowService::noReloadOfArtistsNecessary() {
  auto stored = ST_findAll(KVTArtist::kEntityName);
  if ((!stored || stored->empty()) && artistLoader_->reloadUnconditionally()) return;
  checkIfArtistsExistOrNotify();
}
void KVTLiveShowService::failedLoadingArtists(const base::Error&) { checkIfArtistsExistOrNotify(); }

// The stored artists are joined with runningOrder_, however that was obtained, and reported with
// cached true; none stored ends the chain with the error text.
void KVTLiveShowService::checkIfArtistsExistOrNotify() {
  auto stored = ST_findAll(KVTArtist::kEntityName);
  auto artists = stored ? KVTObjectsOf<KVTArtist>(*stored) : std::vector<std::shared_ptr<KVTArtist>>();
  if (artists.empty()) {
    failWithErrorText();
    return;
  }
  KVTPageModel pages = buildModelForView(artists, runningOrder_);
  if (auto d = delegate_.lock()) d->sucessfullyLoadedArtists(pages, true);
}

// Reads both entities straight from the store and leaves runningOrder_ untouched.
std::optional<KVTPageModel> KVTLiveShowService::reloadCachedArtist() {
  auto storedSlots = ST_findAllSortedBy(KVTRunningOrder::kEntityName, "pos", true);
  auto storedArtists = ST_findAll(KVTArtist::kEntityName);
  if (!storedSlots || !storedArtists || storedSlots->empty() || storedArtists->empty())
    return std::nullopt;
  return buildModelForView(KVTObjectsOf<KVTArtist>(*storedArtists),
                           KVTObjectsOf<KVTRunningOrder>(*storedSlots));
}

// Builds one page per slot in slot order; counter numbers acts and artists and advances only when
// a page is added. An artist slot takes the first still-unplaced artist with its country code, so
// a slot with no such artist, or a repeated code, is skipped. Example: slots opening, SE, XX, NO,
// vote with artists SE and NO give orders 0, 1, 2, and the vote page uses up 3; artists absent
// from the slots get no page. order and enabled are written onto the artist objects themselves.
KVTPageModel KVTLiveShowService::buildModelForView(
    const std::vector<std::shared_ptr<KVTArtist>>& artists,
    const std::vector<std::shared_ptr<KVTRunningOrder>>& slots) {
  std::vector<std::shared_ptr<KVTArtist>> unplaced = artists;
  KVTPageModel pages;
  int counter = 0;
  for (const auto& slot : slots) {
    KVTLiveShowPage page;
    if (slot->isOpeningAct()) {
      page.act = openingAct();
      // The opening act is enabled whatever its slot's start time.
      page.act->enabled = true;
      page.act->order = counter;
    } else if (slot->isIntervalAct1() || slot->isIntervalAct2()) {
      page.act = intervalAct(slot->isIntervalAct1() ? 1 : 2);
      page.act->enabled = calcEnabled(*slot);
      page.act->order = counter;
    } else if (slot->isVote() || slot->isResult()) {
      page.kind = slot->isVote() ? KVTLiveShowPage::Kind::Vote : KVTLiveShowPage::Kind::Results;
      page.open = calcEnabled(*slot);
    } else {
      const std::string code = slot->content();
      auto it = std::find_if(unplaced.begin(), unplaced.end(),
                             [&](const auto& a) { return a->countryCode() == code; });
      if (it == unplaced.end()) continue;
      page.kind = KVTLiveShowPage::Kind::Artist;
      page.artist = *it;
      page.artist->order = counter;
      page.artist->enabled = calcEnabled(*slot);
      unplaced.erase(it);
    }
    pages.push_back(std::move(page));
    ++counter;
  }
  return pages;
}

bool KVTLiveShowService::calcEnabled(const KVTRunningOrder& slot) {
  auto start = slot.startTime();
  if (!start) return false;
  // A slot without a start time stays closed, and at exactly its start time it is still closed.
  return rl::currentClock()->timeIntervalSince1970() > *start;
}

// Text keys carry the event name: for "sf1" the title key is "opening_act_sf1_title".
std::shared_ptr<KVTAct> KVTLiveShowService::openingAct() {
  auto event = KVTCurrentEventName().value_or("");
  auto act = std::make_shared<KVTAct>();
  act->name = screen_kit::localizedText("opening_act_title");
  act->songTitle = screen_kit::localizedText("opening_act_" + event + "_title");
  act->text = screen_kit::localizedText("opening_act_" + event + "_text");
  act->imageName = "opening_act.png";
  act->iosPurchaseMode = "album";
  act->songLink = kKVTActAlbumURL;
  act->type = "open";
  return act;
}

std::shared_ptr<KVTAct> KVTLiveShowService::intervalAct(int n) {
  auto event = KVTCurrentEventName().value_or("");
  // For n 2 and event "fin" the prefix is "interval_act2_fin", so the title key is
  // "interval_act2_fin_title"; any n other than 1 gets the second act's type.
  const std::string prefix = "interval_act" + std::to_string(n) + "_" + event;
  auto act = std::make_shared<KVTAct>();
  act->name = screen_kit::localizedText("interval_act_title");
  act->songTitle = screen_kit::localizedText(prefix + "_title");
  act->text = screen_kit::localizedText(prefix + "_text");
  act->imageName = "interval_act.png";
  act->iosPurchaseMode = "album";
  act->songLink = kKVTActAlbumURL;
  act->type = n == 1 ? "interval1" : "interval2";
  return act;
}

// Other events give none, and the mark methods below then do nothing.
std::optional<std::string> KVTLiveShowService::keyForNSUserDefaultRemindToVote() const {
  auto event = eventName();
  if (!event) return std::nullopt;
  if (*event == "sf1") return std::string("remindToVoteSF1");
  if (*event == "sf2") return std::string("remindToVoteSF2");
  if (*event == "fin") return std::string("remindToVoteFIN");
  return std::nullopt;
}

void KVTLiveShowService::storeRemindToVote(const KVTArtist& artist) {
  auto key = keyForNSUserDefaultRemindToVote();
  if (!key) return;
  auto defaults = base::UserDefaults::standardUserDefaults();
  base::Array marks = defaults->arrayForKey(*key);
  // Appended without a duplicate check, so marking twice stores the code twice.
  marks.emplace_back(artist.countryCode());
  defaults->setObject(*key, base::Value(std::move(marks)));
}

void KVTLiveShowService::unstoreRemindToVote(const KVTArtist& artist) {
  auto key = keyForNSUserDefaultRemindToVote();
  if (!key) return;
  auto defaults = base::UserDefaults::standardUserDefaults();
  base::Array marks = defaults->arrayForKey(*key);
  const base::Value code(artist.countryCode());
  // Returns before writing when the code is absent; otherwise std::remove drops every copy of it.
  if (std::find(marks.begin(), marks.end(), code) == marks.end()) return;
  marks.erase(std::remove(marks.begin(), marks.end(), code), marks.end());
  defaults->setObject(*key, base::Value(std::move(marks)));
}

bool KVTLiveShowService::isStoredRemindToVote(const KVTArtist& artist) const {
  auto key = keyForNSUserDefaultRemindToVote();
  if (!key) return false;
  const base::Array marks = base::UserDefaults::standardUserDefaults()->arrayForKey(*key);
  const base::Value code(artist.countryCode());
  return std::find(marks.begin(), marks.end(), code) != marks.end();
}
