// deps: content kvt_testkit kvt_testkit_app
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
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <string>

#include "bench/outcome.h"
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
#include "platform/gfx/image.h"
#include "platform/runloop/run_loop.h"
#include "platform/ui/compositor.h"
#include "platform/ui/device.h"
#include "platform/ui/layer.h"
#include "platform/ui/window.h"
#include "shell/menu/kvt_navigation_controller.h"
#include "shell/model/kvt_model.h"
#include "tests/kit/app/app_sandbox.h"
#include "tests/kit/sandbox.h"
#include "tests/kit/temp_dir.h"
#include "tests/kit/ui/screens.h"

namespace {

constexpr int kFeedItems = 50;
constexpr int kTweets = 200;
constexpr int kScreenItems = 200;

// The page a refresh brings: `refresh` numbers its items, so that each
// refresh's are new to the store.
std::string feedPage(int refresh = 0) {
  nlohmann::json content = nlohmann::json::array();
  for (int i = 0; i < kFeedItems; ++i) {
    const char* types[] = {"News", "ImageGallery", "Media", "LiveUpdate"};
    const std::string type = types[i % 4];
    char date[32];
    std::snprintf(date, sizeof date, "2014-05-%02dT%02d:%02d:00Z", 1 + i % 9, i % 24, i % 60);
    content.push_back({{"type", type},
                       {"ident", std::to_string(1000 + refresh * kFeedItems + i)},
                       {"title", "Item " + std::to_string(i) + " from the lake stage"},
                       {"author", "Desk"},
                       {"link", "http://127.0.0.1/n/" + std::to_string(i)},
                       {"imageUrl", "http://127.0.0.1/i/" + std::to_string(i) + ".png"},
                       {"preface", "<p>A preface &amp; more</p>"},
                       {"body", "Body"},
                       {"text", "A quote"},
                       {type == "News" ? "date" : "publishDate", date}});
  }
  return nlohmann::json{{"content", content}}.dump();
}

std::string tweetsReply(int refresh = 0) {
  nlohmann::json tweets = nlohmann::json::array();
  for (int i = 0; i < kTweets; ++i) {
    char created[64];
    std::snprintf(created, sizeof created, "Sat May %02d %02d:%02d:00 +0000 2014", 1 + i % 9,
                  i % 24, i % 60);
    tweets.push_back({{"id_str", std::to_string(460000000 + refresh * kTweets + i)},
                      {"text", "Tweet number " + std::to_string(i) + " &amp; more"},
                      {"created_at", created},
                      {"user", {{"screen_name", "contest"}, {"name", "Contest"}}}});
  }
  return tweets.dump();
}

// The timeline's entities in the application's object model, added once.
void addTimelineModule() {
  static const bool added = [] {
    KVTAddModule(KVTTimelineModule());
    return true;
  }();
  (void)added;
}

// Both sides keep one store for a benchmark run, as the application keeps
// its own: SQLite with the WAL journal and synchronous=NORMAL, the same
// tables, columns and indexes. Each timed refresh brings a page and a tweet
// answer of new items into it; the import, the lookups of stored rows, the
// writes and the commit on disk are inside the timing. Making the store and
// a first refresh, which prepares what a store prepares once, are outside.
// Argument 1 runs both on an in-memory database instead, which shows the
// import's own cost without the file's. A run makes a set number of
// refreshes, so that each figure is of a store of the same sizes (its rows
// grow by 250 a refresh, from 250 to 5,250), as a refresh's look-ups cost
// more the more the store holds.
constexpr int kRefreshes = 20;
constexpr int kOnDisk = 0;
constexpr int kInMemory = 1;
std::string storeFile(const std::filesystem::path& dir, int run) {
  return (dir / ("bench-" + std::to_string(run) + ".sqlite")).string();
}

void removeStoreFile(const std::string& file) {
  for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(file + suffix);
}

// The application's side: the service's own import of a page and of a tweet
// answer, the newest-first merge, then the save down the context chain into
// the file (on the store's queue; the run waits for its completion).
void BM_TimelineImportAndMerge(benchmark::State& state) {
  addTimelineModule();
  kit::Sandbox sandbox;
  auto model = KVTManagedObjectModel();
  KVTHeartbeatModelParser parser;
  StoreStack::cleanUp();
  rl::RunLoop::main().runUntilIdle();
  StoreStack::initialize();
  ST_setDefaultManagedObjectModel(model);
  std::string file;
  if (state.range(0) == kInMemory) {
    StoreStack::setupCoreDataStackWithInMemoryStore();
  } else {
    file = storeFile(sandbox.dir(), 0);
    removeStoreFile(file);
    StoreStack::setupCoreDataStackWithAutoMigratingSqliteStoreNamed("file://" + file);
  }
  auto context = ST_defaultContext();
  int refresh = 0;
  base::Data pageData, tweetData;
  auto fetched = [&] {
    const std::string page = feedPage(refresh), tweets = tweetsReply(refresh);
    ++refresh;
    pageData.assign(page.begin(), page.end());
    tweetData.assign(tweets.begin(), tweets.end());
  };
  // One refresh: answers whether every item came in and was saved.
  auto refreshed = [&] {
    const auto page = parser.createModelFromJSON(pageData);
    std::vector<store::ManagedObjectPtr> items =
        KVTTimelineService::importFeedItems(*page, context);
    base::Value reply = base::JSONSerialization::JSONObjectWithData(tweetData);
    const auto tweets = KVTTimelineService::importTweets(reply.array(), context);
    items.insert(items.end(), tweets.begin(), tweets.end());
    KVTSortNewestFirst(items);
    bool saved = false;
    bool failed = false;
    ST_saveNestedContextsErrorHandler(
        context, [&](const base::Error&) { failed = true; }, [&] { saved = true; });
    rl::RunLoop::main().runUntil([&] { return saved; }, 60);
    benchmark::DoNotOptimize(items.data());
    return saved && !failed && items.size() == kFeedItems + kTweets;
  };
  fetched();
  if (!refreshed()) state.SkipWithError("the first refresh failed");
  for (auto _ : state) {
    state.PauseTiming();
    fetched();
    state.ResumeTiming();
    const bool ok = refreshed();
    if (!ok) {
      state.SkipWithError("import failed");
      break;
    }
  }
  StoreStack::cleanUp();
  rl::RunLoop::main().runUntilIdle();
  if (!file.empty()) removeStoreFile(file);
}

// The plain side's tables: the store's own schema for these entities
// ("pk", "ver", one untyped column per attribute, an index per indexed
// attribute), written out by hand.
struct RawTable {
  const char* feedType;  // null for the tweets
  const char* name;
  std::vector<std::string> columns;  // JSON keys, stored as "a_<key>"
  const char* dateColumn;            // read as a date; null: none
  std::vector<std::string> indexed;
};

const std::vector<RawTable>& rawTables() {
  static const std::vector<RawTable> tables = {
      {"News",
       "KVTNews",
       {"author", "ident", "link", "title", "imageUrl", "imageDetailUrl", "subtext", "preface",
        "body", "date"},
       "date",
       {"ident", "date"}},
      {"ImageGallery",
       "KVTGallery",
       {"link", "author", "title", "body", "thumbnailUrl", "copyright", "publishDate", "ident"},
       "publishDate",
       {"publishDate", "ident"}},
      {"Media",
       "KVTMedia",
       {"author", "link", "title", "body", "thumbnailUrl", "youtube", "contentType", "publishDate",
        "ident"},
       "publishDate",
       {"publishDate", "ident"}},
      {"LiveUpdate",
       "KVTQuote",
       {"author", "publishDate", "ident", "credit", "creditLink", "link", "linkText", "text",
        "type"},
       "publishDate",
       {"publishDate", "ident"}},
      {nullptr,
       "KVTTweet",
       {"id_str", "text", "created_at", "screen_name", "name"},
       nullptr,
       {"id_str"}},
  };
  return tables;
}

sqlite3* openRawStore(const std::string& file) {
  sqlite3* db = nullptr;
  sqlite3_open(file.c_str(), &db);
  std::string sql = "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;";
  for (const auto& t : rawTables()) {
    sql += std::string("CREATE TABLE \"E_") + t.name +
           "\" (pk INTEGER PRIMARY KEY, ver INTEGER "
           "NOT NULL DEFAULT 1";
    for (const auto& c : t.columns) sql += ", \"a_" + c + "\"";
    sql += ");";
    for (const auto& c : t.indexed)
      sql += std::string("CREATE INDEX \"I_") + t.name + "_" + c + "\" ON \"E_" + t.name +
             "\" (\"a_" + c + "\");";
  }
  sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr);
  return db;
}

