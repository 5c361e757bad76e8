// deps: content kvt_testkit
// The timeline's two hot paths, each beside a plain baseline:
// - one 50-item feed page parsed and imported, merged with 200 tweets and
//   sorted newest first, against the raw JSON parser plus raw SQLite
//   inserts of the same rows and a plain sort (goal: at most 3x);
// - a frame of the timeline screen scrolling through 200 items at scale 2
//   (cells reused, heights measured once per reload), against raw cairo
//   drawing the same rows (goal: at most 1.5x).
#include <benchmark/benchmark.h>
#include <cairo.h>
#include <pango/pangocairo.h>
#include <sqlite3.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <string>

#include "bench/ratio.h"
#include "content/kvt_timeline_module.h"
#include "content/model/kvt_timeline_entities.h"
#include "content/timeline/kvt_heartbeat_loader.h"
#include "content/timeline/kvt_timeline_service.h"
#include "content/timeline/kvt_timeline_view_controller.h"
#include "foundation/persistence/managed_object_context_store_saves.h"
#include "foundation/persistence/managed_object_context_store_stack.h"
#include "foundation/persistence/managed_object_data_import.h"
#include "foundation/persistence/managed_object_model_store_stack.h"
#include "foundation/persistence/store_stack.h"
#include "platform/base/device_settings.h"
#include "platform/base/file_manager.h"
#include "platform/base/json.h"
#include "platform/gfx/font.h"
#include "platform/runloop/run_loop.h"
#include "platform/ui/compositor.h"
#include "platform/ui/device.h"
#include "platform/ui/window.h"
#include "shell/menu/kvt_navigation_controller.h"
#include "shell/model/kvt_model.h"
#include "tests/kit/temp_dir.h"

