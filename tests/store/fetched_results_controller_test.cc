/*
 * Tests a fetched results controller over Photo objects sectioned by their gallery's title. The
 * tests cover section layout, index paths and index titles, rejected requests, and the change
 * reports sent to a delegate. Recorder turns each delegate call into a short log line and groups
 * object and section changes into one Burst per will/did pair. replay applies a burst to a Table
 * snapshot the way a table view would, so a test can check that the reported changes rebuild
 * exactly the controller's new sections. The fixture saves two galleries and four photos, one with
 * no gallery, before every test.
 */
#include "platform/store/fetched_results_controller.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "platform/store/errors.h"
#include "platform/store/predicate.h"
#include "tests/store/store_fixture.h"

using namespace store;
using namespace storetest;

namespace {

// Photos carry "name" and galleries "title", so log lines and assertions can name either kind.
std::string nameOf(const ManagedObjectPtr& o) {
  return o->valueForKey(o->entity().name() == "Photo" ? "name" : "title").string();
}

// Prints "section.row", or nothing for an absent path, so inserts log as "->1.0" and deletes as
// "1.0->".
std::string pathText(const std::optional<IndexPath>& p) {
  return p ? std::to_string(p->section) + "." + std::to_string(p->row) : "";
}

// Writes every call down, one line each.
class Recorder : public FetchedResultsControllerDelegate {
 public:
  // Keeps the object itself plus its old and new paths. Inserts have no from and deletes no to.
  struct ObjectChange {
    ManagedObjectPtr object;
    std::optional<IndexPath> from, to;
    FetchedResultsChangeType type;
  };
  struct SectionChange {
    std::string name;
    std::size_t index;
    FetchedResultsChangeType type;
  };

  // Each will-change starts a new Burst, and the object and section calls that follow append to
  // the latest one.
  void controllerWillChangeContent(FetchedResultsController&) override {
    log.push_back("will");
    bursts.emplace_back();
  }
  void controllerDidChangeObject(FetchedResultsController&, const ManagedObjectPtr& object,
                                 std::optional<IndexPath> from, FetchedResultsChangeType type,
                                 std::optional<IndexPath> to) override {
    // Maps the change type's underlying value to its log tag; slot 0 is not used by any type the
    // tests see.
    static const char* const kNames[] = {"", "ins", "del", "mov", "upd"};
    log.push_back(std::string(kNames[static_cast<int>(type)]) + " " + pathText(from) + "->" +
                  pathText(to) + " " + nameOf(object));
    bursts.back().objects.push_back({object, from, to, type});
  }
  void controllerDidChangeSection(FetchedResultsController&, const FetchedResultsSectionInfo& s,
                                  std::size_t index, FetchedResultsChangeType type) override {
    // Every type but Insert logs as "sec-". The name comes last, so the unnamed section logs as
    // "sec+ 0 " with a trailing space.
    log.push_back(std::string(type == FetchedResultsChangeType::Insert ? "sec+ " : "sec- ") +
                  std::to_string(index) + " " + s.name());
    bursts.back().sections.push_back({s.name(), index, type});
  }
  void controllerDidChangeContent(FetchedResultsController&) override { log.push_back("did"); }
  // Overrides only the unnamed section and only when noneTitle is set. Returning nullopt leaves
  // the controller's default title.
  std::optional<std::string> controllerSectionIndexTitleForSectionName(
      FetchedResultsController&, const std::string& name) override {
    if (name.empty() && noneTitle) return noneTitle;
    return std::nullopt;
  }