// Seconds since 2001-01-01, as the store keeps dates.
constexpr double kReferenceDate = 978307200;

int rawDigits(const std::string& s, std::size_t at, std::size_t count) {
  int out = 0;
  for (std::size_t i = at; i < at + count && i < s.size(); ++i) out = out * 10 + (s[i] - '0');
  return out;
}

// Days from 1970-01-01 to the given day (proleptic Gregorian).
long long rawDays(int y, int m, int d) {
  y -= m <= 2;
  const long long era = (y >= 0 ? y : y - 399) / 400;
  const int yoe = y - static_cast<int>(era * 400);
  const int doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  return era * 146097 + yoe * 365 + yoe / 4 - yoe / 100 + doy - 719468;
}

// "2014-05-01T10:30:00Z"
double rawFeedDate(const std::string& s) {
  const long long days = rawDays(rawDigits(s, 0, 4), rawDigits(s, 5, 2), rawDigits(s, 8, 2));
  return static_cast<double>(days * 86400 + rawDigits(s, 11, 2) * 3600 + rawDigits(s, 14, 2) * 60 +
                             rawDigits(s, 17, 2)) -
         kReferenceDate;
}

// "Sat May 01 10:30:00 +0000 2014"
double rawTweetDate(const std::string& s) {
  static const std::string kMonths = "JanFebMarAprMayJunJulAugSepOctNovDec";
  const int month = static_cast<int>(kMonths.find(s.substr(4, 3)) / 3) + 1;
  const long long days = rawDays(rawDigits(s, 26, 4), month, rawDigits(s, 8, 2));
  const int zone =
      (rawDigits(s, 21, 2) * 3600 + rawDigits(s, 23, 2) * 60) * (s[20] == '-' ? -1 : 1);
  return static_cast<double>(days * 86400 + rawDigits(s, 11, 2) * 3600 + rawDigits(s, 14, 2) * 60 +
                             rawDigits(s, 17, 2) - zone) -
         kReferenceDate;
}

