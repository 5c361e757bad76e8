/*
 * Serves two read-only JSON routes from content files whose items carry a "minutesAgo" offset. The
 * feed reads timeline.json, filters it by local since/before dates and pages it; the user timeline
 * reads tweets.json and filters by tweet id. serveTimelineRoute checks the path and method and
 * dispatches, and each handler validates its parameters before loading its file through
 * contentFile. Each handler keeps a per-thread ReplyCache keyed by every input that shapes its
 * reply, so a repeated request within the same clock second resends the stored body. Item times
 * are counted back from the context's clock at each request, so dates move with now.
 */
#include "backend/server/timeline_routes.h"

#include <httplib.h>

#include <algorithm>
#include <cmath>
#include <ctime>
#include <cstdio>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <regex>
#include <sstream>

#include "backend/server/content_file.h"

namespace backend {
namespace {

constexpr const char* kFeedPath = "/feed/xml/latest";
// Under the microblog API's prefix, beside the sharing calls of the social routes.
constexpr const char* kUserTimelinePath = "/twitter/1.1/statuses/user_timeline.json";
// The feed's "_" parameter must equal this exactly; any other value, or none, is refused with 403
// before anything else is checked.
constexpr const char* kAccessToken = "Qm3xTr8Lp2";
// Cap on items per reply: a larger per_page is clamped to it, and the user timeline always stops
// at it.
constexpr std::size_t kMaxPage = 50;


// Both handlers and refuse answer through here, so error replies carry the same header as data
// replies.
void answerTimeline(httplib::Response& res, int status, const nlohmann::json& body) {
  // Refreshes within one ten-minute step repeat the address.
  res.set_header("Cache-Control", "no-store");
  answerJSON(res, status, body);
}

void refuse(httplib::Response& res, int status, const std::string& message) {
  answerTimeline(res, status, nlohmann::json{{"error", message}});
}

// Drops the fraction with floor before formatting as UTC, so 90.7 seconds formats as 00:01:30; a
// negative value rounds down, so -0.5 becomes -1.
std::string formatTime(double seconds1970, const char* format) {
  auto t = static_cast<std::time_t>(std::floor(seconds1970));
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buf[64];
  std::strftime(buf, sizeof buf, format, &tm);
  return buf;
}

// "yyyy-MM-dd HH:mm:ss" in the content's zone, as seconds since 1970.
std::optional<double> parseLocal(const std::string& text, int secondsFromGMT) {
  // The whole text must match, so a "T" separator or trailing characters give nullopt; field
  // ranges are not checked here and are left to timegm.
  static const std::regex pattern(R"((\d{4})-(\d\d)-(\d\d) (\d\d):(\d\d):(\d\d))");
  std::smatch m;
  if (!std::regex_match(text, m, pattern)) return std::nullopt;
  std::tm tm{};
  tm.tm_year = std::stoi(m[1]) - 1900;
  tm.tm_mon = std::stoi(m[2]) - 1;
  tm.tm_mday = std::stoi(m[3]);
  tm.tm_hour = std::stoi(m[4]);
  tm.tm_min = std::stoi(m[5]);
  tm.tm_sec = std::stoi(m[6]);
  // The fields are read as if UTC and the zone offset is then subtracted: with secondsFromGMT
  // 3600, local 01:00:00 becomes 00:00:00 UTC of that day.
  return static_cast<double>(timegm(&tm)) - secondsFromGMT;
}

// "{{base}}" in every string of a value becomes the back end's address.
void expandBase(nlohmann::json& value, const std::string& base) {
  // Each occurrence is replaced in turn, 8 being the length of "{{base}}"; arrays and objects are
  // walked recursively, and numbers, booleans and null are left as they are.
  if (value.is_string()) {
    std::string s = value.get<std::string>();
    for (std::size_t pos; (pos = s.find("{{base}}")) != std::string::npos;)
      s.replace(pos, 8, base);
    value = s;
  } else if (value.is_structured()) {
    for (auto& child : value) expandBase(child, base);
  }
}

// A missing "minutesAgo" counts as 0, meaning now; a negative one puts the item in the future,
// which both handlers then skip.
double itemTime(const nlohmann::json& item, double now1970) {
  return now1970 - item.value("minutesAgo", 0.0) * 60;
}

// Replies as built from one content file, kept on each thread while the
// file stays the same.
struct ReplyCache {
  // Compared by pointer identity: a different ContentFile object, as when the file changes, makes
  // replyCache rebuild this cache.
  std::shared_ptr<const ContentFile> file;
  bool wholeOffsets = false;  // every item's offset is whole seconds, and small
  // Request key to the exact body sent for it.
  std::map<std::string, std::string> replies;
};

// When a cache reaches this many replies it is emptied whole before the next is stored, bounding
// each thread's memory.
constexpr std::size_t kMaxTimelineReplies = 256;

// Returns the cache untouched for the same file object; otherwise drops every stored reply and
// rescans the items. Items without "minutesAgo" are skipped, since their offset 0 is whole.
ReplyCache& replyCache(ReplyCache& cache, const std::shared_ptr<const ContentFile>& file) {
  if (cache.file == file) return cache;
  cache = {file, true, {}};
  for (const auto& item : file->json) {
    if (!item.is_object()) continue;
    const auto minutes = item.find("minutesAgo");
    if (minutes == item.end()) continue;
    const double offset = minutes->is_number() ? minutes->get<double>() * 60 : 0.5;
    // minutesAgo 0.25 gives 15 s and stays whole; 0.01 gives 0.6 s and clears the flag, as does
    // any offset of 2^30 seconds or more.
    if (offset != std::floor(offset) || std::abs(offset) >= 0x1p30) cache.wholeOffsets = false;
  }
  return cache;
}

// The clock as a reply's key. Item times are the clock less whole seconds
// (and the zone's offset, also whole): while that arithmetic stays exact,
// which it does within one binary order of the clock, a reply is the same
// all through one second of the clock. Otherwise the exact value.
std::string clockKey(const ReplyCache& cache, double now1970, int secondsFromGMT) {
  // Whole-second keys need the clock at least 2^30 and the clock plus the zone offset in the same
  // binary exponent. At now 1.7e9 with offset 3600 both lie in exponent 30, so the key reads
  // "s1700000000"; otherwise "%a" prints the exact bits, and only identical clocks share a reply.
  char buf[64];
  if (cache.wholeOffsets && now1970 >= 0x1p30 &&
      std::ilogb(now1970) == std::ilogb(now1970 + std::abs(secondsFromGMT)))
    std::snprintf(buf, sizeof buf, "s%.0f", std::floor(now1970));
  else
    std::snprintf(buf, sizeof buf, "x%a", now1970);
  return buf;
}

// "-" keeps an absent bound apart from every present one, and "%a" prints a bound exactly, so two
// different bounds never share a key.
std::string optionalKey(const std::optional<double>& value) {
  char buf[64];
  if (!value) return "-";
  std::snprintf(buf, sizeof buf, "%a", *value);
  return buf;
}

// Resends a stored body with the same status, type and header it first had; only 200 replies are
// ever stored.
void answerText(httplib::Response& res, const std::string& text) {
  res.set_header("Cache-Control", "no-store");
  res.status = 200;
  res.set_content(text, kJSONType);
}

void serveFeed(const httplib::Request& req, httplib::Response& res,
               const TimelineRouteContext& context) {
  if (req.get_param_value("_") != kAccessToken) return refuse(res, 403, "a valid _ token is required");
  if (req.get_param_value("format") != "json") return refuse(res, 400, "only format=json is served");
  auto file = contentFile(context.contentDir + "/timeline.json");
  if (!file || !file->json.is_array()) return refuse(res, 500, "timeline.json is no JSON array");
  const auto* items = &file->json;

  std::optional<double> since, before;
  if (req.has_param("since")) {
    since = parseLocal(req.get_param_value("since"), context.secondsFromGMT);
    if (!since) return refuse(res, 400, "since must read yyyy-MM-dd HH:mm:ss");
  }
  if (req.has_param("before")) {
    before = parseLocal(req.get_param_value("before"), context.secondsFromGMT);
    if (!before) return refuse(res, 400, "before must read yyyy-MM-dd HH:mm:ss");
  }
  // Up to three digits are taken: "0" gives empty pages and "999" becomes 50.
  std::size_t perPage = kMaxPage;
  if (req.has_param("per_page")) {
    const std::string text = req.get_param_value("per_page");
    if (text.empty() || text.size() > 3 || text.find_first_not_of("0123456789") != std::string::npos)
      return refuse(res, 400, "per_page must be a number");
    perPage = std::min<std::size_t>(std::stoul(text), kMaxPage);
  }
  // Zero-based; four digits at most keep page * perPage at or below 9999 * 50.
  std::size_t page = 0;
  if (req.has_param("page")) {
    const std::string text = req.get_param_value("page");
    if (text.empty() || text.size() > 4 || text.find_first_not_of("0123456789") != std::string::npos)
      return refuse(res, 400, "page must be a number");
    page = std::stoul(text);
  }

  // Each worker thread has its own cache, so it needs no lock, and a reply stored on one thread is
  // not seen by another.
  thread_local ReplyCache feedCache;
  ReplyCache& cache = replyCache(feedCache, file);
  // Holds every input the body depends on: both bounds, paging, zone, clock key and base URL.
  const std::string key = optionalKey(since) + ' ' + optionalKey(before) + ' ' +
                          std::to_string(perPage) + ' ' + std::to_string(page) + ' ' +
                          std::to_string(context.secondsFromGMT) + ' ' +
                          clockKey(cache, context.now1970, context.secondsFromGMT) + ' ' +
                          context.baseURL;
  if (auto it = cache.replies.find(key); it != cache.replies.end())
    return answerText(res, it->second);

  // Future items are dropped; since is inclusive and before exclusive.
  std::vector<const nlohmann::json*> chosen;
  for (const auto& item : *items) {
    if (!item.is_object()) continue;
    const double t = itemTime(item, context.now1970);
    if (t > context.now1970) continue;
    if (since && t < *since) continue;
    if (before && t >= *before) continue;
    chosen.push_back(&item);
  }
  // Newest first; items with equal times keep their file order.
  std::stable_sort(chosen.begin(), chosen.end(), [&](const auto* a, const auto* b) {
    return itemTime(*a, context.now1970) > itemTime(*b, context.now1970);
  });
  nlohmann::json content = nlohmann::json::array();
  // Page 2 with perPage 10 takes indices 20 to 29; a page past the end gives an empty content
  // array.
  for (std::size_t i = page * perPage; i < chosen.size() && i < (page + 1) * perPage; ++i) {
    nlohmann::json item = *chosen[i];
    // A News item gets its date under "date", every other item, including one with no type, under
    // "publishDate".
    const std::string key = item.value("type", "") == "News" ? "date" : "publishDate";
    // Local time with a literal Z, as the application reads feed dates.
    item[key] = formatTime(itemTime(item, context.now1970) + context.secondsFromGMT,
                           "%Y-%m-%dT%H:%M:%SZ");
    item.erase("minutesAgo");
    expandBase(item, context.baseURL);
    content.push_back(item);
  }
  answerTimeline(res, 200, nlohmann::json{{"content", content}});
  // Stored after answering so the cache holds exactly the text answerTimeline produced.
  if (cache.replies.size() >= kMaxTimelineReplies) cache.replies.clear();
  cache.replies[key] = res.body;
}

bool allDigits(const std::string& s) {
  // At most 19 digits, so std::stoull below cannot overflow an unsigned 64-bit value.
  return !s.empty() && s.size() < 20 && s.find_first_not_of("0123456789") == std::string::npos;
}

void serveTweets(const httplib::Request& req, httplib::Response& res,
                 const TimelineRouteContext& context) {
  // Requests without an Authorization header get 401 before any parameter is read.
  if (!req.has_header("Authorization")) return refuse(res, 401, "requests must be signed");
  if (req.get_param_value("screen_name").empty())
    return refuse(res, 400, "screen_name is required");
  const std::string sinceId = req.get_param_value("since_id");
  const std::string maxId = req.get_param_value("max_id");
  if ((!sinceId.empty() && !allDigits(sinceId)) || (!maxId.empty() && !allDigits(maxId)))
    return refuse(res, 400, "since_id and max_id are tweet ids");
  auto file = contentFile(context.contentDir + "/tweets.json");
  if (!file || !file->json.is_array()) return refuse(res, 500, "tweets.json is no JSON array");
  const auto* tweets = &file->json;

  thread_local ReplyCache tweetCache;
  ReplyCache& cache = replyCache(tweetCache, file);
  // Replies depend only on the id bounds and the clock; the zone is passed as 0 because created_at
  // is written in UTC.
  const std::string key =
      sinceId + ' ' + maxId + ' ' + clockKey(cache, context.now1970, 0);
  if (auto it = cache.replies.find(key); it != cache.replies.end())
    return answerText(res, it->second);

  std::vector<std::pair<unsigned long long, const nlohmann::json*>> chosen;
  for (const auto& tweet : *tweets) {
    if (!tweet.is_object() || itemTime(tweet, context.now1970) > context.now1970) continue;
    // A tweet without "id_str" counts as id 0.
    const auto id = std::stoull(tweet.value("id_str", "0"));
    // since_id is exclusive and max_id inclusive: since 100 and max 200 keep ids 101 to 200.
    if (!sinceId.empty() && id <= std::stoull(sinceId)) continue;
    if (!maxId.empty() && id > std::stoull(maxId)) continue;
    chosen.emplace_back(id, &tweet);
  }
  // Highest id first; the loop below keeps at most kMaxPage of them.
  std::sort(chosen.begin(), chosen.end(),
            [](const auto& a, const auto& b) { return a.first > b.first; });
  nlohmann::json out = nlohmann::json::array();
  for (std::size_t i = 0; i < chosen.size() && i < kMaxPage; ++i) {
    nlohmann::json tweet = *chosen[i].second;
    tweet["created_at"] =
        formatTime(itemTime(tweet, context.now1970), "%a %b %d %H:%M:%S +0000 %Y");
    tweet.erase("minutesAgo");
    out.push_back(tweet);
  }
  answerTimeline(res, 200, out);
  if (cache.replies.size() >= kMaxTimelineReplies) cache.replies.clear();
  cache.replies[key] = res.body;
}

}  // namespace

// False for any other path, so the caller can try other routes; another method on these paths is
// answered 405 with an Allow header and counts as handled.
bool serveTimelineRoute(const httplib::Request& req, httplib::Response& res,
                        const TimelineRouteContext& context) {
  if (req.path != kFeedPath && req.path != kUserTimelinePath) return false;
  if (req.method != "GET" && req.method != "HEAD") {
    res.set_header("Allow", "GET, HEAD");
    refuse(res, 405, req.method + " is not allowed on " + req.path + "; use GET");
    return true;
  }
  if (req.path == kFeedPath)
    serveFeed(req, res, context);
  else
    serveTweets(req, res, context);
  return true;
}

std::vector<Route> timelineRoutes(std::function<TimelineRouteContext()> context) {
  // context() is called at every request so the clock and address are current; one lambda serves
  // both routes and dispatches on the path again, ignoring the body.
  auto serve = [context](const httplib::Request& req, const std::string&, httplib::Response& res) {
    serveTimelineRoute(req, res, context());
  };
  return {{"GET", kFeedPath, literalPath(kFeedPath), serve},
          {"GET", kUserTimelinePath, literalPath(kUserTimelinePath), serve}};
}

}  // namespace backend
