// deps: sdk_analytics platform_store kvt_testkit
#include <benchmark/benchmark.h>

#include <atomic>
#include <string>

#include "bench/outcome.h"
#include "platform/base/keyed_archive.h"
#include "platform/runloop/run_loop.h"
#include "platform/store/context.h"
#include "platform/store/coordinator.h"
#include "platform/store/persistent_store.h"
#include "sdk/analytics/ana_log.h"
#include "sdk/analytics/data_store.h"
#include "sdk/analytics/dispatcher.h"
#include "tests/kit/temp_dir.h"
#include "tests/kit/test_server.h"

namespace {

// Each benchmark writes or sends this many hits per iteration. With Iterations(1), the
// items-per-second figure is 10000 divided by the one measured run.
constexpr int kHits = 10000;

// Only "el" changes with `i` ("item 0", "item 1", …), so every hit has the same fifteen keys and
// nearly the same size.
base::Dictionary hitParameters(int i) {
  return {
      {"v", "1"},         {"tid", "UA-1-1"},     {"cid", "0b9f7a9e-3c1d-4c55-9a54-7e0e1c2f1a11"},
      {"_v", "mi1b4"},    {"an", "KVT"},         {"av", "1.0"},
      {"aip", "1"},       {"sd", "24-bit"},      {"sr", "320x480"},
      {"ul", "en"},       {"t", "event"},        {"cd", "timeline"},
      {"ec", "uiAction"}, {"ea", "buttonPress"}, {"el", "item " + std::to_string(i)}};
}

// Hits written as the dispatcher writes them: one insert and one save each.
void AnalyticsHitStoreInsert(benchmark::State& state) {
  for (auto _ : state) {
    // A new directory each iteration, so every run starts from an empty store file.
    kit::TempDir dir;
    auto store =
        ANADataStore::dataStoreWithPath((dir.path() / "analytics-v2.sql").string(), nullptr);
    for (int i = 0; i < kHits; ++i) {
      // Each hit is saved on its own at 153 before the next is added, so the time includes 10000
      // separate saves.
      auto hit = store->addHit(nullptr);
      hit->setTimestamp(base::Date::fromTimeIntervalSinceReferenceDate(i));
      hit->setParameters(hitParameters(i));
      hit->setDispatchUrl("http://127.0.0.1/collect");
      if (!store->save(nullptr)) state.SkipWithError("save failed");
    }
  }
  // 1 iteration × 10000 items.
  state.SetItemsProcessed(state.iterations() * kHits);
}
BENCHMARK(AnalyticsHitStoreInsert)->Unit(benchmark::kMillisecond)->Iterations(1);

// Rows with the same four fields a stored hit carries, so that only the platform store is
// measured, without the analytics layer.
std::shared_ptr<store::ManagedObjectModel> rawModel() {
  auto m = std::make_shared<store::ManagedObjectModel>();
  auto& e = m->addEntity("Row");
  e.addAttribute("timestamp", store::AttributeType::Date);
  e.addAttribute("parametersData", store::AttributeType::Binary);
  e.addAttribute("dispatchUrl", store::AttributeType::String);
  e.addAttribute("anaVersion", store::AttributeType::String);
  m->finish();
  return m;
}

// The platform store's raw rate for rows of the same shape, one save each and
// all in one save.
void PlatformStoreRawInsert(benchmark::State& state) {
  // Arg(1) saves after every row; with Arg(0) the single save at 192 writes all 10000 rows at
  // once.
  const bool savePerRow = state.range(0) != 0;
  // Archived once, before the timed loop, so each row holds the same blob and archiving is left
  // out of the timing.
  const base::Data blob =
      base::KeyedArchiver::archivedDataWithRootObject(base::Value(hitParameters(0)));
  for (auto _ : state) {
    kit::TempDir dir;
    auto coordinator = store::PersistentStoreCoordinator::create(rawModel());
    coordinator->addPersistentStore(store::kSQLiteStoreType, "",
                                    (dir.path() / "raw.sqlite").string(), {});
    auto ctx = store::ManagedObjectContext::create(store::ConcurrencyType::MainQueue);
    ctx->setPersistentStoreCoordinator(coordinator);
    for (int i = 0; i < kHits; ++i) {
      auto o = ctx->insertNewObject("Row");
      o->setValue("timestamp", base::Date::fromTimeIntervalSinceReferenceDate(i));
      o->setValue("parametersData", blob);
      o->setValue("dispatchUrl", "http://127.0.0.1/collect");
      o->setValue("anaVersion", "2.0b4");
      if (savePerRow && !ctx->save()) state.SkipWithError("save failed");
    }
    if (!ctx->save()) state.SkipWithError("save failed");
  }
  state.SetItemsProcessed(state.iterations() * kHits);
}
BENCHMARK(PlatformStoreRawInsert)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(1);

// 10,000 hits queued, stored and sent one at a time to a loopback endpoint.
void AnalyticsStoreAndDispatch(benchmark::State& state) {
  // Analytics logging is silenced so that writing log lines is not timed; 227 restores the default
  // sink by passing nullptr.
  anaSetLogSinkForTesting([](const std::string&) {});
  for (auto _ : state) {
    kit::TempDir dir;
    kit::TestServer server;
    // Atomic because the handler runs on the server's threads while the run loop below reads it.
    std::atomic<int> received{0};
    server.post("/collect", [&](const httplib::Request&, httplib::Response& res) {
      ++received;
      res.status = 200;
    });
    base::Error error;
    auto dispatcher = ANADispatcher::dispatcherWithDatastorePath(
        (dir.path() / "analytics-v2.sql").string(), -1, &error);
    // `break` leaves the timed loop, so a missing dispatcher ends the benchmark instead of running
    // it empty.
    if (!dispatcher) {
      state.SkipWithError("no dispatcher");
      break;
    }
    const std::string url = server.url("/collect");
    for (int i = 0; i < kHits; ++i) dispatcher->queueDispatch(hitParameters(i), url);
    // The hits are not yet in the store when queued. Turning the main run loop lets them be
    // stored, and the wait ends once the store holds all 10000 or the 600 limit passes.
    rl::RunLoop::main().runUntil(
        [&] { return dispatcher->dataStore()->hitCount(nullptr) == kHits; }, 600);
    // Sending starts only after every hit is stored.
    dispatcher->dispatch();
    // The run ends when the server has counted every hit and the dispatcher is no longer sending.
    rl::RunLoop::main().runUntil(
        [&] { return received.load() >= kHits && !dispatcher->isSending(); }, 600);
    if (received.load() != kHits) state.SkipWithError("not every hit arrived");
    // This runs while `dir` and `server` still exist, since both are destroyed at the end of the
    // iteration, after it.
    dispatcher->wait_and_release();
  }
  state.SetItemsProcessed(state.iterations() * kHits);
  anaSetLogSinkForTesting(nullptr);
}
BENCHMARK(AnalyticsStoreAndDispatch)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

// Running and reporting are delegated to `bench::runAll`.
int main(int argc, char** argv) { return bench::runAll(argc, argv); }