const nlohmann::json* rawField(const nlohmann::json& row, const std::string& key, bool tweet) {
  const nlohmann::json* from = &row;
  if (tweet && (key == "screen_name" || key == "name")) {
    auto user = row.find("user");
    if (user == row.end()) return nullptr;
    from = &*user;
  }
  auto it = from->find(key);
  return it == from->end() ? nullptr : &*it;
}

// A kept database's statements, each prepared once, as a careful program
// keeps them.
struct RawStatements {
  explicit RawStatements(sqlite3* database) : db(database) {}
  RawStatements(const RawStatements&) = delete;
  RawStatements& operator=(const RawStatements&) = delete;
  sqlite3* db;
  std::map<std::string, sqlite3_stmt*> kept;
  sqlite3_stmt* get(const std::string& sql) {
    auto [it, fresh] = kept.try_emplace(sql, nullptr);
    if (fresh) sqlite3_prepare_v2(db, sql.c_str(), -1, &it->second, nullptr);
    return it->second;
  }
  ~RawStatements() {
    for (auto& [sql, st] : kept) sqlite3_finalize(st);
  }
};

// Inserts the rows of one table that are not stored yet (found with one
// lookup, as the import does); answers (date, key) for the merge.
void rawImport(RawStatements& db, const RawTable& t, const std::vector<const nlohmann::json*>& rows,
               std::vector<std::pair<double, std::string>>& order) {
  const bool tweet = t.feedType == nullptr;
  const std::string key = tweet ? "id_str" : "ident";
  nlohmann::json keys = nlohmann::json::array();
  for (const auto* row : rows) keys.push_back((*row)[key]);
  const std::string lookup = std::string("SELECT pk, \"a_") + key + "\" FROM \"E_" + t.name +
                             "\" WHERE \"a_" + key + "\" IN (SELECT value FROM json_each(?))";
  sqlite3_stmt* find = db.get(lookup);
  const std::string list = keys.dump();
  sqlite3_bind_text(find, 1, list.c_str(), -1, SQLITE_TRANSIENT);
  std::set<std::string> stored;
  while (sqlite3_step(find) == SQLITE_ROW)
    stored.insert(reinterpret_cast<const char*>(sqlite3_column_text(find, 1)));
  sqlite3_reset(find);
  std::string cols = "ver", qs = "1";
  for (const auto& c : t.columns) {
    cols += ", \"a_" + c + "\"";
    qs += ", ?";
  }
  const std::string insert =
      std::string("INSERT INTO \"E_") + t.name + "\" (" + cols + ") VALUES (" + qs + ")";
  sqlite3_stmt* ins = db.get(insert);
  for (const auto* row : rows) {
    const std::string ident = (*row)[key];
    if (stored.count(ident)) continue;
    double date = 0;
    for (std::size_t i = 0; i < t.columns.size(); ++i) {
      const int at = static_cast<int>(i) + 1;
      const nlohmann::json* value = rawField(*row, t.columns[i], tweet);
      if (!value || !value->is_string()) {
        sqlite3_bind_null(ins, at);
      } else if (t.dateColumn && t.columns[i] == t.dateColumn) {
        date = rawFeedDate(value->get_ref<const std::string&>());
        sqlite3_bind_double(ins, at, date);
      } else {
        const std::string& text = value->get_ref<const std::string&>();
        sqlite3_bind_text(ins, at, text.c_str(), static_cast<int>(text.size()), SQLITE_STATIC);
      }
    }
    if (tweet) date = rawTweetDate((*row)["created_at"]);
    sqlite3_step(ins);
    sqlite3_reset(ins);
    order.emplace_back(date, ident);
  }
}

