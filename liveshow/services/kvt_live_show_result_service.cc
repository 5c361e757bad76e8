/*
 * Loads the results for the current show phase and keeps the last usable reply in user defaults,
 * one key per phase. loadResults checks the phase and reachability, then asks a KVTResultsLoader,
 * whose replies come back to the loader-delegate methods here. A reply is parsed as final results
 * for "fin" and as semi-final qualifiers otherwise, turned into rows, stored, and passed to
 * delegate_. A load failure, a not-modified answer or being offline falls back to the stored
 * reply, and the failure is reported only when that gives no rows. The list helpers read elements
 * shaped as one-member dictionaries.
 */
#include "liveshow/services/kvt_live_show_result_service.h"

#include "foundation/persistence/managed_object_store_finders.h"
#include "liveshow/services/kvt_live_show_common.h"
#include "platform/base/user_defaults.h"
#include "platform/runloop/dispatch_queue.h"
#include "shell/kit/stored.h"
#include "shell/kit/text.h"

namespace {

// The one member of a list element: {key: value}; none for another shape.
const base::Dictionary::Entry* onlyMember(const base::Value& element) {
  // Only a non-empty dictionary counts, and its first member is taken: {"SE": 12} gives SE and 12.
  if (!element.isDictionary() || element.dictionary().empty()) return nullptr;
  return &*element.dictionary().begin();
}

bool isListOfMembers(const base::Value& list) {
  // An absent list passes as empty. A value that is not an array, or any element that is not a
  // non-empty dictionary, fails.
  if (list.isAbsent()) return true;
  if (!list.isArray()) return false;
  for (const auto& element : list.array())
    if (!onlyMember(element)) return false;
  return true;
}

// Numbers and strings go through intValue; any other value gives 0.
int pointsOf(const base::Value& v) { return v.isNumber() || v.isString() ? v.intValue() : 0; }

std::shared_ptr<KVTFinalResult> resultOf(const base::Dictionary::Entry& member,
                                         const base::Value& names) {
  auto result = std::make_shared<KVTFinalResult>();
  result->countryCode = member.first;
  result->points = pointsOf(member.second);
  result->infos = KVTLiveShowResultService::findLocalizedNames(member.first, names);
  return result;
}

}  // namespace

std::shared_ptr<KVTLiveShowResultService> KVTLiveShowResultService::init() {
  std::shared_ptr<KVTLiveShowResultService> service(new KVTLiveShowResultService());
  // reInitLoader calls shared_from_this, which needs the service already owned by a shared_ptr, so
  // construction goes through this factory.
  service->reInitLoader();
  service->resultParser_ = std::make_shared<KVTResultModelParser>();
  return service;
}

void KVTLiveShowResultService::reInitLoader() {
  resultsLoader_ = std::make_shared<KVTResultsLoader>();
  // A fresh loader starts idle and reports to this service through a weak pointer.
  resultsLoader_->setLoading(false);
  resultsLoader_->setDelegate(std::weak_ptr<KVTResultsLoaderDelegate>(shared_from_this()));
}

std::optional<std::string> KVTLiveShowResultService::eventName() const {
  return KVTCurrentEventName();
}
bool KVTLiveShowResultService::isReachable() const { return screen_kit::internetReachable(); }

std::string KVTLiveShowResultService::keyForUserDefaults() const {
  // One stored reply per phase: "sf1" gives the key "sf1resultsStorage".
  return eventName().value_or("") + "resultsStorage";
}

void KVTLiveShowResultService::fail() {
  if (auto d = delegate_.lock())
    d->failedLoadingResults(screen_kit::localizedText(kResultsLoadingErrorTextKey), eventName());
}

void KVTLiveShowResultService::loadResults() {
  // A busy loader is left to finish unheard: its answer, coming first,
  // would be taken for this load's and hide it.
  if (resultsLoader_->loading()) {
    resultsLoader_->setDelegate({});
    reInitLoader();
  }
  auto event = eventName();
  // No phase, or an empty one, fails at once with no event name.
  if (!event || event->empty()) {
    if (auto d = delegate_.lock())
      d->failedLoadingResults(screen_kit::localizedText(kResultsLoadingErrorTextKey), std::nullopt);
    return;
  }
  // Before the show there are no results: the delegate is told there is no live mode instead of
  // getting an error.
  if (*event == "pre-event") {
    if (auto d = delegate_.lock()) d->failedLoadingNoLiveMode();
    return;
  }
  // Offline, the stored reply is tried after kOfflineResultsDelay; through the weak pointer, a
  // released service skips it.
  if (!isReachable()) {
    std::weak_ptr<KVTLiveShowResultService> weak = shared_from_this();
    rl::mainQueue()->after(kOfflineResultsDelay, [weak] {
      if (auto self = weak.lock()) self->checkIfResultsExistOrFail();
    });
    return;
  }
  resultsLoader_->loadResultsByEvent(*event);
}

std::optional<KVTResults> KVTLiveShowResultService::rowsOf(const base::Value& reply) const {
  // Only "fin" reads the reply as a final scoreboard; any other phase reads qualifier codes.
  return eventName() == "fin" ? createResultsForFinalResultTable(reply)
                              : createArtistsForSemiFinalResultTable(reply);
}

