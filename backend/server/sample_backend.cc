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

#include "platform/base/digest.h"
#include "platform/base/text.h"
#include "platform/base/time_zone.h"

namespace backend {
namespace {

constexpr const char* kConfigPath = "/api/v1/config/base";
constexpr const char* kImagesPrefix = "/images/";
constexpr const char* kCollectPath = "/collect";

std::optional<std::string> readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

std::string lower(std::string s) {
  for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

std::string errorBody(const std::string& message) {
  return nlohmann::json{{"error", message}}.dump();
}

void fail(httplib::Response& res, int status, const std::string& message) {
  res.status = status;
  res.set_content(errorBody(message), "application/json");
}

// Whether an If-None-Match value names the current ETag. An empty value
// names nothing: the application sends one when it has no ETag stored.
bool matchesEtag(const std::string& ifNoneMatch, const std::string& etag) {
  std::stringstream in(ifNoneMatch);
  std::string item;
  while (std::getline(in, item, ',')) {
    auto first = item.find_first_not_of(" \t");
    if (first == std::string::npos) continue;
    item = item.substr(first, item.find_last_not_of(" \t") - first + 1);
    if (item == "*") return true;
    if (item.rfind("W/", 0) == 0) item = item.substr(2);
    if (item.size() >= 2 && item.front() == '"' && item.back() == '"')
      item = item.substr(1, item.size() - 2);
    if (item == etag) return true;
  }
  return false;
}

std::string httpDate(double now1970) {
  std::time_t t = static_cast<std::time_t>(std::floor(now1970));
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buf[64];
  std::strftime(buf, sizeof buf, "%a, %d %b %Y %H:%M:%S GMT", &tm);
  return buf;
}

}  // namespace

bool RecordedRequest::hasHeader(const std::string& name) const {
  for (const auto& [key, value] : headers)
    if (lower(key) == lower(name)) return true;
  return false;
}

std::string RecordedRequest::header(const std::string& name) const {
  for (const auto& [key, value] : headers)
    if (lower(key) == lower(name)) return value;
  return {};
}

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
      if (error) *error = "unknown placeholder {{" + name + "}}";
      return std::nullopt;
    }
    pos = close + 2;
  }
  out += text.substr(pos);
  return out;
}

std::string SampleBackend::defaultContentDir() { return KVT_BACKEND_CONTENT_DIR; }

std::unique_ptr<SampleBackend> SampleBackend::start(Options options, std::string* error) {
  auto fail = [&](const std::string& message) -> std::unique_ptr<SampleBackend> {
    if (error) *error = message;
    return nullptr;
  };
  if (options.contentDir.empty()) options.contentDir = defaultContentDir();
  std::unique_ptr<SampleBackend> self(new SampleBackend);
  self->options_ = options;
  auto templ = readFile(options.contentDir + "/config.json");
  if (!templ) return fail("cannot read " + options.contentDir + "/config.json");
  auto contest = readFile(options.contentDir + "/contest.json");
  if (!contest) return fail("cannot read " + options.contentDir + "/contest.json");
  if (!nlohmann::json::accept(*contest))
    return fail(options.contentDir + "/contest.json is no JSON document");
  self->contest_ = *contest;
  if (!base::TimeZone::withName(options.timeZone))
    return fail("unknown time zone \"" + options.timeZone + "\"");

  self->voting_ = VotingPlatform::start(
      [raw = self.get()](const httplib::Request& req, int status) { raw->record(req, status); },
      error);
  if (!self->voting_) return nullptr;
  self->server_ = std::make_unique<httplib::Server>();
  auto* server = self->server_.get();
  auto handler = [raw = self.get()](const httplib::Request& req, httplib::Response& res) {
    raw->handle(req, res);
  };
  // The voting platform's authority, for a device to install as trusted.
  server->Get(VotingPlatform::kAuthorityPath, [raw = self.get()](const httplib::Request& req,
                                                                 httplib::Response& res) {
    raw->voting_->serveAuthority(res);
    raw->record(req, res.status);
  });
  server->Get(".*", handler);
  server->Post(".*", handler);
  server->Put(".*", handler);
  server->Delete(".*", handler);
  server->Patch(".*", handler);
  server->Options(".*", handler);
  // One request per connection: a client's idle connection would otherwise
  // hold the server's shutdown for its whole time-out.
  server->set_keep_alive_max_count(1);
  // Address reuse only: with port sharing a second back end on a taken port
  // would bind too and quietly take half of the first one's requests.
  server->set_socket_options([](int sock) {
    int yes = 1;
    setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  });
  server->new_task_queue = [] { return new httplib::ThreadPool(8); };
  if (options.port == 0) {
    self->port_ = server->bind_to_any_port("127.0.0.1");
  } else if (options.port > 0 && options.port < 65536 &&
             server->bind_to_port("127.0.0.1", options.port)) {
    self->port_ = options.port;
  }
  if (self->port_ <= 0)
    return fail("cannot listen on 127.0.0.1 port " + std::to_string(options.port));
  std::string renderError;
  if (!self->renderConfig(*templ, &renderError))
    return fail(options.contentDir + "/config.json: " + renderError);
  self->thread_ = std::thread([server] { server->listen_after_bind(); });
  return self;
}