  // One per will-change / did-change pair.
  struct Burst {
    std::vector<ObjectChange> objects;
    std::vector<SectionChange> sections;
  };
  std::vector<std::string> log;
  std::vector<Burst> bursts;
  std::optional<std::string> noneTitle;
};

// Sections as names and object lists, for comparing states.
struct Table {
  // Rows hold raw object pointers compared by identity, so two tables match only when the very
  // same objects sit in the same places.
  std::vector<std::string> names;
  std::vector<std::vector<const ManagedObject*>> rows;
  friend bool operator==(const Table&, const Table&) = default;
  // gtest calls this to print a Table on failure. It reads "name", which suits the Photo rows
  // these tables hold.
  friend void PrintTo(const Table& t, std::ostream* os) {
    for (std::size_t s = 0; s < t.names.size(); ++s) {
      *os << "[" << t.names[s] << ":";
      for (const auto* o : t.rows[s]) *os << " " << o->valueForKey("name").string();
      *os << "] ";
    }
  }
};

Table tableOf(const FetchedResultsController& c) {
  Table t;
  for (const auto& s : c.sections()) {
    t.names.push_back(s.name());
    t.rows.emplace_back();
    for (const auto& o : s.objects()) t.rows.back().push_back(o.get());
  }
  return t;
}

// Replays reported changes on the old table the way a table view does:
// deletions by old paths, then insertions by new paths in ascending order.
Table replay(const Table& old, const Recorder::Burst& r) {
  // Removals are flagged by old index and applied together later, so every from path in the burst
  // keeps pointing into the old table while marking.
  std::vector<char> sectionGone(old.names.size(), 0);
  std::vector<std::vector<char>> rowGone;
  for (const auto& rows : old.rows) rowGone.emplace_back(rows.size(), 0);
  std::vector<std::pair<std::size_t, std::string>> freshSections;
  for (const auto& s : r.sections) {
    if (s.type == FetchedResultsChangeType::Delete) {
      EXPECT_LT(s.index, old.names.size());
      EXPECT_EQ(old.names[s.index], s.name);
      sectionGone.at(s.index) = 1;
    } else {
      freshSections.emplace_back(s.index, s.name);
    }
  }
  std::vector<std::pair<IndexPath, const ManagedObject*>> arrivals;
  for (const auto& c : r.objects) {
    // A move counts as a removal at its old path plus an insertion at its new one. An update is
    // neither, so replay leaves an updated object in its old slot.
    if (c.type == FetchedResultsChangeType::Delete || c.type == FetchedResultsChangeType::Move) {
      // The reported old path must point at that very object in the old table.
      EXPECT_EQ(old.rows.at(c.from->section).at(c.from->row), c.object.get());
      rowGone[c.from->section][c.from->row] = 1;
    }
    if (c.type == FetchedResultsChangeType::Insert || c.type == FetchedResultsChangeType::Move)
      arrivals.emplace_back(*c.to, c.object.get());
  }
  // Survivors are collected before any insertion, so to paths are read against the new layout
  // only.
  Table kept;
  for (std::size_t s = 0; s < old.names.size(); ++s) {
    if (sectionGone[s]) continue;
    kept.names.push_back(old.names[s]);
    kept.rows.emplace_back();
    for (std::size_t i = 0; i < old.rows[s].size(); ++i)
      if (!rowGone[s][i]) kept.rows.back().push_back(old.rows[s][i]);
  }
  // Sections go in by ascending index, so each index is checked against the sections placed so
  // far. An index past the end yields an empty Table, which then fails the caller's comparison.
  std::sort(freshSections.begin(), freshSections.end());
  for (const auto& [index, name] : freshSections) {
    if (index > kept.names.size()) return {};
    kept.names.insert(kept.names.begin() + static_cast<std::ptrdiff_t>(index), name);
    kept.rows.insert(kept.rows.begin() + static_cast<std::ptrdiff_t>(index),
                     std::vector<const ManagedObject*>());
  }
  // Arrivals go in by ascending (section, row). For two inserts at 1.0 and 1.1 into an empty
  // section, 1.0 goes first and makes room for 1.1; in the other order 1.1 would exceed the row
  // count and replay would return an empty Table.
  std::sort(arrivals.begin(), arrivals.end(), [](const auto& a, const auto& b) {
    return std::make_pair(a.first.section, a.first.row) <
           std::make_pair(b.first.section, b.first.row);
  });
  for (const auto& [p, o] : arrivals) {
    // A path past the end of its section, or to a missing section, gives an empty Table.
    if (p.section >= kept.rows.size() || p.row > kept.rows[p.section].size()) return {};
    auto& rows = kept.rows[p.section];
    rows.insert(rows.begin() + static_cast<std::ptrdiff_t>(p.row), o);
  }
  return kept;
}

class FetchedResultsTest : public ::testing::Test {
 public:
  void SetUp() override {
    stack_ = openStack((dir_.path() / "t.sqlite").string());
    ASSERT_TRUE(stack_.context) << stack_.error.localizedDescription();
    // "beta" is lowercase, and the sections sort as the unnamed one (loose), then Alpha (a1, a2),
    // then beta (b1).
    alpha_ = gallery("Alpha");
    beta_ = gallery("beta");
    photo("a1", 10, alpha_);
    photo("a2", 20, alpha_);
    photo("b1", 30, beta_);
    photo("loose", 40, nullptr);
    ASSERT_TRUE(ctx()->save());
  }