// The plain side: the same JSON parsed, the same rows and columns written to
// the same tables in one transaction, the same merge order.
void BM_RawJsonAndSqliteSameRows(benchmark::State& state) {
  kit::TempDir dir;
  const std::string file =
      state.range(0) == kInMemory ? std::string(":memory:") : storeFile(dir.path(), 0);
  sqlite3* db = openRawStore(file);
  int refresh = 0;
  std::string page, tweets;
  {
    RawStatements statements(db);
    auto fetched = [&] {
      page = feedPage(refresh);
      tweets = tweetsReply(refresh);
      ++refresh;
    };
    auto refreshed = [&] {
      const nlohmann::json feed = nlohmann::json::parse(page);
      const nlohmann::json tweetList = nlohmann::json::parse(tweets);
      std::vector<std::pair<double, std::string>> order;
      sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
      for (const auto& t : rawTables()) {
        std::vector<const nlohmann::json*> rows;
        if (!t.feedType) {
          for (const auto& row : tweetList) rows.push_back(&row);
        } else {
          for (const auto& row : feed["content"])
            if (row["type"] == t.feedType) rows.push_back(&row);
        }
        rawImport(statements, t, rows, order);
      }
      const int committed = sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
      std::sort(order.begin(), order.end(), std::greater<>());
      benchmark::DoNotOptimize(order.data());
      return committed == SQLITE_OK && order.size() == kFeedItems + kTweets;
    };
    fetched();
    if (!refreshed()) state.SkipWithError("the first raw refresh failed");
    for (auto _ : state) {
      state.PauseTiming();
      fetched();
      state.ResumeTiming();
      if (!refreshed()) {
        state.SkipWithError("raw import failed");
        break;
      }
    }
  }
  sqlite3_close(db);
  if (state.range(0) != kInMemory) removeStoreFile(file);
}

bool animating(const ui::Layer& layer) {
  if (!layer.animationKeys().empty()) return true;
  for (const auto& sub : layer.sublayers())
    if (animating(*sub)) return true;
  return false;
}

// The screen with 200 items, scrolled one screen further each frame.
void BM_TimelineScrollFrame(benchmark::State& state) {
  addTimelineModule();
  kit::Sandbox sandbox;
  if (!gfx::Image::named("timeline_placeholder.png", 2)) {
    state.SkipWithError("no bundle pictures: run from the source folder or set KVT_SOURCE_DIR");
    return;
  }
  kit::useAppStore(sandbox);
  if (!kit::resetScreens(sandbox)) {
    state.SkipWithError("the bundled fonts cannot be pinned");
    return;
  }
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
  // The loading overlay fades out once the rows are in: the timed frames
  // are the list scrolling, after the fade.
  rl::RunLoop::main().runUntil([&] { return !animating(*window->layer()); }, 5);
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
}

// A bundle picture at two pixels per point, as cairo reads it.
cairo_surface_t* rawPicture(const char* name) {
  const std::string path = (kit::sourceDir() / "resources" / name).string();
  return cairo_image_surface_create_from_png(path.c_str());
}

