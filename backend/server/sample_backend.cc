#include "backend/server/sample_backend.h"

#include <httplib.h>
#include <sys/socket.h>

#include <chrono>
#include <cmath>
#include <ctime>
#include <fstream>
#include <nlohmann/json.hpp>
#include <regex>
#include <sstream>

#include "backend/server/http_front.h"
#include "backend/server/http_kit.h"
#include "backend/server/liveshow_routes.h"
#include "backend/server/media_routes.h"
#include "backend/server/push_routes.h"
#include "backend/server/shop_routes.h"
#include "backend/server/timeline_routes.h"
#include "platform/base/digest.h"
#include "platform/base/text.h"
#include "platform/base/time_zone.h"

namespace backend {
namespace {

constexpr const char* kConfigPath = "/api/v1/config/base";
constexpr const char* kImagesPrefix = "/images/";
constexpr const char* kCollectPath = "/collect";

// Used for case-insensitive header names and file extensions.
std::string lower(std::string s) {
  for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// One byte range of a "Range: bytes=..." value against a body of `size`
// bytes. Nothing for a value to ignore (malformed, several ranges, other
// units); `unsatisfiable` for a well-formed range that misses the body.
struct ByteRange {
  std::size_t first = 0, last = 0;
  bool unsatisfiable = false;
};

// At most 18 digits, so stoull never overflows; signs, blanks and empty text give nothing.
std::optional<std::size_t> digits(const std::string& text) {
  if (text.empty() || text.size() > 18 || text.find_first_not_of("0123456789") != std::string::npos)
    return std::nullopt;
  return static_cast<std::size_t>(std::stoull(text));
}

// For a 100-byte body: "bytes=10-19" gives 10..19, "bytes=90-" gives 90..99, "bytes=-30" the last
// 30 (70..99), "bytes=-500" the whole body, and "bytes=100-" is unsatisfiable. "bytes=20-10" is
// ignored rather than refused.
std::optional<ByteRange> parseRange(const std::string& value, std::size_t size) {
  const std::string unit = "bytes=";
  if (value.rfind(unit, 0) != 0) return std::nullopt;
  std::string spec = value.substr(unit.size());
  auto trim = [](std::string t) {
    auto a = t.find_first_not_of(" \t");
    if (a == std::string::npos) return std::string();
    return t.substr(a, t.find_last_not_of(" \t") - a + 1);
  };
  spec = trim(spec);
  if (spec.find(',') != std::string::npos) return std::nullopt;
  auto dash = spec.find('-');
  if (dash == std::string::npos) return std::nullopt;
  std::string a = trim(spec.substr(0, dash)), b = trim(spec.substr(dash + 1));
  ByteRange r;
  if (a.empty()) {
    auto suffix = digits(b);
    if (!suffix) return std::nullopt;
    // A zero suffix asks for no bytes and an empty body has none to give; both are unsatisfiable.
    if (*suffix == 0 || size == 0) {
      r.unsatisfiable = true;
      return r;
    }
    // A suffix longer than the body is clamped to the whole body.
    r.first = size - std::min(*suffix, size);
    r.last = size - 1;
    return r;
  }
  auto first = digits(a);
  if (!first) return std::nullopt;
  std::optional<std::size_t> last;
  if (!b.empty()) {
    last = digits(b);
    // A last byte before the first makes the value malformed, so it is ignored, not answered with
    // 416.
    if (!last || *last < *first) return std::nullopt;
  }
  if (*first >= size) {
    r.unsatisfiable = true;
    return r;
  }
  r.first = *first;
  // An end past the body is clamped to its last byte: bytes=10-500 of 100 bytes gives 10..99.
  r.last = last ? std::min(*last, size - 1) : size - 1;
  return r;
}

// A Graph request's body. The SDK's multipart bodies end without the
// closing delimiter, which the parser reports only after handing over every
// part: the parts are written back in the same form.
std::string readGraphBody(const httplib::Request& req, const httplib::ContentReader& reader) {
  std::string body;
  if (!req.is_multipart_form_data()) {
    reader([&body](const char* data, size_t size) { return body.append(data, size), true; });
    return body;
  }
  // Each part's header is written when the reader announces the part; its data then arrives
  // through the second callback and is appended after it.
  const std::string delimiter = "--graph-part";
  reader(
      [&](const httplib::MultipartFormData& part) {
        // The CRLF before every delimiter but the first ends the previous part's data.
        if (!body.empty()) body += "\r\n";
        body += delimiter + "\r\nContent-Disposition: form-data; name=\"" + part.name + "\"";
        if (!part.filename.empty()) body += "; filename=\"" + part.filename + "\"";
        body += "\r\n\r\n";
        return true;
      },
      [&body](const char* data, size_t size) { return body.append(data, size), true; });
  // The final delimiter has no trailing "--", keeping the form the SDK sent.
  if (!body.empty()) body += "\r\n" + delimiter + "\r\n";
  return body;
}

}  // namespace

// Both names are lowercased, so "content-type" finds "Content-Type".
bool RecordedRequest::hasHeader(const std::string& name) const {
  for (const auto& [key, value] : headers)
    if (lower(key) == lower(name)) return true;
  return false;
}

// The first header whose name matches, ignoring case; an absent header and an empty value both
// give empty text.
std::string RecordedRequest::header(const std::string& name) const {
  for (const auto& [key, value] : headers)
    if (lower(key) == lower(name)) return value;
  return {};
}

// Escapes the five characters that start markup or end an attribute; all other bytes pass as they
// are, so UTF-8 text is kept.
std::string escapeHTML(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// Copies text up to each {{...}} and replaces it with the base URL, the etag or a time. A day
// placeholder counts whole days from local midnight: with now1970 at 90000 and secondsFromGMT
// 3600, local time is 93600, day 1; {{day+2 18:30}} gives day 3 at 18:30, written as
// 1970-01-04T18:30:00Z.
std::optional<std::string> expandContent(const std::string& text, const std::string& base,
                                         double now1970, int secondsFromGMT,
                                         const std::string& etag, std::string* error) {
  static const std::regex dayPattern(R"(day\+(\d{1,3}) (\d\d):(\d\d))");
  std::string out;
  size_t pos = 0;
  while (true) {
    size_t open = text.find("{{", pos);
    if (open == std::string::npos) break;
    size_t close = text.find("}}", open + 2);
    // An unclosed {{ fails the whole document rather than being copied.
    if (close == std::string::npos) {
      if (error) *error = "unclosed placeholder at offset " + std::to_string(open);
      return std::nullopt;
    }
    out += text.substr(pos, open - pos);
    std::string name = text.substr(open + 2, close - open - 2);
    std::smatch m;
    if (name == "base") {
      out += base;
    } else if (name == "etag") {
      out += etag;
    } else if (std::regex_match(name, m, dayPattern)) {
      int hours = std::stoi(m[2]);
      int minutes = std::stoi(m[3]);
      // The pattern admits any two digits, so hours and minutes are range-checked here.
      if (hours > 23 || minutes > 59) {
        if (error) *error = "bad time of day in {{" + name + "}}";
        return std::nullopt;
      }
      double local = now1970 + secondsFromGMT;
      double day = std::floor(local / 86400.0) + std::stoi(m[1]);
      auto t = static_cast<std::time_t>(day * 86400.0 + hours * 3600 + minutes * 60);
      std::tm tm{};
      gmtime_r(&t, &tm);
      char buf[32];
      std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
      out += buf;
    } else {
      // Any other name fails, so a misspelt placeholder is reported instead of served.
      if (error) *error = "unknown placeholder {{" + name + "}}";
      return std::nullopt;
    }
    pos = close + 2;
  }
  // The text after the last placeholder, or all of it when there is none.
  out += text.substr(pos);
  return out;
}

std::string SampleBackend::defaultContentDir() { return KVT_BACKEND_CONTENT_DIR; }

std::unique_ptr<SampleBackend> SampleBackend::start(Options options, std::string* error) {
  auto fail = [&](const std::string& message) -> std::unique_ptr<SampleBackend> {
    if (error) *error = message;
    return nullptr;
  };
  // An empty contentDir means the default folder.
  if (options.contentDir.empty()) options.contentDir = defaultContentDir();
  std::unique_ptr<SampleBackend> self(new SampleBackend);
  self->options_ = options;
  // config.json is only read here; it is rendered last, once the port and the voting addresses
  // exist.
  auto templ = readFile(options.contentDir + "/config.json");
  if (!templ) return fail(templ.error());
  auto contest = readFile(options.contentDir + "/contest.json");
  if (!contest) return fail(contest.error());
  // contest.json must parse but is kept as text; serveIndex parses it at each request.
  if (!nlohmann::json::accept(*contest))
    return fail(options.contentDir + "/contest.json is no JSON document");
  self->contest_ = *contest;
  // Looked up once: a look-up costs more than most answers.
  auto zone = base::TimeZone::withName(options.timeZone);
  if (!zone) return fail("unknown time zone \"" + options.timeZone + "\"");
  self->zone_ = std::make_shared<const base::TimeZone>(std::move(*zone));

  // The voting platform reports each request it answers to record, so its traffic joins the same
  // log.
  auto voting = VotingPlatform::start(
      [raw = self.get()](const httplib::Request& req, int status) { raw->record(req, status); });
  if (!voting) return fail(voting.error());
  self->voting_ = std::move(voting).value();
  self->server_ = std::make_unique<httplib::Server>();
  auto* server = self->server_.get();
  // Handlers hold a raw pointer to the backend, which owns the server and stops it in its
  // destructor.
  auto handler = [raw = self.get()](const httplib::Request& req, httplib::Response& res) {
    raw->serve(req, req.body, res);
  };
  // The library answers a Range value it cannot parse with a bare 416; such
  // a value is to be ignored, so the request is served whole instead.
  server->set_error_handler(httplib::Server::HandlerWithResponse(
      [raw = self.get()](const httplib::Request& req, httplib::Response& res) {
        // Only a bare 416 to a request with a Range header is taken over; every other error keeps
        // the library's handling.
        if (res.status != 416 || !res.body.empty() || !req.has_header("Range"))
          return httplib::Server::HandlerResponse::Unhandled;
        const_cast<httplib::Request&>(req).ranges.clear();
        res = httplib::Response();
        raw->serve(req, req.body, res);
        return httplib::Server::HandlerResponse::Handled;
      }));
  // httplib tries handlers in the order they are registered, so the /graph POST below must come
  // before the catch-all POST to get its raw reader.
  server->Get(".*", handler);
  // The Graph SDK's multipart bodies lack the closing delimiter: read raw.
  server->Post("/graph(/.*)?",
               [raw = self.get()](const httplib::Request& req, httplib::Response& res,
                                  const httplib::ContentReader& reader) {
                 raw->serve(req, readGraphBody(req, reader), res);
               });
  server->Post(".*", handler);
  server->Put(".*", handler);
  server->Delete(".*", handler);
  server->Patch(".*", handler);
  server->Options(".*", handler);
  // The front reads every request within its limits before a route sees it
  // (a body over kMaxBodyBytes is refused unread, whatever its coding); this
  // is a second guard.
  server->set_payload_max_length(kMaxBodyBytes);

  HttpFront::Setup front;
  front.routes = server;
  front.port = options.port;
  front.limits.maxBodyBytes = kMaxBodyBytes;
  // Requests the front refuses answer and are recorded like the others.
  front.refused = [raw = self.get()](const httplib::Request& req, httplib::Response& res) {
    // The front's reason arrives as plain text; trailing newlines are cut and fail rewraps it with
    // the front's status.
    std::string why = res.body;
    while (!why.empty() && why.back() == '\n') why.pop_back();
    backend::fail(res, res.status, why);
    res.set_header("Date", httpDate(raw->nowSince1970()));
    raw->record(req, res.status);
  };
  auto listening = HttpFront::start(std::move(front));
  if (!listening) return fail("cannot listen on 127.0.0.1 port " + std::to_string(options.port));
  self->front_ = std::move(listening).value();
  self->port_ = self->front_->port();
  // Built once the backend exists: the route closures call back into it for the clock and
  // contexts.
  self->routes_ = routeTable(self.get());
  if (auto social = self->social_.load(options.contentDir, self->baseURL()); !social)
    return fail(social.error());
  // Rendered last: it needs baseURL, which needs the listening port, and the voting platform's
  // addresses.
  if (auto rendered = self->renderConfig(*templ); !rendered)
    return fail(options.contentDir + "/config.json: " + rendered.error());
  return self;
}

SampleBackend::~SampleBackend() { stop(); }

// Each part is checked, since start can fail, and the backend be destroyed, before either exists.
void SampleBackend::stop() {
  if (voting_) voting_->stop();
  if (front_) front_->stop();
}

std::string SampleBackend::baseURL() const { return "http://127.0.0.1:" + std::to_string(port_); }

// Shares one clock reading and zone offset with the timeline family; the configuration comes
// through currentConfig with a clock reading of its own.
LiveShowRouteContext SampleBackend::liveShowContext() const {
  auto t = timelineContext();
  return {t.contentDir, t.baseURL, configDocument(), t.now1970, t.secondsFromGMT};
}

// The offset is taken at now, so it follows daylight-saving changes between requests.
TimelineRouteContext SampleBackend::timelineContext() const {
  const double now = nowSince1970();
  const base::TimeZone& zone = *zone_;
  return {options_.contentDir, baseURL(), now,
          zone.secondsFromGMT(base::Date::fromTimeIntervalSince1970(now))};
}

// An injected clock replaces the process clock for every time-derived answer: dates, show phase
// and Date headers.
double SampleBackend::nowSince1970() const {
  auto clock = options_.clock ? options_.clock : rl::currentClock();
  return clock->timeIntervalSince1970();
}

base::Expected<void> SampleBackend::renderConfig(const std::string& templ) {
  // The voting platform's addresses are known only once it listens.
  std::string withVoting = templ;
  // "{{show}}": the show phase follows the clock (see currentConfig).
  for (const auto& [name, url] : {std::pair{std::string("{{voting}}"), voting_->signupBaseURL()},
                                  std::pair{std::string("{{gateway}}"), voting_->gatewayBaseURL()},
                                  std::pair{std::string("{{show}}"), std::string("pre-event")}}) {
    for (size_t at; (at = withVoting.find(name)) != std::string::npos;)
      withVoting.replace(at, name.size(), url);
  }
  double now = nowSince1970();
  const base::TimeZone& zone = *zone_;
  int offset = zone.secondsFromGMT(base::Date::fromTimeIntervalSince1970(now));
  // The ETag is the digest of the document without it, so equal content
  // keeps its ETag across restarts.
  std::string why;
  // First pass with an empty etag: {{etag}} expands to nothing and the digest is taken of that;
  // the second pass writes the real tag in.
  auto plain = expandContent(withVoting, baseURL(), now, offset, "", &why);
  if (!plain) return base::Unexpected(why);
  auto parsed = nlohmann::json::parse(*plain, nullptr, false);
  if (parsed.is_discarded() || !parsed.is_object())
    return base::Unexpected("the configuration is no JSON object");
  // The first 12 hex digits (48 bits) of the SHA-1 of the document without its ETag.
  std::string etag = "cfg-" + base::hexEncode(base::sha1(*plain)).substr(0, 12);
  auto full = expandContent(withVoting, baseURL(), now, offset, etag, &why);
  // Quoted in the header, as HTTP writes an entity tag.
  etag = "\"" + etag + "\"";
  if (!full) return base::Unexpected(why);
  // All four fields change together under the lock, so currentConfig never pairs one body with
  // another's ETag.
  std::lock_guard lock(mutex_);
  configTemplate_ = templ;
  // Only templates with {{show}} need the phase applied at each read.
  followsClock_ = templ.find("{{show}}") != std::string::npos;
  config_ = *full;
  etag_ = etag;
  return {};
}

// Top-level keys of the change replace those of the stored template, with no deeper merge; a
// template that does not parse as an object becomes an empty object. renderConfig stores nothing
// on failure, so a failed update leaves the current configuration served.
bool SampleBackend::updateConfig(const std::string& jsonObject, std::string* error) {
  auto changes = nlohmann::json::parse(jsonObject, nullptr, false);
  if (changes.is_discarded() || !changes.is_object()) {
    if (error) *error = "the configuration change is no JSON object";
    return false;
  }
  std::string templ;
  {
    std::lock_guard lock(mutex_);
    templ = configTemplate_;
  }
  auto merged = nlohmann::json::parse(templ, nullptr, false);
  if (merged.is_discarded() || !merged.is_object()) merged = nlohmann::json::object();
  for (auto& [key, value] : changes.items()) merged[key] = value;
  auto rendered = renderConfig(merged.dump(2));
  if (!rendered && error) *error = rendered.error();
  return bool(rendered);
}

// Copies under the lock and applies the phase to the copy outside it, so the stored document keeps
// "pre-event".
void SampleBackend::currentConfig(std::string* body, std::string* etag) const {
  bool follows;
  {
    std::lock_guard lock(mutex_);
    *body = config_;
    *etag = etag_;
    follows = followsClock_;
  }
  if (!follows) return;
  const double now = nowSince1970();
  const base::TimeZone& zone = *zone_;
  applyShowPhase(*body, *etag, now,
                 zone.secondsFromGMT(base::Date::fromTimeIntervalSince1970(now)));
}

// Compares the configuration ETag and the current show's results tag with those of the previous
// call; the first call only records the state and returns nothing. The event is the first three
// letters of secondScreenMode, so "sf1" stays "sf1" and "pre-event" becomes "pre".
std::vector<std::string> SampleBackend::takePushes() {
  auto context = liveShowContext();
  auto config = nlohmann::json::parse(context.configDocument, nullptr, false);
  std::string event;
  if (config.is_object() && config["secondScreenMode"].is_string())
    event = config["secondScreenMode"].get<std::string>().substr(0, 3);
  const std::string results = liveShowResultsTag(context, event);
  // The results of one show, compared only with that show's earlier ones.
  std::pair<std::string, std::string> state{configEtag(), event + " " + results};
  std::vector<std::string> out;
  std::lock_guard lock(mutex_);
  // "ei" names the push for the push library's engagement reports.
  if (pushState_ && pushState_->first != state.first) {
    out.push_back(
        nlohmann::json{{"aps", {{"alert", "News from the contest"}, {"config_change", 1}}},
                       {"ei", "config-" + (event.empty() ? "none" : event)}}
            .dump());
  }
  // A results push needs the previous state to be of the same show: moving from sf1 to sf2 changes
  // the text but sends no results push, and an empty results tag never sends one.
  if (pushState_ && pushState_->second != state.second && !results.empty() &&
      pushState_->second.rfind(event + " ", 0) == 0) {
    out.push_back(nlohmann::json{{"aps", {{"alert", "New results are in!"}, {"results_update", 1}}},
                                 {"ei", "results-" + event}}
                      .dump());
  }
  // Stored at every call, so each change is pushed once.
  pushState_ = state;
  return out;
}

std::string SampleBackend::configDocument() const {
  std::string body, etag;
  currentConfig(&body, &etag);
  return body;
}

std::string SampleBackend::configEtag() const {
  std::string body, etag;
  currentConfig(&body, &etag);
  return etag;
}

// A copy, so callers can read it while new requests are recorded.
std::vector<RecordedRequest> SampleBackend::requests() const {
  std::lock_guard lock(mutex_);
  return {seen_.begin(), seen_.end()};
}

// routes() calls it with a null self only to list the routes; contentDir is then empty.
std::vector<Route> SampleBackend::routeTable(SampleBackend* self) {
  const std::string contentDir = self ? self->options_.contentDir : std::string();
  // The configuration, the index and the images: read only.
  auto readOnly = [self](const httplib::Request& req, const std::string&, httplib::Response& res) {
    // One closure for three routes: the path picks configuration, index or image, and the image
    // name is what follows /images/.
    const std::string& path = req.path;
    if (req.method != "GET" && req.method != "HEAD") {
      res.set_header("Allow", "GET, HEAD");
      fail(res, 405, req.method + " is not allowed on " + path + "; use GET");
    } else if (path == kConfigPath) {
      self->serveConfig(req, res);
    } else if (path == "/") {
      self->serveIndex(res);
    } else {
      self->serveImage(path.substr(std::string(kImagesPrefix).size()), res);
    }
  };
  std::vector<Route> table = {
      {"GET", "/", literalPath("/"), readOnly},
      {"GET", kConfigPath, literalPath(kConfigPath), readOnly},
      {"GET", std::string(kImagesPrefix) + "{name}", std::regex(std::string(kImagesPrefix) + ".*"),
       readOnly},
      {"POST", kCollectPath, literalPath(kCollectPath),
       [](const httplib::Request& req, const std::string&, httplib::Response& res) {
         // Analytics hits: recorded like every request, answered with no content.
         if (req.method != "POST" && req.method != "GET") {
           // The entry lists POST, but GET is answered too; the body is not read here, since serve
           // records it.
           res.set_header("Allow", "GET, POST");
           fail(res, 405, req.method + " is not allowed on " + req.path + "; use POST");
         } else {
           res.status = 200;
         }
       }},
      // The voting platform's authority, for a device to install as trusted.
      {"GET", VotingPlatform::kAuthorityPath, literalPath(VotingPlatform::kAuthorityPath),
       [self](const httplib::Request& req, const std::string&, httplib::Response& res) {
         // Other methods get 404 here, not 405.
         if (req.method != "GET" && req.method != "HEAD")
           return fail(res, 404, "no resource at " + req.path);
         self->voting_->serveAuthority(res);
       }},
  };
  auto add = [&table](std::vector<Route> family) {
    for (auto& route : family) table.push_back(std::move(route));
  };
  add(timelineRoutes([self] { return self->timelineContext(); }));
  add(mediaRoutes(contentDir));
  add(shopRoutes(contentDir));
  add(liveShowRoutes([self] { return self->liveShowContext(); }));
  add(SocialRoutes::routes(self ? &self->social_ : nullptr));
  add(pushRoutes(contentDir));
  return table;
}

std::vector<std::string> SampleBackend::routes() {
  // Made once: the index lists them at each request.
  static const std::vector<std::string> lines = [] {
    // Listed with a null backend, so the list is the same for every instance.
    std::vector<std::string> out = routeHelp(routeTable(nullptr));
    // The voting platform speaks HTTPS on ports of its own.
    for (auto& route : VotingPlatform::routes()) out.push_back("https: " + route);
    return out;
  }();
  return lines;
}

std::vector<RecordedRequest> SampleBackend::requestsFor(const std::string& path) const {
  std::lock_guard lock(mutex_);
  std::vector<RecordedRequest> out;
  for (const auto& r : seen_)
    if (r.path == path) out.push_back(r);
  return out;
}

void SampleBackend::clearRequests() {
  std::lock_guard lock(mutex_);
  seen_.clear();
}

void SampleBackend::serve(const httplib::Request& req, const std::string& body,
                          httplib::Response& res) {
  // Ranges are answered here (below), never by the library on top.
  const_cast<httplib::Request&>(req).ranges.clear();
  // A path that is not valid UTF-8 is refused before any route sees it.
  if (!base::isValidUTF8(req.path)) {
    fail(res, 400, "the path is no UTF-8 text");
  } else {
    try {
      handle(req, body, res);
    } catch (const std::exception&) {
      // Answered and recorded like any other, without the exception's text.
      res = httplib::Response();
      fail(res, 500, "the request could not be answered");
    }
  }
  // Only 200 answers to GET or HEAD are cut to a range; errors and 304 pass untouched.
  const bool readOnly = req.method == "GET" || req.method == "HEAD";
  if (readOnly && res.status == 200) {
    res.set_header("Accept-Ranges", "bytes");
    auto range = req.has_header("Range")
                     ? parseRange(req.get_header_value("Range"), res.body.size())
                     : std::nullopt;
    // A range of another version of the document is no part of this one.
    if (range && req.has_header("If-Range") &&
        req.get_header_value("If-Range") != res.get_header_value("Etag"))
      range.reset();
    // If-Range is compared byte for byte with the answer's Etag, so a date there never matches and
    // the whole body is sent.
    if (range && range->unsatisfiable) {
      std::string size = std::to_string(res.body.size());
      fail(res, 416, "the range is outside the " + size + " bytes of " + req.path);
      res.set_header("Content-Range", "bytes */" + size);
    } else if (range) {
      std::string type = res.get_header_value("Content-Type");
      std::string size = std::to_string(res.body.size());
      // parseRange keeps last inside the body: bytes=10-19 of 100 bytes gives a 10-byte part and
      // Content-Range bytes 10-19/100.
      std::string part = res.body.substr(range->first, range->last - range->first + 1);
      res.status = 206;
      res.set_header("Content-Range", "bytes " + std::to_string(range->first) + "-" +
                                          std::to_string(range->last) + "/" + size);
      res.set_content(part, type);
    }
  }
  // Date and recording come last, so ranged and refused answers are logged with their final
  // status.
  res.set_header("Date", httpDate(nowSince1970()));
  record(req, body, res.status);
}

void SampleBackend::record(const httplib::Request& req, int status) {
  record(req, req.body, status);
}

void SampleBackend::record(const httplib::Request& req, const std::string& body, int status) {
  RecordedRequest seen;
  seen.method = req.method;
  seen.path = req.path;
  seen.target = req.target;
  // A digest: the first headers up to kMaxRecordedHeaderBytes.
  std::size_t kept = 0;
  // Every header counts toward headerBytes, but only those that fit the budget are kept; a large
  // header is skipped while smaller ones after it may still be kept.
  for (const auto& [key, value] : req.headers) {
    const std::size_t size = key.size() + value.size();
    seen.headerBytes += size;
    if (kept + size > kMaxRecordedHeaderBytes) continue;
    kept += size;
    seen.headers.emplace(key, value);
  }
  // The body is kept up to kMaxRecordedBody bytes, with its full size beside it.
  seen.body = body.substr(0, kMaxRecordedBody);
  seen.bodySize = body.size();
  seen.status = status;
  std::lock_guard lock(mutex_);
  // The log keeps at most kMaxRecorded entries, dropping the oldest first.
  seen_.push_back(std::move(seen));
  while (seen_.size() > kMaxRecorded) seen_.pop_front();
}

void SampleBackend::handle(const httplib::Request& req, const std::string& body,
                           httplib::Response& res) {
  const std::string& path = req.path;
  // Only /twitter/ paths must be signed; other paths get an empty success value and go straight to
  // routing.
  if (auto signedRight = path.rfind("/twitter/", 0) == 0
                             ? social_.checkTwitterSignature(req, body, nowSince1970())
                             : base::Expected<void>();
      !signedRight) {
    // The service's own answer; why, for people, beside it.
    res.status = 401;
    res.set_header("X-Refused-Because", signedRight.error());
    res.set_content(R"({"errors": [{"code": 32, "message": "Could not authenticate you."}]})",
                    "application/json; charset=utf-8");
  } else if (const Route* route = findRoute(routes_, path)) {
    route->serve(req, body, res);
  } else {
    fail(res, 404, "no resource at " + path);
  }
}

void SampleBackend::serveConfig(const httplib::Request& req, httplib::Response& res) {
  std::string body, etag;
  currentConfig(&body, &etag);
  // Spelled as the application looks it up.
  res.set_header("Etag", etag);
  res.set_header("Cache-Control", "no-cache");
  if (req.has_header("If-None-Match") && etagMatches(req.get_header_value("If-None-Match"), etag)) {
    res.status = 304;
    return;
  }
  res.status = 200;
  res.set_content(body, "application/json; charset=utf-8");
}

void SampleBackend::serveImage(const std::string& name, httplib::Response& res) {
  // Only plain file names of the images folder: nothing can reach outside it.
  static const std::regex safeName(R"([A-Za-z0-9_@-]+(\.[A-Za-z0-9_@-]+)*)");
  if (!std::regex_match(name, safeName)) {
    fail(res, 400, "bad image name \"" + name + "\"");
    return;
  }
  auto bytes = readFile(options_.contentDir + "/images/" + name);
  if (!bytes) {
    fail(res, 404, "no image named " + name);
    return;
  }
  // The type comes from the lowercased extension: photo.JPG is image/jpeg, a name without a dot a
  // byte stream.
  std::string type = "application/octet-stream";
  auto dot = name.rfind('.');
  std::string ext = dot == std::string::npos ? "" : lower(name.substr(dot + 1));
  if (ext == "png") type = "image/png";
  if (ext == "jpg" || ext == "jpeg") type = "image/jpeg";
  if (ext == "gif") type = "image/gif";
  res.status = 200;
  res.set_content(*bytes, type);
}

void SampleBackend::serveIndex(httplib::Response& res) {
  nlohmann::json index;
  // contest_ passed the JSON check in start and never changes, so this parse sees the same valid
  // text each time.
  index["contest"] = nlohmann::json::parse(contest_, nullptr, false);
  index["endpoints"] = routes();
  res.status = 200;
  res.set_content(index.dump(2), "application/json; charset=utf-8");
}

}  // namespace backend
