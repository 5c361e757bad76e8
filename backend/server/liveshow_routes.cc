#include "backend/server/liveshow_routes.h"

#include <httplib.h>

#include <algorithm>
#include <cmath>
#include <ctime>
#include <fstream>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>

#include "backend/server/content_file.h"
#include "platform/base/digest.h"
#include "platform/base/text.h"

namespace backend {
namespace {

using Json = nlohmann::ordered_json;

constexpr const char* kPrefix = "/api/v1/liveshow/";
const char* const kResources[] = {"artists", "runOrders", "results", "votingTable", "votingConfig"};

void failShow(httplib::Response& res, int status, const std::string& message) {
  fail(res, status, message, kJSONType);
}


// The configuration as a value. It is read several times for each request
// and changes seldom: the last two parsed on this thread are kept (the
// document as stored and as served with the show's phase alternate).
const Json& parsedConfig(const std::string& text) {
  struct Parsed {
    std::string text;
    Json value;
  };
  thread_local Parsed kept[2];
  thread_local int newest = 0;
  for (int i : {newest, 1 - newest})
    if (!kept[i].value.is_null() && kept[i].text == text) {
      newest = i;
      return kept[i].value;
    }
  newest = 1 - newest;
  kept[newest].value = Json::parse(text, nullptr, false);
  kept[newest].text = text;
  return kept[newest].value;
}

// Content dates are local wall times with a literal Z. They are handled as
// seconds of that wall clock (as if it were UTC), and the back end's now is
// moved into the same frame.
std::optional<double> parseLocal(const std::string& text) {
  std::tm tm{};
  const char* end = strptime(text.c_str(), "%Y-%m-%dT%H:%M:%SZ", &tm);
  if (!end || *end) return std::nullopt;
  return static_cast<double>(timegm(&tm));
}

std::string formatLocal(double local) {
  auto t = static_cast<std::time_t>(std::floor(local));
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return buf;
}

std::optional<double> configDate(const Json& config, const std::string& key) {
  if (!config.is_object() || !config.contains(key) || !config[key].is_string())
    return std::nullopt;
  return parseLocal(config[key].get<std::string>());
}

// Answers `body` behind an ETag made from its bytes: the same document
// keeps its tag, a changed one (a new day's start times, more results)
// gets a new one.
std::string dump(const Json& body) {
  return body.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string tagOf(const std::string& kind, const std::string& text) {
  return kind + "-" + base::hexEncode(base::sha1(text)).substr(0, 12);
}

// A reply's body and its ETag.
struct BuiltReply {
  std::string text, etag;
};

BuiltReply built(const std::string& kind, const Json& body) {
  std::string text = dump(body);
  std::string etag = tagOf(kind, text);
  return {std::move(text), std::move(etag)};
}

void answerTagged(const httplib::Request& req, httplib::Response& res, const BuiltReply& reply) {
  // Spelled as the application looks it up; quoted, as HTTP writes a tag.
  res.set_header("Etag", "\"" + reply.etag + "\"");
  res.set_header("Cache-Control", "no-cache");
  if (req.has_header("If-None-Match") &&
      etagMatches(req.get_header_value("If-None-Match"), reply.etag)) {
    res.status = 304;
    return;
  }
  res.status = 200;
  res.set_content(reply.text, "application/json; charset=utf-8");
}

std::string replaceAll(std::string text, const std::string& from, const std::string& to) {
  for (size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size())
    text.replace(at, from.size(), to);
  return text;
}

// One show's content as it stands at the request; it points into the
// content files it keeps.
struct Show {
  std::shared_ptr<const ContentFile> shows, artistsFile, voting;
  std::string event;
  Json runningOrder;                 // slots: pos, content, minute
  std::vector<std::string> songs;    // country codes in running order
  std::map<std::string, const Json*> artists;
  double start = 0;                  // local seconds
  double votingCloses = 0;           // the results slot's start
  double now = 0;                    // local seconds
  const Json* show = nullptr;        // the event's member of shows.json
};

// Two digits at least: the application rebuilds codes below 10 with a 0.
std::string ddi(size_t index) {
  std::string code = std::to_string(index + 1);
  return code.size() < 2 ? "0" + code : code;
}

Json artistsReply(const Show& s, const std::string& baseURL) {
  Json list = Json::array();
  for (size_t i = 0; i < s.songs.size(); ++i) {
    Json a = *s.artists.at(s.songs[i]);
    a["ddi"] = ddi(i);
    for (auto& [key, value] : a.items())
      if (value.is_string()) value = replaceAll(value.get<std::string>(), "{{base}}", baseURL);
    list.push_back(std::move(a));
  }
  return Json{{"artists", std::move(list)}};
}

Json runOrderReply(const Show& s) {
  Json list = Json::array();
  for (const auto& slot : s.runningOrder)
    list.push_back({{"pos", slot.value("pos", 0)},
                    {"content", slot.value("content", "")},
                    {"startTime", formatLocal(s.start + slot.value("minute", 0.0) * 60)}});
  return list;
}

Json votingTableReply(const Show& s) {
  Json list = Json::array();
  for (size_t i = 0; i < s.songs.size(); ++i) {
    const Json& a = *s.artists.at(s.songs[i]);
    list.push_back({{"countryCode", s.songs[i]},
                    {"ddi", ddi(i)},
                    {"name", a.value("name", "")},
                    {"song", a.value("song", "")}});
  }
  return list;
}

// How many of the final's juries have been called at `now`: its results
// change only with this.
size_t revealedJuries(const Show& s, double now) {
  const auto juries = s.show->find("juries");
  const size_t count = juries == s.show->end() ? 0 : juries->size();
  const double every = std::max(1.0, s.show->value("revealEverySeconds", 30.0));
  // The first jury is called as voting closes, the others `every` apart.
  if (now < s.votingCloses) return 0;
  return std::min(count, static_cast<size_t>(std::floor((now - s.votingCloses) / every)) + 1);
}

Json finalReply(const Show& s) {
  const Json juries = s.show->value("juries", Json::array());
  const size_t revealed = revealedJuries(s, s.now);
  const bool complete = revealed == juries.size() && revealed > 0;

  std::map<std::string, int> total;
  std::map<std::string, Json> received;
  for (const auto& code : s.songs) received[code] = Json::array();
  for (size_t j = 0; j < revealed; ++j) {
    const std::string voter = juries[j].value("country", "");
    for (const auto& given : juries[j].value("points", Json::array()))
      for (const auto& [code, points] : given.items()) {
        if (!received.count(code) || !points.is_number_integer()) continue;
        total[code] += points.get<int>();
        received[code].push_back({{voter, points}});
      }
  }
  // Scored rows by points (ties in running order); a song no jury has given
  // points to yet is not scored ("-1") until the last jury is in.
  std::vector<std::string> order = s.songs;
  auto scored = [&](const std::string& code) { return complete || total[code] > 0; };
  std::stable_sort(order.begin(), order.end(), [&](const std::string& a, const std::string& b) {
    if (scored(a) != scored(b)) return scored(a);
    return scored(a) && total[a] > total[b];
  });

  Json summary = Json::array(), names = Json::array(), results = Json::array();
  for (const auto& code : order) {
    summary.push_back({{code, scored(code) ? total[code] : -1}});
    const Json& artist = *s.artists.at(code);
    Json localized = Json::object();
    for (const auto& info : artist.value("infos", Json::array()))
      localized[info.value("locale", "default")] = info.value("countryName", "");
    names.push_back({{code, localized}});
    results.push_back({{code, {{"hasVoted", received[code]}}}});
  }
  return Json{{"summary", summary}, {"localizedCountryNames", names}, {"results", results}};
}

Json resultsReply(const Show& s) {
  if (s.event == "fin") return finalReply(s);
  Json qualifiers = Json::array();
  if (s.now >= s.votingCloses) qualifiers = s.show->value("qualifiers", Json::array());
  return Json{{"summaryTable", qualifiers}};
}

// The voting configuration's text for the request's viewer. The texts are
// kept on each thread, by viewer, while the voting file stays the same.
const std::string& votingConfigText(const httplib::Request& req, const Show& s) {
  const Json& voting = s.voting->ordered;
  std::string viewer;
  if (req.has_param("country")) {
    viewer = req.get_param_value("country");
  } else {
    const Json viewers = voting.value("viewers", Json::object());
    if (viewers.is_object()) viewer = viewers.value(s.event, "");
  }
  struct Texts {
    std::shared_ptr<const ContentFile> file;
    std::map<std::string, std::string> byViewer;
  };
  thread_local Texts texts;
  if (texts.file != s.voting) texts = {s.voting, {}};
  if (auto it = texts.byViewer.find(viewer); it != texts.byViewer.end()) return it->second;
  // Any country may be asked for: the texts kept stay few.
  if (texts.byViewer.size() >= 64) texts.byViewer.clear();
  const auto all = voting.find("configurations");
  const bool allowed = all != voting.end() && all->is_object() && all->contains(viewer);
  const Json reply = allowed ? (*all)[viewer] : Json{{"status", "not_allowed"}};
  return texts.byViewer[viewer] = reply.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// Why a show cannot be served: the status to answer and the message.
struct ShowFault {
  int status;
  std::string message;
};

// Reads the content of `event` as it stands at the context's time.
base::Expected<void, ShowFault> loadShow(const LiveShowRouteContext& context,
                                         const std::string& event, Show* out) {
  const std::string dir = context.contentDir + "/liveshow/";
  Show& s = *out;
  s.shows = contentFile(dir + "shows.json");
  s.artistsFile = contentFile(dir + "artists.json");
  s.voting = contentFile(dir + "voting.json");
  if (!s.shows || !s.shows->ordered.is_object() || !s.artistsFile ||
      !s.artistsFile->ordered.is_array() || !s.voting || !s.voting->ordered.is_object()) {
    return base::Unexpected(ShowFault{500, "the live show's content cannot be read"});
  }
  const Json& shows = s.shows->ordered;
  if (!shows.contains(event)) {
    return base::Unexpected(ShowFault{404, "no show named \"" + event + "\""});
  }
  s.event = event;
  s.show = &shows[event];
  s.runningOrder = s.show->value("runningOrder", Json::array());
  for (const auto& a : s.artistsFile->ordered) s.artists[a.value("countryCode", "")] = &a;
  const Json& config = parsedConfig(context.configDocument);
  auto start = configDate(config, s.show->value("date", ""));
  if (!start) {
    return base::Unexpected(
        ShowFault{500, "the configuration has no date for the show \"" + event + "\""});
  }
  s.start = *start;
  s.votingCloses = *start;
  s.now = context.now1970 + context.secondsFromGMT;
  for (const auto& slot : s.runningOrder) {
    const std::string content = slot.value("content", "");
    const double at = *start + slot.value("minute", 0.0) * 60;
    const std::string lower = base::lowercase(content);
    if (lower == "results") s.votingCloses = at;
    if (lower != "open" && lower != "interval1" && lower != "interval2" && lower != "vote" &&
        lower != "results") {
      if (!s.artists.count(content)) {
        return base::Unexpected(ShowFault{500, "the running order of \"" + event + "\" names " +
                                                   content + ", which has no artist"});
      }
      s.songs.push_back(content);
    }
  }
  return {};
}

// Shows and their replies as built, kept for as long as the content files
// and the configuration stay the same. A reply is kept by its resource,
// show and base address and by the clock only at the step it follows (the
// final's results at each jury's call, a semi-final's at the close of
// voting; the other resources do not follow the clock). Shared by the
// process's threads: each would otherwise build every reply once more.
struct ShowCache {
  std::shared_ptr<const ContentFile> shows, artistsFile, voting;
  std::string config;
  std::map<std::string, std::shared_ptr<const Show>> byEvent;
  std::map<std::string, std::shared_ptr<const BuiltReply>> replies;  // shared, not copied

  bool madeFrom(const Show& s, const std::string& configDocument) const {
    return s.shows == shows && s.artistsFile == artistsFile && s.voting == voting &&
           configDocument == config;
  }
};

constexpr std::size_t kMaxCachedReplies = 256;

std::mutex showCacheMutex;
ShowCache showCache;

// As loadShow, from the cache when the files and configuration are those
// it was made from.
base::Expected<std::shared_ptr<const Show>, ShowFault> cachedShow(
    const LiveShowRouteContext& context, const std::string& event) {
  const std::string dir = context.contentDir + "/liveshow/";
  auto shows = contentFile(dir + "shows.json");
  auto artistsFile = contentFile(dir + "artists.json");
  auto voting = contentFile(dir + "voting.json");
  {
    std::lock_guard lock(showCacheMutex);
    ShowCache& cache = showCache;
    if (shows != cache.shows || artistsFile != cache.artistsFile || voting != cache.voting ||
        context.configDocument != cache.config) {
      cache = {shows, artistsFile, voting, context.configDocument, {}, {}};
    }
    if (auto it = cache.byEvent.find(event); it != cache.byEvent.end()) return it->second;
  }
  auto s = std::make_shared<Show>();
  if (auto loaded = loadShow(context, event, s.get()); !loaded)
    return base::Unexpected(loaded.error());
  {
    // Files read anew in between: used for this request only.
    std::lock_guard lock(showCacheMutex);
    if (showCache.madeFrom(*s, context.configDocument)) showCache.byEvent[event] = s;
  }
  return std::shared_ptr<const Show>(std::move(s));
}

std::shared_ptr<const BuiltReply> reply(const LiveShowRouteContext& context, const Show& show,
                                        const std::string& resource) {
  const double now = context.now1970 + context.secondsFromGMT;
  std::string step;
  if (resource == "results")
    step = show.event == "fin" ? std::to_string(revealedJuries(show, now))
                               : std::string(now >= show.votingCloses ? "closed" : "open");
  std::string key = resource + '\n' + show.event + '\n' + context.baseURL + '\n' + step;
  {
    std::lock_guard lock(showCacheMutex);
    if (showCache.madeFrom(show, context.configDocument))
      if (auto it = showCache.replies.find(key); it != showCache.replies.end()) return it->second;
  }
  Show s = show;
  s.now = now;
  std::shared_ptr<const BuiltReply> out;
  if (resource == "artists")
    out = std::make_shared<BuiltReply>(built("artists", artistsReply(s, context.baseURL)));
  else if (resource == "runOrders")
    out = std::make_shared<BuiltReply>(built("order", runOrderReply(s)));
  else if (resource == "votingTable")
    out = std::make_shared<BuiltReply>(built("votes", votingTableReply(s)));
  else
    out = std::make_shared<BuiltReply>(built("results", resultsReply(s)));
  std::lock_guard lock(showCacheMutex);
  if (showCache.madeFrom(show, context.configDocument)) {
    if (showCache.replies.size() >= kMaxCachedReplies) showCache.replies.clear();
    showCache.replies[key] = out;
  }
  return out;
}

}  // namespace

std::vector<Route> liveShowRoutes(std::function<LiveShowRouteContext()> context) {
  auto serve = [context](const httplib::Request& req, const std::string&, httplib::Response& res) {
    serveLiveShowRoute(req, res, context());
  };
  std::vector<Route> out;
  for (const char* r : kResources)
    out.push_back({"GET", std::string(kPrefix) + r + "/{event}",
                   std::regex(std::string(kPrefix) + r + "/[^/]+"), serve});
  // Paths under the prefix that name no resource get the family's 404.
  out.push_back({"", "", std::regex(std::string(kPrefix) + ".*"), serve, true});
  return out;
}

std::string showPhase(const std::string& configDocument, double now1970, int secondsFromGMT) {
  const Json& config = parsedConfig(configDocument);
  const double now = now1970 + secondsFromGMT;
  std::string phase = "pre-event";
  for (const auto& [key, event] : {std::pair{"semiFinal1", "sf1"}, std::pair{"semiFinal2", "sf2"},
                                   std::pair{"final", "fin"}}) {
    auto at = configDate(config, key);
    if (!at || now < *at) break;
    phase = event;
  }
  return phase;
}

void applyShowPhase(std::string& configDocument, std::string& etag, double now1970,
                    int secondsFromGMT) {
  // Rendered as "pre-event": that document and its ETag stay as they are.
  const std::string phase = showPhase(configDocument, now1970, secondsFromGMT);
  if (phase == "pre-event") return;
  // The same document in the same phase is served as last time on this thread.
  struct Applied {
    std::string document, etag, phase, outDocument, outEtag;
  };
  thread_local Applied last;
  if (!last.outDocument.empty() && last.phase == phase && last.etag == etag &&
      last.document == configDocument) {
    configDocument = last.outDocument;
    etag = last.outEtag;
    return;
  }
  last.outDocument.clear();
  Json config = parsedConfig(configDocument);
  if (!config.is_object()) return;
  last.document = configDocument;
  last.etag = etag;
  last.phase = phase;
  std::string plain = etag;
  if (plain.size() >= 2 && plain.front() == '"' && plain.back() == '"')
    plain = plain.substr(1, plain.size() - 2);
  plain += "-" + phase;
  config["secondScreenMode"] = phase;
  config["etag"] = plain;
  etag = "\"" + plain + "\"";
  configDocument = config.dump(2);
  last.outDocument = configDocument;
  last.outEtag = etag;
}

std::string liveShowResultsTag(const LiveShowRouteContext& context, const std::string& event) {
  auto s = cachedShow(context, event);
  if (!s) return {};
  return reply(context, **s, "results")->etag;
}

bool serveLiveShowRoute(const httplib::Request& req, httplib::Response& res,
                        const LiveShowRouteContext& context) {
  const std::string& path = req.path;
  if (path.rfind(kPrefix, 0) != 0) return false;
  const std::string rest = path.substr(std::string(kPrefix).size());
  const auto slash = rest.find('/');
  const std::string resource = rest.substr(0, slash);
  const std::string event = slash == std::string::npos ? "" : rest.substr(slash + 1);
  if (std::find(std::begin(kResources), std::end(kResources), resource) == std::end(kResources) ||
      event.empty() || event.find('/') != std::string::npos) {
    failShow(res, 404, "no resource at " + path);
    return true;
  }
  if (req.method != "GET" && req.method != "HEAD") {
    res.set_header("Allow", "GET, HEAD");
    failShow(res, 405, req.method + " is not allowed on " + path + "; use GET");
    return true;
  }
  auto found = cachedShow(context, event);
  if (!found) {
    failShow(res, found.error().status, found.error().message);
    return true;
  }
  const std::shared_ptr<const Show>& s = *found;

  if (resource != "votingConfig") {
    answerTagged(req, res, *reply(context, *s, resource));
  } else {
    // The application asks without an ETag and reads any reply.
    res.status = 200;
    res.set_content(votingConfigText(req, *s), kJSONType);
    res.set_header("Cache-Control", "no-cache");
  }
  return true;
}

}  // namespace backend