// `picture` drawn once the way the rows show it, `w` x `h` pixels placed
// `dx` pixels right of a whole pixel and stretched to `sw` x `sh` pixels.
cairo_surface_t* rawPlaced(cairo_surface_t* picture, int w, int h, double dx, double sw,
                           double sh) {
  cairo_surface_t* out = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
  cairo_t* cr = cairo_create(out);
  cairo_pattern_t* p = cairo_pattern_create_for_surface(picture);
  cairo_pattern_set_extend(p, CAIRO_EXTEND_PAD);
  cairo_matrix_t m;
  cairo_matrix_init_translate(&m, dx, 0);
  cairo_matrix_scale(&m, sw / cairo_image_surface_get_width(picture),
                     sh / cairo_image_surface_get_height(picture));
  cairo_matrix_invert(&m);
  cairo_pattern_set_matrix(p, &m);
  cairo_rectangle(cr, dx, 0, sw, sh);
  cairo_clip(cr);
  cairo_set_source(cr, p);
  cairo_paint(cr);
  cairo_pattern_destroy(p);
  cairo_destroy(cr);
  return out;
}

// Draws a surface of device pixels with its corner at (x, y) points, its
// top `h` points only when given.
void rawCopy(cairo_t* cr, cairo_surface_t* s, double x, double y, double h = 0,
             cairo_operator_t op = CAIRO_OPERATOR_OVER) {
  cairo_save(cr);
  cairo_translate(cr, x, y);
  cairo_scale(cr, 0.5, 0.5);
  cairo_set_source_surface(cr, s, 0, 0);
  cairo_set_operator(cr, op);
  cairo_rectangle(cr, 0, 0, cairo_image_surface_get_width(s),
                  h > 0 ? h * 2 : cairo_image_surface_get_height(s));
  cairo_fill(cr);
  cairo_restore(cr);
}