  const ContextPtr& ctx() { return stack_.context; }
  ManagedObjectPtr gallery(const std::string& title) {
    auto g = ctx()->insertNewObject("Gallery");
    g->setValue("title", title);
    return g;
  }
  ManagedObjectPtr photo(const std::string& name, int size, const ManagedObjectPtr& in) {
    auto p = ctx()->insertNewObject("Photo");
    p->setValue("name", name);
    p->setValue("size", size);
    if (in) p->setObject("gallery", in);
    return p;
  }
  // Returns the first photo with that name, or nullptr when none matches.
  ManagedObjectPtr find(const std::string& name) {
    FetchRequest r("Photo");
    r.predicate = Predicate::format("name == %@", {name});
    auto out = ctx()->executeFetchRequest(r);
    return out && !out->empty() ? out->front() : nullptr;
  }
  // Photos by gallery title then name, sectioned by gallery title.
  FetchedResultsControllerPtr photos(const std::string& predicate = "") {
    // The first sort key is the section key path, so each gallery's photos come out next to each
    // other; nothing is fetched until performFetch.
    FetchRequest r("Photo");
    if (!predicate.empty()) r.predicate = Predicate::format(predicate);
    r.sortDescriptors = {{"gallery.title"}, {"name"}};
    return FetchedResultsController::create(r, ctx(), "gallery.title");
  }