namespace {

constexpr int kFeedItems = 50;
constexpr int kTweets = 200;
constexpr int kScreenItems = 200;

std::string feedPage() {
  nlohmann::json content = nlohmann::json::array();
  for (int i = 0; i < kFeedItems; ++i) {
    const char* types[] = {"News", "ImageGallery", "Media", "LiveUpdate"};
    const std::string type = types[i % 4];
    char date[32];
    std::snprintf(date, sizeof date, "2014-05-%02dT%02d:%02d:00Z", 1 + i % 9, i % 24, i % 60);
    content.push_back({{"type", type}, {"ident", std::to_string(1000 + i)},
                       {"title", "Item " + std::to_string(i) + " from the lake stage"},
                       {"author", "Desk"}, {"link", "http://127.0.0.1/n/" + std::to_string(i)},
                       {"imageUrl", "http://127.0.0.1/i/" + std::to_string(i) + ".png"},
                       {"preface", "<p>A preface &amp; more</p>"}, {"body", "Body"},
                       {"text", "A quote"}, {type == "News" ? "date" : "publishDate", date}});
  }
  return nlohmann::json{{"content", content}}.dump();
}

std::string tweetsReply() {
  nlohmann::json tweets = nlohmann::json::array();
  for (int i = 0; i < kTweets; ++i) {
    char created[64];
    std::snprintf(created, sizeof created, "Sat May %02d %02d:%02d:00 +0000 2014", 1 + i % 9,
                  i % 24, i % 60);
    tweets.push_back({{"id_str", std::to_string(460000000 + i)},
                      {"text", "Tweet number " + std::to_string(i) + " &amp; more"},
                      {"created_at", created},
                      {"user", {{"screen_name", "contest"}, {"name", "Contest"}}}});
  }
  return tweets.dump();
}

struct Sandbox {
  Sandbox() {
    static const bool added = [] {
      KVTAddModule(KVTTimelineModule());
      return true;
    }();
    (void)added;
    saved = *base::device();
    base::DeviceSettings d = saved;
    d.sandboxRoot = (dir.path() / "sandbox").string();
    d.bundlePath = (kit::sourceDir() / "resources").string();
    d.timeZone = "UTC";
    base::setDevice(d);
    base::Sandbox::createDirectories();
  }
  ~Sandbox() { base::setDevice(saved); }
  kit::TempDir dir;
  base::DeviceSettings saved;
};

void BM_TimelineImportAndMerge(benchmark::State& state) {
  Sandbox sandbox;
  const std::string page = feedPage();
  const std::string tweets = tweetsReply();
  const base::Data pageData(page.begin(), page.end());
  const base::Data tweetData(tweets.begin(), tweets.end());
  auto model = KVTManagedObjectModel();
  KVTHeartbeatModelParser parser;
  for (auto _ : state) {
    state.PauseTiming();
    StoreStack::cleanUp();
    StoreStack::initialize();
    ST_setDefaultManagedObjectModel(model);
    StoreStack::setupCoreDataStackWithInMemoryStore();
    auto context = ST_defaultContext();
    state.ResumeTiming();
    // The service's own import of a page and of a tweet answer.
    const auto page = parser.createModelFromJSON(pageData);
    std::vector<store::ManagedObjectPtr> items =
        KVTTimelineService::importFeedItems(*page, context);
    base::Value reply = base::JSONSerialization::JSONObjectWithData(tweetData);
    const auto tweets = KVTTimelineService::importTweets(reply.array(), context);
    items.insert(items.end(), tweets.begin(), tweets.end());
    KVTSortNewestFirst(items);
    bool saved = false;
    ST_saveNestedContextsErrorHandler(context, nullptr, [&] { saved = true; });
    rl::RunLoop::main().runUntil([&] { return saved; }, 60);
    benchmark::DoNotOptimize(items.data());
  }
  StoreStack::cleanUp();
  rl::RunLoop::main().runUntilIdle();
}
BENCHMARK(BM_TimelineImportAndMerge)->Unit(benchmark::kMillisecond);

void BM_RawJsonAndSqliteSameRows(benchmark::State& state) {
  const std::string page = feedPage();
  const std::string tweets = tweetsReply();
  for (auto _ : state) {
    sqlite3* db = nullptr;
    sqlite3_open(":memory:", &db);
    sqlite3_exec(db,
                 "CREATE TABLE item(ident TEXT PRIMARY KEY, type TEXT, title TEXT, author TEXT, "
                 "link TEXT, image TEXT, preface TEXT, body TEXT, date TEXT);"
                 "CREATE TABLE tweet(id TEXT PRIMARY KEY, text TEXT, created TEXT, screen TEXT, "
                 "name TEXT);",
                 nullptr, nullptr, nullptr);
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt* ins = nullptr;
    sqlite3_prepare_v2(db, "INSERT OR REPLACE INTO item VALUES(?,?,?,?,?,?,?,?,?)", -1, &ins,
                       nullptr);
    std::vector<std::pair<std::string, std::string>> order;
    for (const auto& item : nlohmann::json::parse(page)["content"]) {
      const std::string date = item.value("date", item.value("publishDate", std::string()));
      const std::string fields[] = {item["ident"], item["type"], item["title"],
                                    item["author"], item["link"], item["imageUrl"],
                                    item["preface"], item["body"], date};
      for (int i = 0; i < 9; ++i)
        sqlite3_bind_text(ins, i + 1, fields[i].c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_step(ins);
      sqlite3_reset(ins);
      order.emplace_back(date, item["ident"]);
    }
    sqlite3_finalize(ins);
    sqlite3_prepare_v2(db, "INSERT OR REPLACE INTO tweet VALUES(?,?,?,?,?)", -1, &ins, nullptr);
    for (const auto& t : nlohmann::json::parse(tweets)) {
      const std::string fields[] = {t["id_str"], t["text"], t["created_at"],
                                    t["user"]["screen_name"], t["user"]["name"]};
      for (int i = 0; i < 5; ++i)
        sqlite3_bind_text(ins, i + 1, fields[i].c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_step(ins);
      sqlite3_reset(ins);
      order.emplace_back(fields[2], fields[0]);
    }
    sqlite3_finalize(ins);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    std::sort(order.begin(), order.end(), std::greater<>());
    sqlite3_close(db);
    benchmark::DoNotOptimize(order.data());
  }
}
BENCHMARK(BM_RawJsonAndSqliteSameRows)->Unit(benchmark::kMillisecond);

// The screen with 200 items, scrolled one screen further each frame.
void BM_TimelineScrollFrame(benchmark::State& state) {
  Sandbox sandbox;
  gfx::pinDefaultFonts();
  ui::Device::currentDevice().reset();
  StoreStack::cleanUp();
  StoreStack::initialize();
  ST_setDefaultManagedObjectModel(KVTManagedObjectModel());
  StoreStack::setupCoreDataStackWithInMemoryStore();
  KVTTimelineItems items;
  for (int i = 0; i < kScreenItems; ++i) {
    char date[32];
    std::snprintf(date, sizeof date, "2014-05-%02dT%02d:%02d:00Z", 9 - i / 24, 23 - i % 24, 0);
    const char* kind = i % 3 == 2 ? KVTQuote::kEntityName : KVTNews::kEntityName;
    base::Dictionary d{{"ident", base::Value(std::to_string(i))},
                       {"title", base::Value("Item " + std::to_string(i) + " from the lake")},
                       {"text", base::Value("A quote from the stage")},
                       {"preface", base::Value("A preface")},
                       {i % 3 == 2 ? "publishDate" : "date", base::Value(date)}};
    items.push_back(ST_importFromObject(kind, base::Value(d)));
  }
  auto screen = std::make_shared<KVTTimelineViewController>();
  auto window = std::make_shared<ui::Window>(ui::Screen::mainScreen().bounds());
  window->setRootViewController(KVTNavigationController::initWithRootViewController(screen));
  window->makeKeyAndVisible();
  rl::RunLoop::main().runUntilIdle();
  screen->successfullyLoadedContent(items, items);
  rl::RunLoop::main().runUntilIdle();
  auto table = screen->tableView();
  ui::Compositor compositor(window, 2);
  compositor.render();
  double y = 0;
  const double end = table->contentSize().height - table->bounds().size.height;
  for (auto _ : state) {
    y += 240;
    if (y > end) y = 0;
    table->setContentOffset({0, y});
    table->layoutIfNeeded();
    compositor.render();
    benchmark::DoNotOptimize(compositor.frame());
  }
  window.reset();
  StoreStack::cleanUp();
  rl::RunLoop::main().runUntilIdle();
}
BENCHMARK(BM_TimelineScrollFrame)->Unit(benchmark::kMillisecond);

// The same visible rows drawn straight with cairo and pango: the boxes, the
// thumbnail area, the texts and the line, at scale 2.
void BM_RawCairoSameRows(benchmark::State& state) {
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 640, 960);
  cairo_surface_t* thumb = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 520, 290);
  int first = 0;
  for (auto _ : state) {
    cairo_t* cr = cairo_create(surface);
    cairo_scale(cr, 2, 2);
    cairo_set_source_rgb(cr, 0.2, 0.1, 0.3);
    cairo_paint(cr);
    double y = 64;
    for (int row = first; y < 480; ++row) {
      const bool quote = row % 3 == 2;
      const double h = quote ? 73.5 : 294;
      cairo_set_source_rgba(cr, 1, 1, 1, 0.5);
      cairo_rectangle(cr, 31, y, 2, h);
      cairo_fill(cr);
      cairo_set_source_rgba(cr, quote ? 1 : 0, quote ? 1 : 0, quote ? 1 : 0, quote ? 0.2 : 0.6);
      cairo_rectangle(cr, 45, y, 260, quote ? 53.5 : 33);
      cairo_fill(cr);
      PangoLayout* layout = pango_cairo_create_layout(cr);
      PangoFontDescription* font = pango_font_description_from_string("Sans 12");
      pango_layout_set_font_description(layout, font);
      pango_layout_set_width(layout, 240 * PANGO_SCALE);
      const std::string text = "Item " + std::to_string(row) + " from the lake";
      pango_layout_set_text(layout, text.c_str(), -1);
      cairo_set_source_rgb(cr, 0.14, 0.95, 0.83);
      cairo_move_to(cr, 55, y + 9);
      pango_cairo_show_layout(cr, layout);
      if (!quote) {
        cairo_save(cr);
        cairo_translate(cr, 45, y + 33);
        cairo_scale(cr, 0.5, 0.5);
        cairo_set_source_surface(cr, thumb, 0, 0);
        cairo_paint(cr);
        cairo_restore(cr);
        cairo_set_source_rgba(cr, 0, 0, 0, 0.6);
        cairo_rectangle(cr, 45, y + 178, 260, 46);
        cairo_fill(cr);
        cairo_set_source_rgba(cr, 0, 0, 0, 0.7);
        cairo_rectangle(cr, 45, y + 225, 260, 35);
        cairo_fill(cr);
        pango_layout_set_text(layout, "A preface... read more", -1);
        cairo_set_source_rgb(cr, 1, 1, 1);
        cairo_move_to(cr, 55, y + 184);
        pango_cairo_show_layout(cr, layout);
        pango_layout_set_text(layout, "5 hours ago by Desk", -1);
        cairo_move_to(cr, 45, y + 264);
        pango_cairo_show_layout(cr, layout);
      }
      pango_font_description_free(font);
      g_object_unref(layout);
      y += h;
    }
    cairo_destroy(cr);
    cairo_surface_flush(surface);
    first = (first + 1) % kScreenItems;
  }
  cairo_surface_destroy(thumb);
  cairo_surface_destroy(surface);
}
BENCHMARK(BM_RawCairoSameRows)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  return bench::runWithRatios(argc, argv,
                              {{"BM_TimelineImportAndMerge", "BM_RawJsonAndSqliteSameRows"},
                               {"BM_TimelineScrollFrame", "BM_RawCairoSameRows"}});
}