// The same visible rows drawn straight with cairo and pango: the boxes, the
// thumbnail, the texts, the line down the left, the rule and the buttons, at
// scale 2, with the pictures read (and the lines placed) before timing.
void BM_RawCairoSameRows(benchmark::State& state) {
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 640, 960);
  // The placeholder's pixels are all opaque: copied, not blended.
  cairo_surface_t* thumb = rawPicture("timeline_placeholder@2x.png");
  cairo_surface_t* twitter = rawPicture("twitter@2x.png");
  cairo_surface_t* friendnet = rawPicture("friendnet@2x.png");
  cairo_surface_t* mark = rawPicture("quote@2x.png");
  cairo_surface_t* middle = rawPicture("timeline_middle_line@2x.png");
  cairo_surface_t* rest = rawPicture("timeline_line@2x.png");
  // 27.5 points centred in 28 (half a pixel right), and the line below it
  // stretched to the view.
  for (cairo_surface_t* s : {thumb, twitter, friendnet, mark, middle, rest}) {
    if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
      state.SkipWithError("no bundle pictures: run from the source folder or set KVT_SOURCE_DIR");
      for (cairo_surface_t* t : {thumb, twitter, friendnet, mark, middle, rest})
        cairo_surface_destroy(t);
      return;
    }
  }
  cairo_surface_t* line = rawPlaced(middle, 56, 388, 0.5, 55, 388);
  cairo_surface_t* below = rawPlaced(rest, 56, 198, 0, 56, 198);
  int first = 0;
  for (auto _ : state) {
    cairo_t* cr = cairo_create(surface);
    cairo_scale(cr, 2, 2);
    cairo_set_source_rgb(cr, 0.2, 0.1, 0.3);
    cairo_paint(cr);
    double y = 64;
    for (int row = first; y < 480; ++row) {
      const bool quote = row % 3 == 2;
      const double h = quote ? 72.5 : 293;
      rawCopy(cr, line, 18, y, quote ? 73 : 0);
      if (!quote) rawCopy(cr, below, 18, y + 194);
      cairo_set_source_rgba(cr, quote ? 1 : 0, quote ? 1 : 0, quote ? 1 : 0, quote ? 0.2 : 0.6);
      cairo_rectangle(cr, 45, y, 260, quote ? 52.5 : 32);
      cairo_fill(cr);
      if (quote) rawCopy(cr, mark, 55, y + 10);
      PangoLayout* layout = pango_cairo_create_layout(cr);
      PangoFontDescription* font = pango_font_description_from_string("Sans 12");
      pango_layout_set_font_description(layout, font);
      pango_layout_set_width(layout, 240 * PANGO_SCALE);
      const std::string text = "Item " + std::to_string(row) + " from the lake";
      pango_layout_set_text(layout, text.c_str(), -1);
      cairo_set_source_rgb(cr, 0.14, 0.95, 0.83);
      cairo_move_to(cr, 55, y + (quote ? 28.5 : 9));
      pango_cairo_show_layout(cr, layout);
      if (!quote) {
        rawCopy(cr, thumb, 45, y + 32, 0, CAIRO_OPERATOR_SOURCE);
        cairo_set_source_rgba(cr, 0, 0, 0, 0.6);
        cairo_rectangle(cr, 45, y + 177, 260, 46);
        cairo_fill(cr);
        cairo_set_source_rgba(cr, 1, 1, 1, 0.2);
        cairo_rectangle(cr, 45, y + 223, 260, 1);
        cairo_fill(cr);
        cairo_set_source_rgba(cr, 0, 0, 0, 0.7);
        cairo_rectangle(cr, 45, y + 224, 260, 35);
        cairo_fill(cr);
        rawCopy(cr, twitter, 230, y + 226);
        rawCopy(cr, friendnet, 272, y + 226);
        pango_layout_set_text(layout, "A preface... read more", -1);
        cairo_set_source_rgb(cr, 1, 1, 1);
        cairo_move_to(cr, 55, y + 192);
        pango_cairo_show_layout(cr, layout);
        pango_layout_set_text(layout, "5 hours ago by Desk", -1);
        cairo_move_to(cr, 45, y + 263);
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
  for (cairo_surface_t* s : {thumb, twitter, friendnet, mark, middle, rest, line, below})
    cairo_surface_destroy(s);
  cairo_surface_destroy(surface);
}

// Several repetitions of each, CPU time of the whole process (the store's
// save runs on its own queue), so the ratios below hold still on a busy
// machine.
void registerAll() {
  const std::pair<const char*, void (*)(benchmark::State&)> all[] = {
      {"BM_TimelineImportAndMerge", BM_TimelineImportAndMerge},
      {"BM_RawJsonAndSqliteSameRows", BM_RawJsonAndSqliteSameRows},
      {"BM_TimelineScrollFrame", BM_TimelineScrollFrame},
      {"BM_RawCairoSameRows", BM_RawCairoSameRows}};
  for (const auto& [name, fn] : all) {
    auto* b = benchmark::RegisterBenchmark(name, fn);
    if (std::strstr(name, "Sqlite") || std::strstr(name, "Import"))
      b->ArgName("memory")->Arg(kOnDisk)->Arg(kInMemory)->Iterations(kRefreshes);
    b->Unit(benchmark::kMillisecond)
        ->MeasureProcessCPUTime()
        ->UseRealTime()
        ->Repetitions(7)
        ->ComputeStatistics(
            "min",
            [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); })
        ->ReportAggregatesOnly(true);
  }
}

// Keeps the median and the best of each benchmark's repetitions, wall and
// CPU, to print each pair's ratios at the end.
class PairReporter : public bench::Reporter {
 public:
  struct Times {
    double wall = 0, cpu = 0;
  };
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& run : runs)
      if (!run.error_occurred && run.run_type == Run::RT_Aggregate)
        times_[run.run_name.function_name +
               (run.run_name.args.empty() ? "" : "/" + run.run_name.args)][run.aggregate_name] = {
            run.GetAdjustedRealTime(), run.GetAdjustedCPUTime()};
    bench::Reporter::ReportRuns(runs);
  }
  void printRatio(const std::string& ours, const std::string& plain) const {
    auto a = times_.find(ours), b = times_.find(plain);
    if (a == times_.end() || b == times_.end()) return;
    for (const char* stat : {"median", "min"}) {
      auto x = a->second.find(stat), y = b->second.find(stat);
      if (x == a->second.end() || y == b->second.end() || y->second.wall <= 0 || y->second.cpu <= 0)
        continue;
      std::printf("ratio %s / %s (%s of 7): wall %.2fx, cpu %.2fx\n", ours.c_str(), plain.c_str(),
                  stat, x->second.wall / y->second.wall, x->second.cpu / y->second.cpu);
    }
  }

 private:
  std::map<std::string, std::map<std::string, Times>> times_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  registerAll();
  PairReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.printRatio("BM_TimelineImportAndMerge/memory:0", "BM_RawJsonAndSqliteSameRows/memory:0");
  reporter.printRatio("BM_TimelineImportAndMerge/memory:1", "BM_RawJsonAndSqliteSameRows/memory:1");
  reporter.printRatio("BM_TimelineScrollFrame", "BM_RawCairoSameRows");
  benchmark::Shutdown();
  return bench::exitCode();
}