  kit::TempDir dir_;
  Stack stack_;
  ManagedObjectPtr alpha_, beta_;
};

TEST_F(FetchedResultsTest, SectionsPathsAndIndexTitles) {
  auto c = photos();
  // Before performFetch the controller holds no objects.
  EXPECT_TRUE(c->fetchedObjects().empty());
  base::Error error;
  ASSERT_TRUE(c->performFetch(&error)) << error.localizedDescription();

  auto sections = c->sections();
  ASSERT_EQ(sections.size(), 3u);
  std::vector<std::string> names, titles;
  std::vector<std::size_t> counts;
  for (const auto& s : sections) {
    names.push_back(s.name());
    titles.push_back(s.indexTitle());
    counts.push_back(s.numberOfObjects());
  }
  EXPECT_EQ(names, (std::vector<std::string>{"", "Alpha", "beta"}));
  // Default titles take the capitalised first character, so "beta" gives "B" and the unnamed
  // section gives an empty title.
  EXPECT_EQ(titles, (std::vector<std::string>{"", "A", "B"}));
  EXPECT_EQ(counts, (std::vector<std::size_t>{1, 2, 1}));
  EXPECT_EQ(nameOf(sections[1].objects()[1]), "a2");
  EXPECT_EQ(c->fetchedObjects().size(), 4u);

  for (std::size_t s = 0; s < sections.size(); ++s)
    for (std::size_t r = 0; r < sections[s].numberOfObjects(); ++r) {
      auto o = c->objectAtIndexPath({s, r});
      ASSERT_EQ(o, sections[s].objects()[r]);
      EXPECT_EQ(c->indexPathForObject(o), (IndexPath{s, r}));
    }
  // Row 2 is past Alpha's two photos and section 3 is past the three sections, so both give
  // nullptr.
  EXPECT_EQ(c->objectAtIndexPath({1, 2}), nullptr);
  EXPECT_EQ(c->objectAtIndexPath({3, 0}), nullptr);
  // A gallery is not among the fetched photos, so it has no path.
  EXPECT_EQ(c->indexPathForObject(alpha_), std::nullopt);
  EXPECT_EQ(c->indexPathForObject(nullptr), std::nullopt);

  EXPECT_EQ(c->sectionIndexTitles(), (std::vector<std::string>{"", "A", "B"}));
  EXPECT_EQ(c->sectionForSectionIndexTitle("B", 2), 2u);
  EXPECT_EQ(c->sectionForSectionIndexTitle("Z", 0), std::nullopt);

  // The delegate may name titles; titles shared by sections are listed once.
  auto d = std::make_shared<Recorder>();
  // With the unnamed section also titled "A", the title list drops the repeat, and "A" resolves to
  // section 0, the first section bearing it.
  d->noneTitle = "A";
  c->setDelegate(d);
  EXPECT_EQ(c->sections()[0].indexTitle(), "A");
  EXPECT_EQ(c->sectionIndexTitles(), (std::vector<std::string>{"A", "B"}));
  EXPECT_EQ(c->sectionForSectionIndexTitle("A", 0), 0u);
}

TEST_F(FetchedResultsTest, DefaultIndexTitleIsTheFirstCharacterCapitalised) {
  auto c = photos();
  const std::pair<const char*, const char*> cases[] = {
      {"", ""},
      {"zebra", "Z"},
      {"\xC3\xA9lan", "\xC3\x89"},  // precomposed e-acute
      {"e\xCC\x81"
       "cole",
       "E\xCC\x81"},  // e + combining acute stays whole
      {"9 lives", "9"},
      {"\xD0\xB6\xD1\x83\xD0\xBA", "\xD0\x96"},  // Cyrillic
  };
  // Called without performFetch, since only the section name goes in.
  for (const auto& [name, title] : cases)
    EXPECT_EQ(c->sectionIndexTitleForSectionName(name), title) << name;
}

TEST_F(FetchedResultsTest, WithoutKeyPathEverythingIsOneUnnamedSection) {
  FetchRequest r("Photo");
  // Sorting by size descending puts loose, at 40, first.
  r.sortDescriptors = {{"size", false}};
  auto c = FetchedResultsController::create(r, ctx());
  ASSERT_TRUE(c->performFetch());
  ASSERT_EQ(c->numberOfSections(), 1u);
  EXPECT_EQ(c->sections()[0].name(), "");
  EXPECT_EQ(nameOf(c->objectAtIndexPath({0, 0})), "loose");
  EXPECT_EQ(c->sections()[0].numberOfObjects(), 4u);
}

TEST_F(FetchedResultsTest, BadRequestsFailWithAClearError) {
  struct Case {
    const char* what;
    const char* entity;
    std::vector<SortDescriptor> sorts;
    const char* keyPath;
  };
  // Each case must fail in performFetch with the store's general error in the Cocoa domain,
  // leaving the controller with no objects and no sections.
  const Case cases[] = {
      {"no sort descriptors", "Photo", {}, ""},
      {"unknown key", "Photo", {{"name"}}, "nope"},
      {"unknown key after a relationship", "Photo", {{"name"}}, "gallery.nope"},
      {"key path ends on a relationship", "Photo", {{"name"}}, "gallery"},
      {"key path through a to-many", "Gallery", {{"title"}}, "photos.name"},
      {"sections out of order", "Photo", {{"size"}}, "gallery.title"},
  };
  // This unsaved insert is still fetched, so the sorted photos read Alpha, beta, Alpha, beta and
  // then the unnamed one.
  photo("b0", 15, beta_);  // sorted by size, beta now sits between two Alpha photos
  for (const auto& t : cases) {
    FetchRequest r(t.entity);
    r.sortDescriptors = t.sorts;
    auto c = FetchedResultsController::create(r, ctx(), t.keyPath);
    base::Error error;
    EXPECT_FALSE(c->performFetch(&error)) << t.what;
    EXPECT_EQ(error.domain(), base::kCocoaErrorDomain) << t.what;
    EXPECT_EQ(error.code(), kStoreGeneralError) << t.what;
    EXPECT_FALSE(error.localizedDescription().empty());
    EXPECT_TRUE(c->fetchedObjects().empty()) << t.what;
    EXPECT_EQ(c->numberOfSections(), 0u) << t.what;
  }

  // An unknown entity fails only when fetched, but a null context makes create throw.
  FetchRequest unknown("Nope");
  unknown.sortDescriptors = {{"name"}};
  base::Error error;
  EXPECT_FALSE(FetchedResultsController::create(unknown, ctx())->performFetch(&error));
  EXPECT_FALSE(error.localizedDescription().empty());
  EXPECT_THROW(FetchedResultsController::create(unknown, nullptr), base::Exception);
}

TEST_F(FetchedResultsTest, ReportsEachKindOfChange) {
  struct Case {
    const char* what;
    const char* predicate;
    std::function<void(FetchedResultsTest&)> change;
    std::vector<std::string> expected;
  };
  // Expected lines follow the fixture's saved layout. For example, gamma sorts after beta and
  // opens section 3, and b1 moved into Alpha lands after a2 at 1.2 while beta closes.
  const std::vector<Case> cases = {
      {"insert into a section",
       "",
       [](auto& t) { t.photo("a0", 1, t.alpha_); },
       {"will", "ins ->1.0 a0", "did"}},
      {"insert opening a section",
       "",
       [](auto& t) { t.photo("g1", 1, t.gallery("gamma")); },
       {"will", "sec+ 3 gamma", "ins ->3.0 g1", "did"}},
      {"delete closing a section",
       "",
       [](auto& t) { t.ctx()->deleteObject(t.find("b1")); },
       {"will", "sec- 2 beta", "del 2.0-> b1", "did"}},
      {"sort key change moves",
       "",
       [](auto& t) { t.find("a1")->setValue("name", "a3"); },
       {"will", "mov 1.0->1.1 a3", "did"}},
      {"other change updates",
       "",
       [](auto& t) { t.find("a2")->setValue("size", 99); },
       {"will", "upd 1.1->1.1 a2", "did"}},
      {"section change moves across sections",
       "",
       [](auto& t) { t.find("b1")->setObject("gallery", t.alpha_); },
       {"will", "sec- 2 beta", "mov 2.0->1.2 b1", "did"}},
      {"leaving the predicate deletes",
       "size < 35",
       [](auto& t) { t.find("a1")->setValue("size", 50); },
       {"will", "del 0.0-> a1", "did"}},
      {"entering the predicate inserts",
       "size < 35",
       [](auto& t) { t.find("loose")->setValue("size", 5); },
       {"will", "sec+ 0 ", "ins ->0.0 loose", "did"}},
      {"a change elsewhere in the predicate's range stays quiet",
       "size < 35",
       [](auto& t) { t.find("loose")->setValue("size", 45); },
       {}},
      {"other entities stay quiet", "", [](auto& t) { t.beta_->setValue("rank", 7); }, {}},
      {"several at once",
       "",
       [](auto& t) {
         // Delete, insert and update in one burst: a2 logs as upd 1.1->1.0, and replay leaves it
         // in place, where deleting a1 at 1.0 shifts it to 1.0 by itself.
         t.ctx()->deleteObject(t.find("a1"));
         t.photo("b0", 1, t.beta_);
         t.find("a2")->setValue("size", 1);
       },
       {"will", "del 1.0-> a1", "ins ->2.0 b0", "upd 1.1->1.0 a2", "did"}},
  };
  for (const auto& t : cases) {
    // Drops the previous case's unsaved changes, so each case starts from the saved fixture.
    ctx()->rollback();
    auto c = photos(t.predicate);
    auto d = std::make_shared<Recorder>();
    c->setDelegate(d);
    ASSERT_TRUE(c->performFetch()) << t.what;
    Table before = tableOf(*c);
    t.change(*this);
    // The log is read only after pending changes are processed.
    ctx()->processPendingChanges();
    EXPECT_EQ(d->log, t.expected) << t.what;
    Table after = before;
    // Bursts are replayed in order, each onto the result of the last.
    for (const auto& b : d->bursts) after = replay(after, b);
    EXPECT_EQ(after, tableOf(*c)) << t.what;
  }
}

// With no delegate the results stay as fetched: 4 photos after the insert, and 5 only after
// fetching again.
TEST_F(FetchedResultsTest, WithoutDelegateResultsStayUntilTheNextFetch) {
  auto c = photos();
  ASSERT_TRUE(c->performFetch());
  photo("a0", 1, alpha_);
  ctx()->processPendingChanges();
  EXPECT_EQ(c->fetchedObjects().size(), 4u);
  ASSERT_TRUE(c->performFetch());
  EXPECT_EQ(c->fetchedObjects().size(), 5u);
}

TEST_F(FetchedResultsTest, FollowsChangesSavedByAnotherContext) {
  auto c = photos();
  auto d = std::make_shared<Recorder>();
  c->setDelegate(d);
  ASSERT_TRUE(c->performFetch());

  // A second context on the same coordinator, unrelated to ctx, which learns of the save only
  // through the merged notification.
  auto worker = ManagedObjectContext::create(ConcurrencyType::PrivateQueue);
  worker->setPersistentStoreCoordinator(stack_.coordinator);
  std::optional<ContextNotification> saved;
  // Observes did-save notifications from the worker only and keeps the last one.
  auto token = addContextObserver(kContextDidSaveNotification, worker.get(),
                                  [&](const ContextNotification& n) { saved = n; });
  worker->performAndWait([&] {
    FetchRequest r("Gallery");
    r.predicate = Predicate::format("title == 'beta'");
    auto beta = worker->executeFetchRequest(r)->front();
    auto p = worker->insertNewObject("Photo");
    p->setValue("name", "b2");
    p->setObject("gallery", beta);
    ASSERT_TRUE(worker->save());
  });
  // Removed before the merge, so only the worker's own save is held.
  removeContextObserver(token);
  ASSERT_TRUE(saved);
  ctx()->mergeChangesFromContextDidSaveNotification(*saved);
  // b2 sorts after b1 in beta and is reported as an insert at 2.1.
  EXPECT_EQ(d->log, (std::vector<std::string>{"will", "ins ->2.1 b2", "did"}));
  EXPECT_EQ(nameOf(c->objectAtIndexPath({2, 1})), "b2");
}

TEST_F(FetchedResultsTest, ReportedChangesAlwaysRebuildTheNewResults) {
  auto c = photos("size < 80");
  auto d = std::make_shared<Recorder>();
  c->setDelegate(d);
  ASSERT_TRUE(c->performFetch());
  // A null entry lets photos leave every gallery and join the unnamed section, while the two new
  // galleries open further sections.
  std::vector<ManagedObjectPtr> galleries = {alpha_, beta_, gallery("gamma"), gallery("delta"),
                                             nullptr};
  // The fixed seed makes every run draw the same operations.
  std::mt19937 rng(20240611);
  // Uniform index in 0..n-1; callers pass only non-zero n.
  auto pick = [&](std::size_t n) {
    return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng);
  };
  int serial = 0;
  // Each of 300 steps applies one to three random operations and then checks replayed, live and
  // freshly fetched tables against each other.
  for (int step = 0; step < 300; ++step) {
    Table before = tableOf(*c);
    d->bursts.clear();
    FetchRequest all("Photo");
    // All photos, including unsaved ones and those outside the predicate, fetched once per step,
    // so a target may already be deleted by an earlier operation in the same step.
    auto live = *ctx()->executeFetchRequest(all);
    for (std::size_t k = 0, n = 1 + pick(3); k < n; ++k) {
      auto target = live.empty() ? nullptr : live[pick(live.size())];
      // With no photos only insertion is possible. Otherwise: 0 inserts, 1 deletes, 2 renames, 3
      // moves to another gallery, 4 resizes and 5 saves.
      auto op = live.empty() ? 0 : pick(6);
      switch (op) {
        case 0:
          // Names repeat every 17 photos, so rows with equal names share the sort keys.
          photo("p" + std::to_string(serial++ % 17), static_cast<int>(pick(100)),
                galleries[pick(galleries.size())]);
          break;
        case 1:
          if (!target->isDeleted()) ctx()->deleteObject(target);
          break;
        case 2:
          if (!target->isDeleted()) target->setValue("name", "p" + std::to_string(pick(17)));
          break;
        case 3:
          if (!target->isDeleted()) target->setObject("gallery", galleries[pick(galleries.size())]);
          break;
        case 4:
          // Sizes run 0 to 99 against the size < 80 predicate, so a resize can take a photo into
          // or out of the results.
          if (!target->isDeleted()) target->setValue("size", static_cast<int>(pick(100)));
          break;
        default:
          ASSERT_TRUE(ctx()->save());
          break;
      }
    }
    ctx()->processPendingChanges();
    Table now = tableOf(*c);
    // A save inside the step makes a burst of its own.
    Table replayed = before;
    // An update's old path must hold that object in the table as replayed so far, not only in the
    // table from before the step.
    for (const auto& b : d->bursts) {
      for (const auto& u : b.objects) {
        if (u.type == FetchedResultsChangeType::Update) {
          ASSERT_EQ(replayed.rows.at(u.from->section).at(u.from->row), u.object.get());
        }
      }
      replayed = replay(replayed, b);
    }
    ASSERT_EQ(replayed, now) << "step " << step;
    // After the last burst, each updated object must sit at its reported new path in the live
    // controller.
    if (!d->bursts.empty())
      for (const auto& u : d->bursts.back().objects) {
        if (u.type == FetchedResultsChangeType::Update) {
          ASSERT_EQ(c->objectAtIndexPath(*u.to), u.object);
        }
      }
    // A new controller fetching from scratch must agree with the one maintained by change reports.
    auto fresh = photos("size < 80");
    ASSERT_TRUE(fresh->performFetch());
    ASSERT_EQ(tableOf(*fresh), now) << "step " << step;
  }
}

}  // namespace