SampleBackend::~SampleBackend() { stop(); }

void SampleBackend::stop() {
  if (voting_) voting_->stop();
  if (!thread_.joinable()) return;
  // A stop before the accept loop has started would be missed by it.
  for (int i = 0; i < 5000 && !server_->is_running(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  server_->stop();
  thread_.join();
}

std::string SampleBackend::baseURL() const { return "http://127.0.0.1:" + std::to_string(port_); }

double SampleBackend::nowSince1970() const {
  auto clock = options_.clock ? options_.clock : rl::currentClock();
  return clock->timeIntervalSince1970();
}

bool SampleBackend::renderConfig(const std::string& templ, std::string* error) {
  // The voting platform's addresses are known only once it listens.
  std::string withVoting = templ;
  for (const auto& [name, url] : {std::pair{std::string("{{voting}}"), voting_->signupBaseURL()},
                                  std::pair{std::string("{{gateway}}"), voting_->gatewayBaseURL()}}) {
    for (size_t at; (at = withVoting.find(name)) != std::string::npos;)
      withVoting.replace(at, name.size(), url);
  }
  double now = nowSince1970();
  auto zone = base::TimeZone::withName(options_.timeZone).value_or(base::TimeZone::gmt());
  int offset = zone.secondsFromGMT(base::Date::fromTimeIntervalSince1970(now));
  // The ETag is the digest of the document without it, so equal content
  // keeps its ETag across restarts.
  auto plain = expandContent(withVoting, baseURL(), now, offset, "", error);
  if (!plain) return false;
  auto parsed = nlohmann::json::parse(*plain, nullptr, false);
  if (parsed.is_discarded() || !parsed.is_object()) {
    if (error) *error = "the configuration is no JSON object";
    return false;
  }
  std::string etag = "cfg-" + base::hexEncode(base::sha1(*plain)).substr(0, 12);
  auto full = expandContent(withVoting, baseURL(), now, offset, etag, error);
  if (!full) return false;
  std::lock_guard lock(mutex_);
  configTemplate_ = templ;
  config_ = *full;
  etag_ = etag;
  return true;
}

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
  return renderConfig(merged.dump(2), error);
}

std::string SampleBackend::configDocument() const {
  std::lock_guard lock(mutex_);
  return config_;
}

std::string SampleBackend::configEtag() const {
  std::lock_guard lock(mutex_);
  return etag_;
}

std::vector<RecordedRequest> SampleBackend::requests() const {
  std::lock_guard lock(mutex_);
  return seen_;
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

void SampleBackend::handle(const httplib::Request& req, httplib::Response& res) {
  const std::string& path = req.path;
  const bool readOnly = req.method == "GET" || req.method == "HEAD";
  if (path == kConfigPath || path.rfind(kImagesPrefix, 0) == 0 || path == "/") {
    if (!readOnly) {
      res.set_header("Allow", "GET, HEAD");
      fail(res, 405, req.method + " is not allowed on " + path + "; use GET");
    } else if (path == kConfigPath) {
      serveConfig(req, res);
    } else if (path == "/") {
      serveIndex(res);
    } else {
      serveImage(path.substr(std::string(kImagesPrefix).size()), res);
    }
  } else if (path == kCollectPath) {
    // Analytics hits: recorded like every request, answered with no content.
    if (req.method != "POST" && req.method != "GET") {
      res.set_header("Allow", "GET, POST");
      fail(res, 405, req.method + " is not allowed on " + path + "; use POST");
    } else {
      res.status = 200;
    }
  } else {
    fail(res, 404, "no resource at " + path);
  }
  res.set_header("Date", httpDate(nowSince1970()));

  RecordedRequest seen;
  seen.method = req.method;
  seen.path = req.path;
  seen.target = req.target;
  for (const auto& [key, value] : req.headers) seen.headers.emplace(key, value);
  seen.body = req.body;
  seen.status = res.status;
  std::lock_guard lock(mutex_);
  seen_.push_back(std::move(seen));
}

void SampleBackend::record(const httplib::Request& req, int status) {
  RecordedRequest seen;
  seen.method = req.method;
  seen.path = req.path;
  seen.target = req.target;
  for (const auto& [key, value] : req.headers) seen.headers.emplace(key, value);
  seen.body = req.body;
  seen.status = status;
  std::lock_guard lock(mutex_);
  seen_.push_back(std::move(seen));
}

void SampleBackend::serveConfig(const httplib::Request& req, httplib::Response& res) {
  std::string body, etag;
  {
    std::lock_guard lock(mutex_);
    body = config_;
    etag = etag_;
  }
  // Spelled as the application looks it up.
  res.set_header("Etag", etag);
  res.set_header("Cache-Control", "no-cache");
  if (req.has_header("If-None-Match") && matchesEtag(req.get_header_value("If-None-Match"), etag)) {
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
  index["contest"] = nlohmann::json::parse(contest_, nullptr, false);
  index["endpoints"] = {kConfigPath, std::string(kImagesPrefix) + "{name}"};
  res.status = 200;
  res.set_content(index.dump(2), "application/json; charset=utf-8");
}

}  // namespace backend
