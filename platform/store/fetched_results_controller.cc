/*
 * Turns one context fetch into sectioned, ordered results and keeps them current by diffing.
 * `create` registers a weakly held observer on the context. `performFetch` checks the sort
 * descriptors and the key path, then `fetch` groups consecutive objects by section name and
 * `install` rebuilds the pointer-to-index map and the index titles. On each relevant
 * objects-did-change notice, `objectsDidChange` refetches, matches old and new sections by name
 * and objects by pointer identity, and uses `heaviestIncreasingChain` to decide what stayed in
 * place. It then reports sections, then objects, to the delegate.
 */
#include "platform/store/fetched_results_controller.h"

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <unordered_set>
#include <utility>

#include "platform/store/errors.h"

namespace store {

namespace {

// Every controller failure shares the Cocoa domain and kStoreGeneralError; only the description
// differs.
base::Error controllerError(std::string what) {
  return base::Error::withDescription(base::kCocoaErrorDomain, kStoreGeneralError, std::move(what));
}

// "gallery.title" gives {"gallery", "title"}; an empty path gives {""}, so the result is never
// empty, which keyPathValue relies on for path.back().
std::vector<std::string> splitKeyPath(const std::string& path) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (true) {
    std::size_t dot = path.find('.', start);
    parts.push_back(path.substr(start, dot == std::string::npos ? std::string::npos : dot - start));
    if (dot == std::string::npos) return parts;
    start = dot + 1;
  }
}

// Follows each part but the last as a to-one object; a null object on the way yields a null value.
// `hold` keeps each intermediate object alive, because `current` points into it.
base::Value keyPathValue(const ManagedObject& object, const std::vector<std::string>& path) {
  const ManagedObject* current = &object;
  ManagedObjectPtr hold;
  for (std::size_t i = 0; i + 1 < path.size(); ++i) {
    hold = current->objectForKey(path[i]);
    if (!hold) return base::Value::null();
    current = hold.get();
  }
  return current->valueForKey(path.back());
}

// Nil maps to "", so objects without a value all fall into the section named "".
std::string sectionNameOf(const base::Value& v) {
  if (v.isNil()) return {};
  if (v.isString() || v.isNumber()) return v.stringValue();
  return v.description();
}

// The first user-perceived character, upper-cased.
std::string firstCharacterCapitalized(const std::string& name) {
  // An empty name gives an empty title, and every empty-titled section then shares the index title
  // "".
  if (name.empty()) return {};
  icu::UnicodeString text = icu::UnicodeString::fromUTF8(name);
  if (text.isEmpty()) return {};
  // Fallback of one code point, used when the break iterator cannot be created; the iterator's
  // first boundary keeps a base letter and its combining marks together.
  int32_t end = text.moveIndex32(0, 1);
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::BreakIterator> it(
      icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
  if (U_SUCCESS(status) && it) {
    it->setText(text);
    int32_t next = it->next();
    if (next != icu::BreakIterator::DONE) end = next;
  }
  icu::UnicodeString first(text, 0, end);
  first.toUpper(icu::Locale::getRoot());
  std::string out;
  first.toUTF8String(out);
  return out;
}

// Marks the heaviest chain of entries whose values increase. Values are
// distinct and below `range`. Entries off the chain are the ones that moved.
std::vector<char> heaviestIncreasingChain(const std::vector<std::size_t>& values,
                                          const std::vector<std::uint64_t>& weights,
                                          std::size_t range) {
  const std::size_t n = values.size();
  std::vector<std::uint64_t> best(n, 0);
  std::vector<std::ptrdiff_t> prev(n, -1);
  // Fenwick tree of prefix maxima over values: (chain weight, entry).
  std::vector<std::pair<std::uint64_t, std::ptrdiff_t>> tree(range + 1, {0, -1});
  for (std::size_t i = 0; i < n; ++i) {
    std::pair<std::uint64_t, std::ptrdiff_t> top{0, -1};
    // k & (~k + 1) is k's lowest set bit. Entries are stored at value + 1, so a query from
    // values[i] sees only smaller values, which keeps the chain strictly increasing.
    for (std::size_t k = values[i]; k > 0; k -= k & (~k + 1))
      if (tree[k].first > top.first) top = tree[k];
    best[i] = top.first + weights[i];
    prev[i] = top.second;
    // Trace: values {2,0,1} with weights 1 and range 3. Entry 0 gets best 1; entry 1 gets best 1;
    // entry 2 finds entry 1 at tree[1] and gets best 2. The chain is {1,2}, so entry 0 is marked
    // as moved.
    for (std::size_t k = values[i] + 1; k <= range; k += k & (~k + 1))
      if (best[i] > tree[k].first) tree[k] = {best[i], static_cast<std::ptrdiff_t>(i)};
  }
  std::vector<char> in(n, 0);
  // Checked after the loop because max_element on an empty vector would return end.
  if (n == 0) return in;
  // max_element returns the first maximum, which also favours earlier entries.
  auto end = static_cast<std::ptrdiff_t>(std::max_element(best.begin(), best.end()) - best.begin());
  for (std::ptrdiff_t i = end; i >= 0; i = prev[static_cast<std::size_t>(i)])
    in[static_cast<std::size_t>(i)] = 1;
  return in;
}

}  // namespace

std::shared_ptr<FetchedResultsController> FetchedResultsController::create(
    FetchRequest request, ContextPtr context, std::string sectionNameKeyPath,
    std::string cacheName) {
  // A null context is a programming error and throws; it is not reported through an Error.
  if (!context)
    throw base::Exception(base::kInvalidArgumentException,
                          "A fetched-results controller needs a context");
  std::shared_ptr<FetchedResultsController> c(new FetchedResultsController(
      std::move(request), std::move(context), std::move(sectionNameKeyPath), std::move(cacheName)));
  // The lambda captures a weak pointer so the observer does not keep the controller alive; the
  // destructor removes the observer, and notices that arrive after destruction do nothing.
  std::weak_ptr<FetchedResultsController> weak = c;
  c->observer_ = addContextObserver(kContextObjectsDidChangeNotification, c->context_.get(),
                                    [weak](const ContextNotification& note) {
                                      if (auto self = weak.lock()) self->objectsDidChange(note);
                                    });
  return c;
}

FetchedResultsController::FetchedResultsController(FetchRequest request, ContextPtr context,
                                                   std::string keyPath, std::string cacheName)
    : request_(std::move(request)),
      context_(std::move(context)),
      sectionKeyPath_(std::move(keyPath)),
      cacheName_(std::move(cacheName)) {}

FetchedResultsController::~FetchedResultsController() { removeContextObserver(observer_); }

void FetchedResultsController::setDelegate(std::weak_ptr<FetchedResultsControllerDelegate> d) {
  delegate_ = std::move(d);
  // Titles come from the delegate when it gives one, so a new delegate can change them; before the
  // first fetch there are no sections to retitle.
  if (fetched_) refreshIndexTitles();
}

// Every part but the last must be a to-one relationship with a destination entity, and the last
// must be an attribute of the entity reached. An empty key path, or a missing coordinator, model
// or entity, passes here.
bool FetchedResultsController::checkKeyPath(base::Error* error) const {
  if (sectionKeyPath_.empty()) return true;
  auto coordinator = context_->persistentStoreCoordinator();
  const EntityDescription* entity =
      coordinator && coordinator->managedObjectModel()
          ? coordinator->managedObjectModel()->entity(request_.entityName)
          : nullptr;
  if (!entity) return true;  // the fetch reports it
  auto parts = splitKeyPath(sectionKeyPath_);
  for (std::size_t i = 0; i < parts.size(); ++i) {
    bool last = i + 1 == parts.size();
    const RelationshipDescription* r = last ? nullptr : entity->relationship(parts[i]);
    if (last ? entity->attribute(parts[i]) != nullptr
             : (r && !r->isToMany() && r->destinationEntity())) {
      if (r) entity = r->destinationEntity();
      continue;
    }
    if (error)
      *error = controllerError("The section name key path '" + sectionKeyPath_ +
                               "' does not lead to an attribute of " + request_.entityName);
    return false;
  }
  return true;
}

std::optional<FetchedResultsController::Results> FetchedResultsController::fetch(
    base::Error* error) {
  // A failed fetch keeps whatever error executeFetchRequest set.
  auto objects = context_->executeFetchRequest(request_, error);
  if (!objects) return std::nullopt;
  Results r;
  r.objects = std::move(*objects);
  r.sectionOf.reserve(r.objects.size());
  auto path = splitKeyPath(sectionKeyPath_);
  // Holds every section name started so far. Names a, a, b, a fail at index 3, because "a"
  // reappears after "b": each section must be one contiguous run.
  std::unordered_set<std::string> closed;
  for (std::size_t i = 0; i < r.objects.size(); ++i) {
    std::string name =
        sectionKeyPath_.empty() ? std::string() : sectionNameOf(keyPathValue(*r.objects[i], path));
    if (r.sections.empty() || r.sections.back().name != name) {
      if (!closed.insert(name).second) {
        if (error)
          *error = controllerError("The fetched object at index " + std::to_string(i) +
                                   " has an out of order section name '" + name +
                                   "'. Objects must be sorted by section name.");
        return std::nullopt;
      }
      // The begin index is the object's flat index; count starts at 0 and is raised on the next
      // line.
      r.sections.push_back({std::move(name), {}, i, 0});
    }
    ++r.sections.back().count;
    r.sectionOf.push_back(r.sections.size() - 1);
  }
  // Titles are computed after grouping so that a failed fetch never calls the delegate for titles.
  for (auto& s : r.sections) s.indexTitle = sectionIndexTitleForSectionName(s.name);
  return r;
}

bool FetchedResultsController::performFetch(base::Error* error) {
  // The checks run in this order before any fetch, and install runs only on success, so a failure
  // leaves the previous results and fetched_ as they were.
  if (request_.sortDescriptors.empty()) {
    if (error)
      *error = controllerError(
          "A fetched-results controller needs a fetch request with sort descriptors");
    return false;
  }
  if (!checkKeyPath(error)) return false;
  auto results = fetch(error);
  if (!results) return false;
  install(std::move(*results));
  fetched_ = true;
  return true;
}

void FetchedResultsController::install(Results results) {
  objects_ = std::move(results.objects);
  sections_ = std::move(results.sections);
  sectionOf_ = std::move(results.sectionOf);
  indexOf_.clear();
  indexOf_.reserve(objects_.size());
  // Lookups go by pointer identity, so indexPathForObject finds only the same object instance that
  // the fetch returned.
  for (std::size_t i = 0; i < objects_.size(); ++i) indexOf_[objects_[i].get()] = i;
  collectIndexTitles();
}

void FetchedResultsController::refreshIndexTitles() {
  for (auto& s : sections_) s.indexTitle = sectionIndexTitleForSectionName(s.name);
  collectIndexTitles();
}

// Keeps the first occurrence in section order; sections titled A, A, B give {A, B}.
void FetchedResultsController::collectIndexTitles() {
  indexTitles_.clear();
  std::unordered_set<std::string> seen;
  for (const auto& s : sections_)
    if (seen.insert(s.indexTitle).second) indexTitles_.push_back(s.indexTitle);
}

std::string FetchedResultsController::sectionIndexTitleForSectionName(
    const std::string& sectionName) {
  if (auto d = delegate_.lock())
    if (auto title = d->controllerSectionIndexTitleForSectionName(*this, sectionName))
      return *title;
  return firstCharacterCapitalized(sectionName);
}

std::optional<std::size_t> FetchedResultsController::sectionForSectionIndexTitle(
    const std::string& title, std::size_t /*atIndex*/) const {
  for (std::size_t i = 0; i < sections_.size(); ++i)
    if (sections_[i].indexTitle == title) return i;
  return std::nullopt;
}

FetchedResultsSectionInfo FetchedResultsController::infoOf(const Results& r,
                                                           std::size_t section) const {
  // Copies the section's object pointers, so the info stays valid after the controller installs
  // new results.
  const Section& s = r.sections[section];
  auto first = r.objects.begin() + static_cast<std::ptrdiff_t>(s.begin);
  return FetchedResultsSectionInfo(s.name, s.indexTitle,
                                   {first, first + static_cast<std::ptrdiff_t>(s.count)});
}

std::vector<FetchedResultsSectionInfo> FetchedResultsController::sections() const {
  // sectionOf is left empty because infoOf does not read it.
  Results view{objects_, sections_, {}};
  std::vector<FetchedResultsSectionInfo> out;
  out.reserve(sections_.size());
  for (std::size_t i = 0; i < sections_.size(); ++i) out.push_back(infoOf(view, i));
  return out;
}

IndexPath FetchedResultsController::pathOf(const Results& r, std::size_t flat) const {
  // Needs r.sectionOf filled; a row is the flat index minus its section's begin.
  std::size_t s = r.sectionOf[flat];
  return {s, flat - r.sections[s].begin};
}

ManagedObjectPtr FetchedResultsController::objectAtIndexPath(const IndexPath& p) const {
  // Both indices are bounds-checked, so an out-of-range path gives null instead of undefined
  // access.
  if (p.section >= sections_.size() || p.row >= sections_[p.section].count) return nullptr;
  return objects_[sections_[p.section].begin + p.row];
}

std::optional<IndexPath> FetchedResultsController::indexPathForObject(
    const ManagedObjectPtr& object) const {
  auto it = indexOf_.find(object.get());
  if (it == indexOf_.end()) return std::nullopt;
  std::size_t s = sectionOf_[it->second];
  return IndexPath{s, it->second - sections_[s].begin};
}

void FetchedResultsController::objectsDidChange(const ContextNotification& note) {
  auto delegate = delegate_.lock();
  // Notices are ignored until a fetch succeeded and while no delegate is alive.
  if (!fetched_ || !delegate) return;
  bool relevant = false;
  std::unordered_set<const ManagedObject*> updated;
  auto ours = [&](const ManagedObjectPtr& o) {
    // An object counts when its entity's name equals the request's entity name, or when it is
    // already among the results.
    return o && (o->entity().name() == request_.entityName || indexOf_.count(o.get()));
  };
  for (const auto* list : {&note.inserted, &note.deleted})
    for (const auto& o : *list) relevant = relevant || ours(o);
  for (const auto* list : {&note.updated, &note.refreshed})
    for (const auto& o : *list)
      if (ours(o)) {
        relevant = true;
        // Only updated or refreshed objects can produce an Update change; inserted and deleted
        // ones just trigger the refetch.
        updated.insert(o.get());
      }
  if (!relevant) return;
  auto fresh = fetch(nullptr);
  // A failed or out-of-order fetch leaves the last results standing.
  if (!fresh) return;

  // Keeps the controller alive while delegate callbacks run, even if a delegate drops its last
  // reference.
  auto self = shared_from_this();
  // The old results are moved out before install so that both versions exist for the diff;
  // oldIndex identifies survivors by pointer.
  Results old{std::move(objects_), std::move(sections_), std::move(sectionOf_)};
  auto oldIndex = std::move(indexOf_);
  install(std::move(*fresh));
  const Results now{objects_, sections_, sectionOf_};

  // Sections: gone or new by name; survivors whose order changed count as both.
  std::unordered_map<std::string, std::size_t> newSectionIndex;
  for (std::size_t i = 0; i < now.sections.size(); ++i) newSectionIndex[now.sections[i].name] = i;
  std::vector<char> oldSectionGone(old.sections.size(), 1), newSectionFresh(now.sections.size(), 1);
  {
    // Surviving old sections, in old order, with their new indices. The longest increasing run
    // stays in place; the rest are reported as deleted and re-inserted. For old [A,B,C] and new
    // [B,A,C], values {1,0,2} keep A and C, so B is deleted at 1 and inserted at 0.
    std::vector<std::size_t> values, oldIds;
    for (std::size_t i = 0; i < old.sections.size(); ++i) {
      auto it = newSectionIndex.find(old.sections[i].name);
      if (it == newSectionIndex.end()) continue;
      values.push_back(it->second);
      oldIds.push_back(i);
    }
    auto kept = heaviestIncreasingChain(values, std::vector<std::uint64_t>(values.size(), 1),
                                        now.sections.size());
    for (std::size_t k = 0; k < values.size(); ++k)
      if (kept[k]) oldSectionGone[oldIds[k]] = 0, newSectionFresh[values[k]] = 0;
  }

  struct Change {
    ManagedObjectPtr object;
    std::optional<IndexPath> from, to;
  };
  std::vector<Change> deletes, inserts, moves, updates;
  // Deletes carry paths into the old results, and inserts carry paths into the new results.
  for (std::size_t i = 0; i < old.objects.size(); ++i)
    if (!indexOf_.count(old.objects[i].get()))
      deletes.push_back({old.objects[i], pathOf(old, i), std::nullopt});
  // Ranks survivors in new order, so the chain's values are dense from 0 to survivors-1, within
  // the range it is given.
  std::vector<std::size_t> survivorRank(now.objects.size(), 0);
  std::size_t survivors = 0;
  for (std::size_t j = 0; j < now.objects.size(); ++j) {
    if (oldIndex.count(now.objects[j].get()))
      survivorRank[j] = survivors++;
    else
      inserts.push_back({now.objects[j], std::nullopt, pathOf(now, j)});
  }
  // Objects that did not change keep their relative order unless ties were
  // broken differently, so they weigh more than all updated ones together.
  std::vector<std::size_t> values, oldPos, newPos;
  std::vector<std::uint64_t> weights;
  for (std::size_t i = 0; i < old.objects.size(); ++i) {
    auto it = indexOf_.find(old.objects[i].get());
    if (it == indexOf_.end()) continue;
    values.push_back(survivorRank[it->second]);
    oldPos.push_back(i);
    newPos.push_back(it->second);
    // With 3 survivors, each unchanged object weighs 4 and each updated one weighs 1. One
    // unchanged object outweighs every updated one combined, so the chain never gives up an
    // unchanged object to keep updated ones in place.
    weights.push_back(updated.count(old.objects[i].get()) ? 1 : survivors + 1);
  }
  auto inPlace = heaviestIncreasingChain(values, weights, survivors);
  for (std::size_t k = 0; k < values.size(); ++k) {
    std::size_t os = old.sectionOf[oldPos[k]], ns = now.sectionOf[newPos[k]];
    // An object also counts as moved when it changes section or when its old or new section is
    // itself reported, so every row of a re-inserted section arrives as a move.
    bool moved = !inPlace[k] || old.sections[os].name != now.sections[ns].name ||
                 oldSectionGone[os] || newSectionFresh[ns];
    Change c{old.objects[oldPos[k]], pathOf(old, oldPos[k]), pathOf(now, newPos[k])};
    if (moved)
      moves.push_back(std::move(c));
    else if (updated.count(c.object.get()))
      updates.push_back(std::move(c));
  }

  bool anySection =
      std::find(oldSectionGone.begin(), oldSectionGone.end(), 1) != oldSectionGone.end() ||
      std::find(newSectionFresh.begin(), newSectionFresh.end(), 1) != newSectionFresh.end();
  // Nothing changed, so the delegate receives no calls at all.
  if (!anySection && deletes.empty() && inserts.empty() && moves.empty() && updates.empty()) return;
  delegate->controllerWillChangeContent(*this);
  // Section deletions use old indices and go first; section insertions use new indices.
  for (std::size_t i = 0; i < old.sections.size(); ++i)
    if (oldSectionGone[i])
      delegate->controllerDidChangeSection(*this, infoOf(old, i), i,
                                           FetchedResultsChangeType::Delete);
  for (std::size_t i = 0; i < now.sections.size(); ++i)
    if (newSectionFresh[i])
      delegate->controllerDidChangeSection(*this, infoOf(now, i), i,
                                           FetchedResultsChangeType::Insert);
  const std::pair<std::vector<Change>*, FetchedResultsChangeType> groups[] = {
      {&deletes, FetchedResultsChangeType::Delete},
      {&inserts, FetchedResultsChangeType::Insert},
      {&moves, FetchedResultsChangeType::Move},
      {&updates, FetchedResultsChangeType::Update}};
  // Objects follow in group order: deletes, inserts, moves, then updates. Each change carries its
  // old path, new path, or both.
  for (const auto& [list, type] : groups)
    for (const auto& c : *list)
      delegate->controllerDidChangeObject(*this, c.object, c.from, type, c.to);
  delegate->controllerDidChangeContent(*this);
}

}  // namespace store