void KVTLiveShowResultService::successfullyLoadedResults(const base::Data& data) {
  // Held so the service outlives the delegate calls below.
  auto self = shared_from_this();
  const bool final = eventName() == "fin";
  base::Value reply = final ? resultParser_->createFinalResultFromJSON(data)
                            : resultParser_->createSemiFinalResultFromJSON(data);
  // Rows first: a reply they cannot be built from is never stored.
  auto rows = reply.isNil() ? std::nullopt : rowsOf(reply);
  if (!rows) {
    checkIfResultsExistOrFail();
    return;
  }
  auto defaults = base::UserDefaults::standardUserDefaults();
  // The ETag of this load is kept only when the reply was stored, so a later not-modified answer
  // has a stored reply to fall back on.
  if (defaults->setObject(keyForUserDefaults(), reply)) {
    if (resultsLoader_) resultsLoader_->storeEtag(resultsLoader_->tmpEtag());
  }
  if (auto d = delegate_.lock()) d->successfullyLoadedResults(*rows, eventName().value_or(""));
}

void KVTLiveShowResultService::noReloadOfResultsNecessary() {
  // Nothing stored to serve: loaded again without the ETag.
  base::Value stored = base::UserDefaults::standardUserDefaults()->objectForKey(keyForUserDefaults());
  auto rows = stored.isNil() ? std::nullopt : rowsOf(stored);
  // With no stored rows, a true result from reloadUnconditionally ends the work here. Otherwise
  // the stored rows are served or the failure is reported.
  if ((!rows || rows->empty()) && resultsLoader_->reloadUnconditionally()) return;
  checkIfResultsExistOrFail();
}
void KVTLiveShowResultService::failedLoadingResults(const base::Error&) {
  checkIfResultsExistOrFail();
}

void KVTLiveShowResultService::checkIfResultsExistOrFail() {
  base::Value stored = base::UserDefaults::standardUserDefaults()->objectForKey(keyForUserDefaults());
  auto rows = stored.isNil() ? std::nullopt : rowsOf(stored);
  // An empty table counts as a failure too, so a success served from storage is never empty.
  if (!rows || rows->empty()) {
    fail();
    return;
  }
  if (auto d = delegate_.lock()) d->successfullyLoadedResults(*rows, eventName().value_or(""));
}

std::optional<KVTResults> KVTLiveShowResultService::createArtistsForSemiFinalResultTable(
    const base::Value& reply) {
  if (!reply.isDictionary()) return std::nullopt;
  const base::Value& codes = reply["summaryTable"];
  KVTResults rows;
  // No summaryTable gives empty rows. A value that is not an array, or any code that is not a
  // string, rejects the whole reply.
  if (codes.isAbsent()) return rows;
  if (!codes.isArray()) return std::nullopt;
  for (const auto& code : codes.array()) {
    if (!code.isString()) return std::nullopt;
    // Codes with no stored artist are skipped, so there can be fewer rows than codes.
    if (auto artist = std::dynamic_pointer_cast<KVTArtist>(
            ST_findFirstByAttribute(KVTArtist::kEntityName, "countryCode", code)))
      rows.qualifiers.push_back(std::move(artist));
  }
  return rows;
}

std::optional<KVTResults> KVTLiveShowResultService::createResultsForFinalResultTable(
    const base::Value& reply) {
  if (!reply.isDictionary()) return std::nullopt;
  const base::Value& summary = reply["summary"];
  const base::Value& names = reply["localizedCountryNames"];
  const base::Value& results = reply["results"];
  // Any of the three lists in the wrong shape rejects the reply; absent ones count as empty.
  if (!isListOfMembers(summary) || !isListOfMembers(names) || !isListOfMembers(results))
    return std::nullopt;
  KVTResults rows;
  if (summary.isAbsent()) return rows;
  for (const auto& element : summary.array()) {
    // onlyMember cannot be null here, because isListOfMembers checked each summary element.
    auto row = resultOf(*onlyMember(element), names);
    row->votes = findVotes(row->countryCode, results, names);
    rows.scoreboard.push_back(std::move(row));
  }
  return rows;
}

base::Dictionary KVTLiveShowResultService::findLocalizedNames(const std::string& countryCode,
                                                              const base::Value& names) {
  if (!names.isArray()) return {};
  for (const auto& element : names.array()) {
    const auto* member = onlyMember(element);
    if (member && member->first == countryCode)
      return member->second.isDictionary() ? member->second.dictionary() : base::Dictionary();
  }
  return {};
}

std::vector<std::shared_ptr<KVTFinalResult>> KVTLiveShowResultService::findVotes(
    const std::string& countryCode, const base::Value& results, const base::Value& names) {
  std::vector<std::shared_ptr<KVTFinalResult>> votes;
  if (!results.isArray()) return votes;
  for (const auto& element : results.array()) {
    const auto* member = onlyMember(element);
    if (!member || member->first != countryCode) continue;
    // Only the first results element for the code is read. Each valid {code: points} member of its
    // hasVoted list gives one row with its own names.
    const base::Value& list = member->second["hasVoted"];
    if (list.isArray())
      for (const auto& vote : list.array())
        if (const auto* entry = onlyMember(vote)) votes.push_back(resultOf(*entry, names));
    break;
  }
  return votes;
}
