#include "app/device/device_runner.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <optional>
#include <ostream>
#include <sstream>

#include "app/device/device_turn.h"
#include "app/device/device_window.h"
#include "app/device/screen_capture.h"
#include "content/video/video_stream_extractor.h"
#include "platform/base/bundle.h"
#include "platform/base/device_settings.h"
#include "platform/base/file_manager.h"
#include "platform/base/json.h"
#include "platform/base/own_file.h"
#include "platform/base/text.h"
#include "platform/base/url.h"
#include "platform/base/user_defaults.h"
#include "platform/base/write_failure.h"
#include "platform/net/url_parts.h"
#include "platform/runloop/run_loop.h"
#include "platform/security/keychain.h"
#include "platform/services/device_services.h"
#include "platform/services/remote_notifications.h"
#include "platform/services/settings.h"
#include "platform/store/persistent_store.h"
#include "platform/ui/alert_view.h"
#include "platform/ui/device.h"
#include "platform/ui/device_input.h"
#include "platform/ui/device_log.h"
#include "platform/ui/class_registry.h"
#include "platform/ui/document_script_host.h"
#include "platform/ui/window.h"
#include "platform/services/accounts.h"
#include "platform/services/settings.h"
#include "sdk/analytics/tracker_state.h"
#include "sdk/friendnet/settings.h"
#include "sdk/push/push_hub_manager.h"
#include "shell/app/kvt_app_delegate.h"
#include "shell/localization/string_localization.h"
#include "shell/menu/kvt_navigation_controller.h"
#include "shell/sidepanel/side_panel_controller_customization.h"

namespace app {
namespace {

namespace fs = std::filesystem;

// On the manual clock, what settling after an action may skip: enough for
// animations and short delays, never a countdown's next tick.
constexpr double kSettleAdvance = 1.0;
// On the real clock, how long settling lets animations run.
constexpr double kSettleRealTime = 0.4;

// A failed step of a run.
base::Unexpected<RunFailure> stop(ExitStatus status, std::string message) {
  return base::Unexpected(RunFailure{status, std::move(message)});
}

// Whether `dir` exists (or can be made) and takes a new file. The probe is
// the program's own: whatever has its name (a link, say) goes first, so
// that nothing is written through it.
base::Expected<void> writableDir(const std::string& dir) {
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) return base::Unexpected(ec.message());
  const std::string probe = dir + "/.kvt-write-check";
  ::unlink(probe.c_str());
  auto written = base::writeOwnFile(probe, "ok");
  if (!written) return base::Unexpected(probe + ": " + written.error());
  ::unlink(probe.c_str());
  return {};
}

// A new folder under `parent` named after the time; runs started in the
// same second get "-2", "-3", ... so no two runs share one. Made here, so
// that another run cannot take it between the choice and its use.
base::Expected<std::string> newRunFolder(const std::string& parent) {
  std::time_t t = std::time(nullptr);
  std::tm tm{};
  localtime_r(&t, &tm);
  char buf[64];
  std::strftime(buf, sizeof buf, "run-%Y%m%d-%H%M%S", &tm);
  std::error_code ec;
  fs::create_directories(parent, ec);
  if (ec) return base::Unexpected(ec.message());
  for (int n = 1; n < 10000; ++n) {
    std::string dir = parent + "/" + buf + (n == 1 ? "" : "-" + std::to_string(n));
    if (fs::create_directory(dir, ec)) return dir;
    if (ec) return base::Unexpected(ec.message());
  }
  return base::Unexpected("too many runs in one second");
}

// One run at a time on a sandbox, as a phone runs one copy of an
// application: two would write the same stores at once. A lock on an open
// file (flock, so two runners in one process exclude each other too) that
// the kernel drops with its holder, killed or not; the file holds the
// holder's process id.
constexpr const char* kRunLockFile = "/Device/run.lock";

// The process id a lock file holds, or an empty text.
std::string lockHolder(int fd) {
  char buf[32];
  const ssize_t n = ::pread(fd, buf, sizeof buf - 1, 0);
  if (n <= 0) return {};
  std::string text(buf, static_cast<std::size_t>(n));
  text = text.substr(0, text.find('\n'));
  if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) return {};
  return text;
}

// The port the embedded back end had in this sandbox last time, so that a
// later run serves the same configuration (and its ETag) again.
constexpr const char* kBackendPortFile = "/Device/backend-port";

// The application's settings (its user defaults) as they were when the
// scripted run under way started; removed when the run ends well. A run
// killed or stopped part-way leaves them, and the next scripted run on the
// sandbox starts from them: a script that sets back at its end what it
// changes then runs again as before.
constexpr const char* kSettingsAtStartDir = "/Device/settings-at-run-start";

// Copies the plain files of `from` into `to`, in place of any of the same
// name. Links are neither copied nor written through: what one names lies
// outside the sandbox.
base::Expected<void> copyFiles(const fs::path& from, const fs::path& to) {
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(from, ec)) {
    if (entry.is_symlink(ec) || !entry.is_regular_file(ec)) continue;
    const fs::path target = to / entry.path().filename();
    // A file there goes first (a second name of it would take the bytes
    // along); a folder stays and fails the copy.
    const fs::file_status there = fs::symlink_status(target, ec);
    ec.clear();
    if (fs::exists(there) && !fs::is_directory(there) && !fs::remove(target, ec)) break;
    fs::copy_file(entry.path(), target, ec);
    if (ec) break;
  }
  if (ec) return base::Unexpected(ec.message());
  return {};
}

int storedPort(const std::string& sandbox) {
  auto text = base::readRegularFile(sandbox + kBackendPortFile, 16);
  if (!text) return 0;
  std::istringstream in(*text);
  long port = 0;
  if (!(in >> port) || port < 1024 || port > 65535) return 0;
  return static_cast<int>(port);
}

// How far the device's clock went on this sandbox, in seconds since 1970:
// the application's stored dates lie up to there, and a later run on a
// clock that starts before it finds them ahead of its time.
constexpr const char* kClockReachedFile = "/Device/clock-reached";

std::optional<double> storedClockReached(const std::string& sandbox) {
  auto text = base::readRegularFile(sandbox + kClockReachedFile, 64);
  if (!text) return std::nullopt;
  char* end = nullptr;
  const double reached = std::strtod(text->c_str(), &end);
  if (end == text->c_str()) return std::nullopt;
  return reached;
}

// "2014-05-10T19:00:00Z".
std::string utcText(double seconds1970) {
  const auto t = static_cast<std::time_t>(seconds1970);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return buf;
}

// Whether an existing store file can be opened for writing (without
// changing it). Nothing but a regular file is opened: a pipe would hold the
// run for good, a link would take the writes elsewhere.
base::Expected<void> writableFile(const std::string& path) {
  auto opened = base::openRegularFile(path, O_WRONLY | O_APPEND);
  if (!opened) return base::Unexpected(opened.error());
  ::close(*opened);
  return {};
}

// Whether a TCP connection to the URL's host and port opens within a few
// seconds.
base::Expected<void> reachable(const std::string& url) {
  auto parts = base::URLComponents::fromString(url);
  if (!parts || !parts->host()) return base::Unexpected("not an address");
  std::string host = *parts->host();
  if (host.size() > 2 && host.front() == '[' && host.back() == ']')
    host = host.substr(1, host.size() - 2);
  int port = parts->port().value_or(parts->scheme() == "https" ? 443 : 80);
  addrinfo hints{};
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  int rc = getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found);
  if (rc != 0) return base::Unexpected(std::string(gai_strerror(rc)));
  bool ok = false;
  std::string why = "no address answered";
  for (addrinfo* ai = found; ai && !ok; ai = ai->ai_next) {
    int fd = socket(ai->ai_family, ai->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, ai->ai_protocol);
    if (fd < 0) continue;
    if (connect(fd, ai->ai_addr, ai->ai_addrlen) == 0) {
      ok = true;
    } else if (errno == EINPROGRESS) {
      pollfd p{fd, POLLOUT, 0};
      if (poll(&p, 1, 3000) == 1) {
        int err = 0;
        socklen_t len = sizeof err;
        getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len);
        if (err == 0)
          ok = true;
        else
          why = std::strerror(err);
      } else {
        why = "no answer within 3 seconds";
      }
    } else {
      why = std::strerror(errno);
    }
    close(fd);
  }
  freeaddrinfo(found);
  if (!ok) return base::Unexpected(std::move(why));
  return {};
}

// A reply fetched within bounds.
struct BoundedReply {
  long status = 0;
  std::vector<std::pair<std::string, std::string>> fields;  // names lower case
  std::string body;
  std::string field(const std::string& name) const {
    for (const auto& [n, v] : fields)
      if (n == name) return v;
    return {};
  }
};
// Why a bounded fetch gave up: past its bytes or its time, or anything
// else (a back end without the route, one that went quiet or hung up).
struct BoundedFetchFailure {
  enum class Kind { Other, TooLong, TooSlow } kind = Kind::Other;
  std::string why;
};

constexpr std::size_t kLongestReplyHead = 64 * 1024;
// A voting authority is a certificate or two, a few KB: more is no
// authority, and is refused before it is read whole.
constexpr std::size_t kLargestAuthority = 64 * 1024;
// The voting platform has two servers; a test one may have a few more.
constexpr std::size_t kMostAuthorityServers = 16;
constexpr long kQuietSeconds = 2;

// GETs `url`: all of it within `seconds`, a head of at most 64 KB and a
// body of at most `maxBody` bytes, cut as soon as either goes past. A
// server that sends nothing for two seconds is given up.
base::Expected<BoundedReply, BoundedFetchFailure> boundedGet(const std::string& url,
                                                             std::size_t maxBody, double seconds) {
  using Fail = BoundedFetchFailure;
  struct Sink {
    BoundedReply reply;
    std::size_t maxBody;
    std::size_t headBytes = 0;
    std::optional<Fail> over;
  } sink{{}, maxBody, 0, std::nullopt};
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> owned(curl_easy_init(), curl_easy_cleanup);
  if (!owned) return base::Unexpected(Fail{Fail::Kind::Other, "no transfer"});
  CURL* curl = owned.get();
  auto onHead = +[](char* data, std::size_t size, std::size_t count, void* user) -> std::size_t {
    auto& s = *static_cast<Sink*>(user);
    const std::size_t n = size * count;
    s.headBytes += n;
    if (s.headBytes > kLongestReplyHead) {
      s.over = Fail{Fail::Kind::TooLong,
                    "has a head longer than " + std::to_string(kLongestReplyHead) + " bytes"};
      return 0;
    }
    const std::string_view line(data, n);
    // Each head (after an interim reply) starts the fields afresh.
    if (line.rfind("HTTP/", 0) == 0) {
      s.reply.fields.clear();
      return n;
    }
    const auto colon = line.find(':');
    if (colon == std::string_view::npos || colon == 0) return n;
    std::string value(line.substr(colon + 1));
    const auto first = value.find_first_not_of(" \t\r\n");
    value = first == std::string::npos
                ? std::string()
                : value.substr(first, value.find_last_not_of(" \t\r\n") - first + 1);
    s.reply.fields.emplace_back(base::asciiLowercase(std::string(line.substr(0, colon))),
                                std::move(value));
    return n;
  };
  auto onBody = +[](char* data, std::size_t size, std::size_t count, void* user) -> std::size_t {
    auto& s = *static_cast<Sink*>(user);
    const std::size_t n = size * count;
    if (s.reply.body.size() + n > s.maxBody) {
      s.over = Fail{Fail::Kind::TooLong, "body"};
      return 0;
    }
    s.reply.body.append(data, n);
    return n;
  };
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http");
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(seconds * 1000));
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, kQuietSeconds);
  curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(maxBody));
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, onHead);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &sink);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, onBody);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &sink);
  const auto began = std::chrono::steady_clock::now();
  const CURLcode code = curl_easy_perform(curl);
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - began;
  if (sink.over) return base::Unexpected(*sink.over);
  if (code == CURLE_FILESIZE_EXCEEDED) return base::Unexpected(Fail{Fail::Kind::TooLong, "body"});
  // Quiet for two seconds, or at the end of the time for all of it.
  if (code == CURLE_OPERATION_TIMEDOUT && took.count() >= seconds - 0.05)
    return base::Unexpected(Fail{Fail::Kind::TooSlow, "time"});
  if (code != CURLE_OK) return base::Unexpected(Fail{Fail::Kind::Other, curl_easy_strerror(code)});
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &sink.reply.status);
  return std::move(sink.reply);
}

bool onScreen(ui::Point p) {
  auto b = ui::Screen::mainScreen().bounds();
  return p.x >= b.origin.x && p.y >= b.origin.y && p.x < b.origin.x + b.size.width &&
         p.y < b.origin.y + b.size.height;
}

std::string screenSize() {
  auto b = ui::Screen::mainScreen().bounds();
  std::ostringstream out;
  out << b.size.width << " x " << b.size.height << " points";
  return out.str();
}

}  // namespace

std::string clientBackendURL(const std::string& backendURL) {
  auto parts = base::URLComponents::fromString(backendURL);
  if (!parts || !parts->host()) return backendURL;
  if (base::asciiLowercase(parts->scheme().value_or("")) != "http" ||
      net::isLoopbackHost(*parts->host()))
    return backendURL;
  parts->setScheme("https");
  return parts->string();
}

DeviceRunner::DeviceRunner(DeviceOptions options, ApplicationEntry entry)
    : options_(std::move(options)), entry_(std::move(entry)) {}

DeviceRunner::~DeviceRunner() {
  ui::DeviceLog::shared().setFile("");
  rl::setExternalWorkWaitLimit(-1);
  if (backend_) backend_->stop();
  PushHubManager::setAPIHostOverride("", false);
  if (clockInstalled_) rl::setCurrentClock(nullptr);
  if (sandboxLock_ >= 0) ::close(sandboxLock_);
}

RunResult DeviceRunner::prepare() {
  // A failure of an earlier run in this process is no news.
  base::takeWriteFailure();
  if (!options_.scriptPath.empty()) {
    auto text = readScriptFile(options_.scriptPath, options_.scriptTimeLimit);
    if (!text) return stop(kExitUsage, text.error());
    auto script = parseScript(*text);
    if (!script) {
      std::string all = "the script " + options_.scriptPath + " has faults; nothing ran:";
      for (const auto& e : script.error()) all += "\n  " + options_.scriptPath + ":" + e;
      return stop(kExitUsage, all);
    }
    script_ = std::move(*script);
  }
  std::string bundle =
      options_.bundleDir.empty() ? std::string(KVT_RESOURCES_DIR) : options_.bundleDir;
  std::error_code ec;
  if (!fs::is_directory(bundle, ec))
    return stop(kExitUsage, "the application bundle " + bundle + " is no folder");
  // A bundle describes itself in its Info.plist; a folder without one is
  // no application.
  if (!fs::is_regular_file(fs::path(bundle) / "Info.plist", ec))
    return stop(kExitUsage,
                "the folder " + bundle + " is no application bundle (it has no Info.plist)");
  options_.bundleDir = fs::absolute(bundle, ec).string();

  if (auto done = prepareSandbox(); !done) return done;
  if (auto done = prepareOutput(); !done) return done;
  if (auto done = checkBackend(); !done) return done;

  if (options_.manualClock) {
    manualClock_ = std::make_shared<rl::ManualClock>(options_.clockStart.value_or(
        base::Date::fromTimeIntervalSince1970(rl::ManualClock::kDefaultStart1970)));
    rl::setCurrentClock(manualClock_);
    clockInstalled_ = true;
  }
  // Settling a launch alone moves the clock a little: a second past the
  // start is a sandbox that lived on.
  const double start = rl::now().timeIntervalSince1970();
  if (auto reached = storedClockReached(sandboxDir_); reached && *reached >= start + 1)
    livedPast_ = "the sandbox " + sandboxDir_ + " has lived until " + utcText(*reached) +
                 ", past the clock's start " + utcText(start) +
                 ": what the application stored there may lie ahead of its clock";

  std::string backendURL = options_.backendURL;
  if (backendURL.empty()) {
    backend::SampleBackend::Options b;
    b.timeZone = options_.timeZone;
    std::string error;
    // The port is part of the configuration: the same one as last time
    // keeps its ETag, so the application gets 304s as on a real device.
    b.port = storedPort(sandboxDir_);
    if (b.port) backend_ = backend::SampleBackend::start(b, &error);
    if (!backend_) {
      b.port = 0;
      backend_ = backend::SampleBackend::start(b, &error);
    }
    if (!backend_) return stop(kExitBackend, "the sample back end cannot start: " + error);
    backendURL = backend_->baseURL();
    const std::string portFile = sandboxDir_ + kBackendPortFile;
    if (auto noted = base::writeOwnFile(portFile, std::to_string(backend_->port()) + "\n"); !noted)
      return stop(kExitSandbox,
                  "the sandbox file " + portFile + " cannot be written: " + noted.error());
  }

  // The application's analytics hits go to the back end the device uses,
  // never to the library's built-in collector; over TLS unless it is on
  // this machine, as the application's own loaders reach it.
  const std::string clientsURL = clientBackendURL(backendURL);
  ANATrackerState::setDefaultDispatchUrls(clientsURL + "/collect", clientsURL + "/collect");
  // The video site's watch pages come from the back end too.
  VideoStreamExtractor::setWatchPageBaseURL(backendURL);
  base::DeviceSettings s;
  s.idiom = options_.idiom;
  s.model = options_.idiom == base::Idiom::Tablet ? "iPad" : "iPhone";
  s.systemVersion = options_.systemVersion;
  s.languages = {options_.language};
  s.region = regionOf(options_);
  s.timeZone = options_.timeZone;
  s.backendURL = backendURL;
  s.offline = options_.offline;
  s.sandboxRoot = sandboxDir_ + "/Application";
  s.deviceDirectory = sandboxDir_ + "/Device";
  s.bundlePath = options_.bundleDir;
  // The voting platform's authority, as a tester installs a test back
  // end's: for the platform's own servers alone; the system's are kept.
  if (backend_) {
    auto pem = std::make_shared<const std::string>(backend_->voting().authorityPEM());
    for (const std::string& url :
         {backend_->voting().signupBaseURL(), backend_->voting().gatewayBaseURL()})
      addHostTrustAnchor(&s, url, pem);
  } else if (auto fetched = fetchVotingAuthority(backendURL, &s); !fetched) {
    return fetched;
  }
  base::setDevice(std::move(s));
  ui::Device::currentDevice().reset();
  // A keychain file that cannot be read would lose the device's accounts
  // on this run and every later one, and one whose key others could read
  // holds no secrets any more: it goes aside, kept, and a new one starts as
  // on a new sandbox. One that cannot be moved, or used, stops the run here.
  std::string damaged, movedTo, why, problem;
  const sec::Status aside =
      sec::defaultKeychain()->setAsideIfDamaged(&damaged, &movedTo, &why, &problem);
  if (aside != sec::kSuccess && !damaged.empty())
    return stop(kExitSandbox, "the keychain file " + damaged + " " + problem +
                                  (why.empty() ? "" : " and cannot be moved aside: " + why));
  if (aside == sec::kSuccess && !damaged.empty())
    keychainSetAside_ = "the keychain file " + damaged + " " + problem + "; it was moved to " +
                        movedTo + " and a new keychain started";
  pointSocialServicesAt(clientsURL);
  // The device's accounts go to the keychain: one it has no room for
  // stops the run before the launch.
  if (writeFailed()) return base::Unexpected(*writeFailure_);
  installPageScriptHost();

  base::Error error;
  if (!base::Sandbox::createDirectories(&error))
    return stop(kExitSandbox, "the sandbox " + sandboxDir_ +
                                  " cannot be laid out: " + error.localizedDescription());
  std::error_code dirError;
  fs::create_directories(sandboxDir_ + "/Device", dirError);
  if (dirError)
    return stop(kExitSandbox,
                "the sandbox " + sandboxDir_ + " cannot be laid out: " + dirError.message());
  // The application keeps its stores and user defaults in these folders; a
  // store it could not write would lose what the user does, so the run
  // stops here rather than later in silence.
  for (const std::string& dir :
       {base::Sandbox::documentsDirectory(), base::Sandbox::cachesDirectory(),
        base::Sandbox::applicationSupportDirectory(), base::Sandbox::preferencesDirectory()}) {
    if (auto writable = writableDir(dir); !writable)
      return stop(kExitSandbox,
                  "the sandbox folder " + dir + " cannot be written: " + writable.error());
    // Stores lie in the folder or in one of the application's own there.
    for (auto it = fs::recursive_directory_iterator(dir, dirError);
         it != fs::recursive_directory_iterator(); it.increment(dirError)) {
      if (dirError) break;
      if (it.depth() >= 1) it.disable_recursion_pending();
      const std::string path = it->path().string();
      const std::string name = it->path().filename().string();
      if (!name.ends_with(".plist") && !name.ends_with(".sqlite")) continue;
      auto writable = writableFile(path);
      if (writable && name.ends_with(".sqlite")) writable = store::storeFileWritable(path);
      if (!writable)
        return stop(kExitSandbox, (name.ends_with(".plist") ? "the settings " : "the store ") +
                                      path + " cannot be written: " + writable.error());
    }
  }
  if (!script_.empty()) return keepSettingsAtStart();
  return {};
}

RunResult DeviceRunner::keepSettingsAtStart() {
  const fs::path preferences = base::Sandbox::preferencesDirectory();
  const fs::path kept = sandboxDir_ + kSettingsAtStartDir;
  std::error_code ec;
  if (fs::is_directory(kept, ec)) {
    // The last run did not end: back to the settings it started with.
    for (const auto& entry : fs::directory_iterator(preferences, ec))
      if (entry.is_regular_file(ec)) fs::remove(entry.path(), ec);
    if (auto copied = copyFiles(kept, preferences); !copied)
      return stop(kExitSandbox,
                  "the settings of " + sandboxDir_ + " cannot be set back: " + copied.error());
    settingsSetBack_ = true;
    return {};
  }
  auto notKept = [&](const std::string& why) {
    return stop(kExitSandbox, "the settings of " + sandboxDir_ + " cannot be kept: " + why);
  };
  // Copied aside first, so that a run killed while copying leaves no half copy.
  const fs::path partial = kept.string() + ".partial";
  fs::remove_all(partial, ec);
  fs::create_directories(partial, ec);
  if (ec) return notKept(ec.message());
  if (auto copied = copyFiles(preferences, partial); !copied) return notKept(copied.error());
  fs::rename(partial, kept, ec);
  if (ec) return notKept(ec.message());
  return {};
}

void DeviceRunner::dropSettingsAtStart() {
  if (sandboxDir_.empty()) return;
  std::error_code ec;
  fs::remove_all(sandboxDir_ + kSettingsAtStartDir, ec);
}

void DeviceRunner::pointSocialServicesAt(const std::string& backendURL) {
  // Twitter and Friendnet go to the back end too. The consumer credentials
  // are the device's settings; the sample back end checks the signatures with the same ones.
  services::ServiceSettings social = *services::serviceSettings();
  social.twitterAPIBaseURL = backendURL + "/twitter";
  const char* key = std::getenv("KVT_TWITTER_CONSUMER_KEY");
  const char* secret = std::getenv("KVT_TWITTER_CONSUMER_SECRET");
  social.twitterConsumerKey = key ? key : "kvt-sample-key";
  social.twitterConsumerSecret = secret ? secret : "kvt-sample-secret";
  social.friendnetAccountTypeAvailable = true;
  services::setServiceSettings(social);
  FNSettings::setGraphBaseURL(backendURL + "/graph");
  FNSettings::setRestBaseURL(backendURL + "/graph");
  FNSettings::setDialogBaseURL(backendURL + "/graph/dialog/");
  // The push service too: its host is the back end's, over its scheme.
  const auto scheme = backendURL.find("://");
  if (scheme != std::string::npos) {
    std::string host = backendURL.substr(scheme + 3);
    host = host.substr(0, host.find('/'));
    PushHubManager::setAPIHostOverride(host, backendURL.rfind("http://", 0) == 0);
  }
  // The device's own accounts, as its settings application would add them.
  if (services::AccountStore().accounts().empty()) {
    services::DeviceAccounts::add(services::kAccountTypeIdentifierTwitter, "kvt_fan", "Kim Fan",
                                  "sample-token", "sample-token-secret");
    services::DeviceAccounts::add(services::kAccountTypeIdentifierFriendnet, "sam.sample",
                                  "Sam Sample", "sample-friendnet-token", "");
  }
}

base::Expected<void> DeviceRunner::showScreen(const std::string& className) {
  auto delegate = std::dynamic_pointer_cast<KVTAppDelegate>(
      ui::Application::sharedApplication()->delegate());
  auto container = delegate ? delegate->viewController() : nullptr;
  if (!container) return base::Unexpected("the application shows no side panels");
  auto screen = ui::ClassRegistry::makeAs<ui::ViewController>(className);
  if (!screen) return base::Unexpected("no screen class is named " + className);
  auto nav = KVTNavigationController::initWithRootViewController(screen);
  KVTStyleNavigationBar(*nav->navigationBar());
  container->setCenterPanel(nav);
  container->showCenterPanel(true);
  return {};
}

bool DeviceRunner::addHostTrustAnchor(base::DeviceSettings* settings, const std::string& url,
                                      const std::shared_ptr<const std::string>& pem,
                                      std::size_t most) {
  auto parts = net::splitURL(url);
  if (!parts.valid || parts.scheme != "https" || !pem || pem->empty()) return true;
  const int port = parts.port ? parts.port : 443;
  auto& anchors = settings->hostTrustAnchors;
  // A server named twice is trusted once.
  for (const auto& anchor : anchors)
    if (anchor.host == parts.host && anchor.port == port) return true;
  if (anchors.size() >= most) return false;
  anchors.push_back(base::HostTrustAnchor{parts.host, port, pem});
  return true;
}

RunResult DeviceRunner::fetchVotingAuthority(const std::string& backendURL,
                                             base::DeviceSettings* settings) {
  // Only a back end on this machine is a test one whose authority may be
  // installed; it is read over the back end's own loopback connection, and
  // trusted for the servers the reply names.
  auto parts = base::URLComponents::fromString(backendURL);
  if (options_.offline || !parts || !parts->host() || parts->scheme() != "http" ||
      !net::isLoopbackHost(*parts->host())) {
    return {};
  }
  // The back end answers at once or not at all: a silent one must not hold
  // the launch for long before the application finds out itself. One that
  // goes on (a few bytes at a time keep each read alive) would hold it for
  // ever: it is cut at the fetch's time limit and stops the run. A reply
  // past the device's byte limit fails as every other load does, and the
  // application launches without the authority.
  const std::string path = backend::VotingPlatform::kAuthorityPath;
  const std::string port = parts->port() ? ":" + std::to_string(*parts->port()) : "";
  const std::size_t byteLimit = std::min(settings->replyByteLimit, kLargestAuthority);
  auto reply = boundedGet("http://" + *parts->host() + port + path, byteLimit,
                          options_.votingAuthorityTimeLimit);
  const std::string what = "the back end " + backendURL + "'s voting authority (" + path + ")";
  if (!reply) {
    switch (reply.error().kind) {
      case BoundedFetchFailure::Kind::Other:
        return {};
      case BoundedFetchFailure::Kind::TooSlow: {
        std::ostringstream seconds;
        seconds << options_.votingAuthorityTimeLimit;
        return stop(kExitBackend, what + " did not arrive within " + seconds.str() + " seconds");
      }
      case BoundedFetchFailure::Kind::TooLong:
        std::string why = " " + reply.error().why;
        if (why == " body")
          why = byteLimit == kLargestAuthority
                    ? " is longer than the " + std::to_string(kLargestAuthority) +
                          " bytes an authority's certificates take"
                    : " is longer than the device's reply limit of " +
                          std::to_string(settings->replyByteLimit) + " bytes";
        authorityRefused_ = what + why + "; the application starts without it";
        return {};
    }
  }
  if (reply->status != 200 || reply->body.rfind("-----BEGIN CERTIFICATE-----", 0) != 0) return {};
  std::istringstream servers(
      reply->field(base::asciiLowercase(backend::VotingPlatform::kAuthorityServersHeader)));
  const auto pem = std::make_shared<const std::string>(std::move(reply->body));
  const std::size_t most = settings->hostTrustAnchors.size() + kMostAuthorityServers;
  for (std::string url; servers >> url;) {
    // Only a platform on this machine takes a test authority.
    if (!net::isLoopbackHost(net::splitURL(url).host)) continue;
    if (!addHostTrustAnchor(settings, url, pem, most)) {
      authorityRefused_ = what + " names more than " + std::to_string(kMostAuthorityServers) +
                          " servers on this machine; it is trusted for the first " +
                          std::to_string(kMostAuthorityServers) + " alone";
      break;
    }
  }
  return {};
}

void DeviceRunner::installPageScriptHost() {
  // The device has no script engine: its host answers the pages' scripts
  // from the document, and the sign-up driver's two flash tests by the
  // same walk over the page's paragraphs that their definitions make.
  auto host = std::make_shared<ui::DocumentScriptHost>();
  host->defineFunction("hasErrorFlash", ui::DocumentScriptHost::anyElement("p", "alert-error"));
  host->defineFunction("didLogOut",
                       ui::DocumentScriptHost::anyElement("p", "alert-info", "Logged out"));
  ui::WebView::setSharedPageScriptHost(host);
}

RunResult DeviceRunner::prepareSandbox() {
  if (!options_.sandboxDir.empty()) {
    sandboxDir_ = options_.sandboxDir;
  } else if (options_.manualClock && !options_.scriptPath.empty()) {
    // A script on the manual clock replays days from its start: a device
    // that has lived them already would show their leftovers.
    const std::string parent = defaultDataDir() + "/sandboxes";
    auto folder = newRunFolder(parent);
    if (!folder)
      return stop(kExitSandbox,
                  "a new sandbox under " + parent + " cannot be made: " + folder.error());
    sandboxDir_ = *folder;
    newSandbox_ = true;
  } else {
    sandboxDir_ = defaultDataDir() + "/sandbox";
  }
  std::error_code ec;
  sandboxDir_ = fs::absolute(sandboxDir_, ec).string();
  // The sandbox's own folders are never followed where they are links: the
  // device's files would be written into whatever folder they name.
  for (const char* own : {"/Device", "/Application", kSettingsAtStartDir}) {
    struct stat st;
    const std::string path = sandboxDir_ + own;
    if (::lstat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode))
      return stop(kExitSandbox, "the sandbox folder " + path + " is " +
                                    (S_ISLNK(st.st_mode) ? "a symbolic link" : "no folder"));
  }
  // Before anything is written there: a run that finds the sandbox in use
  // leaves it as it was.
  if (auto locked = lockSandbox(); !locked) return locked;
  auto writable = writableDir(sandboxDir_);
  if (writable) writable = base::makeOwnFolder(sandboxDir_ + "/Application");
  if (writable) writable = writableDir(sandboxDir_ + "/Application");
  if (!writable)
    return stop(kExitSandbox,
                "the sandbox " + sandboxDir_ + " cannot be written: " + writable.error());
  return {};
}

RunResult DeviceRunner::lockSandbox() {
  auto unwritable = [&](const std::string& why) {
    return stop(kExitSandbox, "the sandbox " + sandboxDir_ + " cannot be written: " + why);
  };
  std::error_code ec;
  fs::create_directories(sandboxDir_, ec);
  if (ec) return unwritable(ec.message());
  if (auto made = base::makeOwnFolder(sandboxDir_ + "/Device"); !made)
    return unwritable(sandboxDir_ + "/Device: " + made.error());
  // Only a file of its own: one with another name (a hard link) or a device
  // node would have the process id written into something else.
  const std::string path = sandboxDir_ + kRunLockFile;
  auto opened = base::openOwnFile(path, {.read = true});
  if (!opened) return unwritable(path + ": " + opened.error());
  const int fd = *opened;
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int err = errno;
    const std::string holder = lockHolder(fd);
    ::close(fd);
    if (err != EWOULDBLOCK) return unwritable(path + ": " + std::strerror(err));
    return stop(kExitSandbox, "the sandbox " + sandboxDir_ + " is in use by another run" +
                                  (holder.empty() ? "" : " (process " + holder + ")"));
  }
  // Written over the last holder's id and then cut to length, so that a
  // run that finds the lock taken never reads an empty file.
  const std::string pid = std::to_string(::getpid()) + "\n";
  if (::pwrite(fd, pid.data(), pid.size(), 0) != static_cast<ssize_t>(pid.size()) ||
      ::ftruncate(fd, static_cast<off_t>(pid.size())) != 0) {
    const int err = errno;
    ::close(fd);
    return unwritable(path + ": " + std::strerror(err));
  }
  sandboxLock_ = fd;
  return {};
}

RunResult DeviceRunner::prepareOutput() {
  if (options_.screenshotsDir.empty()) {
    auto folder = newRunFolder(defaultDataDir() + "/runs");
    if (!folder)
      return stop(kExitSandbox, "the screenshots folder under " + defaultDataDir() +
                                    "/runs cannot be made: " + folder.error());
    outputDir_ = *folder;
  } else {
    outputDir_ = options_.screenshotsDir;
  }
  std::error_code ec;
  outputDir_ = fs::absolute(outputDir_, ec).string();
  if (auto writable = writableDir(outputDir_); !writable)
    return stop(kExitSandbox,
                "the screenshots folder " + outputDir_ + " cannot be written: " + writable.error());
  deviceLogPath_ = outputDir_ + "/device.log";
  ui::DeviceLog::shared().clear();
  // Each run's log starts empty.
  if (std::string why; !ui::DeviceLog::shared().setFile(deviceLogPath_, true, &why))
    return stop(kExitSandbox, "the device log " + deviceLogPath_ + " cannot be written: " + why);
  return {};
}

RunResult DeviceRunner::checkBackend() {
  if (options_.backendURL.empty() || options_.offline) return {};
  if (auto answered = reachable(options_.backendURL); !answered)
    return stop(kExitBackend,
                "the back end " + options_.backendURL + " cannot be reached: " + answered.error());
  return {};
}

RunResult DeviceRunner::runApplication(const std::function<void()>& whileRunning) {
  services::installDeviceServices();
  // Every step, a wait or a drag as much as a settle, waits so long for a
  // request at most.
  rl::setExternalWorkWaitLimit(options_.idleWaitLimit);
  rl::takeExternalWorkWaitExpiry();
  // The user's actions go on while analytics and push traffic is under way,
  // however long a back end takes to answer it.
  const bool waitedForBackground = rl::testDrivingWaitsForBackgroundWork();
  rl::setTestDrivingWaitsForBackgroundWork(false);
  struct Restore {
    bool waits;
    ~Restore() { rl::setTestDrivingWaitsForBackgroundWork(waits); }
  } restore{waitedForBackground};
  auto& loop = rl::RunLoop::main();
  bool ran = false;
  // Queued before the entry runs: the first thing the application's loop
  // does once it has launched.
  auto id = loop.perform([&] {
    ran = true;
    settle();
    // The application shows its reload screen when it could not get its
    // configuration: say so, so that a dead back end is no silent run.
    auto failed = languageSelectedStringForKey("config_reloading_error_text");
    configFailed_ = failed && findViewByLabel(*failed) != nullptr;
    whileRunning();
    terminate();
    letBackgroundWorkEnd();
  });
  std::string programName = "kvt";
  char* argv[] = {programName.data(), nullptr};
  int status = entry_ ? entry_(1, argv) : 1;
  if (!ran) {
    loop.cancelPerform(id);
    return stop(kExitActionFailed, entry_ ? "the application did not start (its entry returned " +
                                                std::to_string(status) + ")"
                                          : "there is no application to run");
  }
  return {};
}

void DeviceRunner::settle() {
  auto& loop = rl::RunLoop::main();
  if (rl::currentClock()->isManual()) {
    loop.runUntilIdle(kSettleAdvance);
  } else {
    loop.runUntilIdle();
    loop.runUntilDate(rl::now().addingTimeInterval(kSettleRealTime));
    loop.runUntilIdle();
  }
  noteStall();
  recordClockReached();
}

void DeviceRunner::recordClockReached() {
  // Best effort, never through a link: a sandbox that takes no more writes
  // says so through the files the application keeps.
  if (sandboxDir_.empty()) return;
  char text[32];
  std::snprintf(text, sizeof text, "%.3f\n", rl::now().timeIntervalSince1970());
  (void)base::writeOwnFile(sandboxDir_ + kClockReachedFile, text);
}

void DeviceRunner::noteStall() {
  auto open = rl::takeExternalWorkWaitExpiry();
  if (!open || stalled_) return;
  stalled_ = true;
  openRequests_ = std::move(*open);
  // The rest of the run (ending the application) waits for it no more.
  rl::setExternalWorkWaitLimit(0);
}

bool DeviceRunner::writeFailed() {
  if (!writeFailure_) {
    if (auto failed = base::takeWriteFailure())
      writeFailure_ = RunFailure{kExitSandbox, failed->what + " " + failed->path +
                                                   " cannot be written: " + failed->message};
  }
  return writeFailure_.has_value();
}

std::optional<RunFailure> DeviceRunner::stopsHere() {
  if (writeFailed()) return writeFailure_;
  noteStall();
  if (!stalled_) return std::nullopt;
  std::ostringstream seconds;
  seconds << options_.idleWaitLimit;
  std::string message =
      "the application did not become idle within " + seconds.str() + " seconds: ";
  if (openRequests_.empty()) {
    message += "a request is still open";
  } else {
    message += openRequests_.size() == 1 ? "the request " : "the requests ";
    for (std::size_t i = 0; i < openRequests_.size(); ++i)
      message += (i ? ", " : "") + openRequests_[i];
    message += openRequests_.size() == 1 ? " is still open" : " are still open";
  }
  return RunFailure{kExitBackend, message};
}

base::Expected<void> DeviceRunner::perform(const ScriptAction& a) {
  using Kind = ScriptAction::Kind;
  auto application = ui::Application::sharedApplication();
  switch (a.kind) {
    case Kind::TapLabel:
      return tapShown({a.text}, a.ifShown);
    case Kind::TapKey: {
      auto texts = textsOfKey(a.text);
      if (texts.empty())
        return base::Unexpected("no string table of the bundle has the key \"" + excerpt(a.text) +
                                "\"");
      return tapShown(texts, a.ifShown);
    }
    case Kind::TapLink:
      if (tapWebLinkTo(a.text) || a.ifShown) return {};
      return base::Unexpected("no page on the screen shows a link to " + excerpt(a.text));
    case Kind::Rotate:
      turnDevice(*orientationNamed(a.text));
      return {};
    case Kind::TapPoint:
      if (!onScreen(a.from))
        return base::Unexpected("the point is outside the screen (" + screenSize() + ")");
      if (!ui::DeviceInput().tap(a.from)) return base::Unexpected("the screen takes no taps now");
      return {};
    case Kind::Drag:
      if (!onScreen(a.from) || !onScreen(a.to))
        return base::Unexpected("the drag leaves the screen (" + screenSize() + ")");
      if (!ui::DeviceInput().drag(a.from, a.to, a.seconds))
        return base::Unexpected("the screen takes no drags now");
      return {};
    case Kind::Type:
      if (!ui::DeviceInput().typeText(a.text))
        return base::Unexpected("nothing on the screen takes text");
      return {};
    case Kind::Wait:
      ui::DeviceInput::wait(a.seconds);
      return {};
    case Kind::Answer: {
      auto alerts = ui::AlertView::visibleAlerts();
      if (alerts.empty()) return base::Unexpected("no alert or action sheet shows");
      auto button = ui::buttonWithTitle(*alerts.back(), a.text);
      if (!button)
        return base::Unexpected("the alert shows no button titled \"" + excerpt(a.text) + "\"");
      if (!ui::DeviceInput(alerts.back()->window()).tap(*button))
        return base::Unexpected("the button \"" + excerpt(a.text) + "\" cannot be tapped now");
      return {};
    }
    case Kind::Push:
      deliverPush(a.payload);
      return {};
    case Kind::Background:
      if (application->applicationState() == ui::ApplicationState::Background)
        return base::Unexpected("the application is in the background already");
      application->enterBackground();
      return {};
    case Kind::Foreground:
      if (application->applicationState() != ui::ApplicationState::Background)
        return base::Unexpected("the application is not in the background");
      application->enterForeground();
      return {};
    case Kind::Screenshot:
      return writeScreenPNG(outputDir_ + "/" + a.text + ".png");
    case Kind::Show:
      return showScreen(a.text);
    case Kind::Quit:
      application->terminate();
      terminated_ = true;
      return {};
  }
  return {};
}

base::Expected<void> DeviceRunner::tapShown(const std::vector<std::string>& texts, bool ifShown) {
  // Why the first view that shows a text could not be tapped: one off the
  // screen or under another view is no tap a user could make.
  std::optional<std::string> why;
  for (const auto& text : texts) {
    for (const auto& view : findViewsByLabel(text)) {
      auto point = tapPointOf(*view);
      if (!point) {
        if (!why) why = point.error();
        continue;
      }
      if (ui::DeviceInput(view->window()).tap(*point)) return {};
      if (!why) why = "the screen takes no taps now";
    }
    // A link of a page shown in a web view is tapped by its text too.
    if (tapWebLink(text)) return {};
  }
  // "if shown" means "where the user could tap it".
  if (ifShown) return {};
  if (why) return base::Unexpected("\"" + excerpt(texts.front()) + "\" cannot be tapped: " + *why);
  return base::Unexpected("nothing on the screen shows \"" + excerpt(texts.front()) + "\"");
}

std::vector<std::string> DeviceRunner::textsOfKey(const std::string& key) const {
  // The text in the application's language first; then the key's text in
  // every language of the bundle, as a screen that has not followed a
  // language switch yet still shows its old one.
  std::vector<std::string> texts;
  const std::string missing = "\x01missing\x01";
  auto add = [&](const std::string& text) {
    if (text != missing && std::find(texts.begin(), texts.end(), text) == texts.end())
      texts.push_back(text);
  };
  std::error_code ec;
  std::vector<fs::path> folders;
  for (const auto& entry : fs::directory_iterator(options_.bundleDir, ec))
    if (entry.path().extension() == ".lproj") folders.push_back(entry.path());
  std::sort(folders.begin(), folders.end());
  for (const auto& folder : folders) {
    auto bundle = base::Bundle::bundleWithPath(folder.string());
    if (bundle) add(bundle->localizedStringForKey(key, missing));
  }
  if (texts.empty()) return texts;
  if (auto current = languageSelectedStringForKey(key)) {
    texts.erase(std::remove(texts.begin(), texts.end(), *current), texts.end());
    texts.insert(texts.begin(), *current);
  }
  return texts;
}

void DeviceRunner::deliverPush(const base::Dictionary& payload) {
  // In front, the application gets the notification itself. Otherwise
  // the device shows it, and the application stays where it is until
  // the script brings it forward: a background run may go on for long.
  // An inactive application (an alert over it) comes to the front when
  // the user opens an alert; a badge alone is nothing to open.
  bool hasAlert = !payload["aps"]["alert"].isNil();
  bool opens = hasAlert && ui::Application::sharedApplication()->applicationState() ==
                               ui::ApplicationState::Inactive;
  services::RemoteNotifications::deliver(payload, opens);
}

void DeviceRunner::deliverBackendPushes() {
  if (!backend_ || terminated_) return;
  bool delivered = false;
  for (const auto& text : backend_->takePushes()) {
    auto payload = base::JSONSerialization::JSONObjectWithData(text);
    if (!payload.isDictionary()) continue;
    deliverPush(payload.dictionary());
    delivered = true;
  }
  if (delivered) settle();
}

RunResult DeviceRunner::runScript() {
  // What the back end announces later is news from here on.
  if (backend_) backend_->takePushes();
  // The launch may have failed already.
  if (auto failure = stopsHere()) return base::Unexpected(*failure);
  for (const auto& action : script_) {
    if (auto done = perform(action); !done) {
      // A screenshot the folder has no room for is the folder's fault.
      const bool unwritable = writeFailed();
      return stop(unwritable ? kExitSandbox : kExitActionFailed,
                  options_.scriptPath + ":" + std::to_string(action.line) + ": " +
                      excerpt(describe(action)) + ": " +
                      (unwritable ? writeFailure_->message : done.error()));
    }
    settle();
    if (auto failure = stopsHere())
      return stop(failure->status, options_.scriptPath + ":" + std::to_string(action.line) + ": " +
                                       excerpt(describe(action)) + ": " + failure->message);
    deliverBackendPushes();
    if (afterAction_) afterAction_();
    if (terminated_) break;
  }
  return {};
}

void DeviceRunner::letBackgroundWorkEnd() {
  // What the application sends last in the background (its analytics hits
  // as it closes) may still arrive: once, for as long as its request's own
  // time-out, as the application is closed and starts no more.
  rl::setTestDrivingWaitsForBackgroundWork(true);
  settle();
  rl::setTestDrivingWaitsForBackgroundWork(false);
}

void DeviceRunner::terminate() {
  if (terminated_) return;
  ui::Application::sharedApplication()->terminate();
  terminated_ = true;
  settle();
}

int DeviceRunner::run(std::ostream& out, std::ostream& err) {
  if (auto prepared = prepare(); !prepared) {
    err << "kvt: " << prepared.error().message << "\n";
    // Nothing ran on a sandbox made for this run: it is no run's to keep.
    if (newSandbox_) {
      std::error_code ec;
      fs::remove_all(sandboxDir_, ec);
    }
    return prepared.error().status;
  }
  std::unique_ptr<DeviceWindow> window;
  if (options_.window) {
    auto opened = DeviceWindow::open();
    if (!opened) {
      err << "kvt: the window cannot be opened: " << opened.error() << "\n";
      return kExitWindow;
    }
    window = std::move(*opened);
    setAfterAction([w = window.get()] { w->present(); });
  }
  if (backend_) out << "kvt: the sample back end serves " << backend_->baseURL() << "\n";
  if (!authorityRefused_.empty()) err << "kvt: " << authorityRefused_ << "\n";
  if (!keychainSetAside_.empty()) err << "kvt: " << keychainSetAside_ << "\n";
  if (!livedPast_.empty()) err << "kvt: " << livedPast_ << "\n";
  if (settingsSetBack_)
    out << "kvt: the last run on " << sandboxDir_
        << " did not end; the settings it started with are set back\n";
  auto reportConfig = [&] {
    // A sandbox that cannot be written keeps the configuration too: the
    // script's first check names it, and the back end is not to blame.
    if (!configFailed_ || writeFailed()) return;
    std::string from = backend_ ? backend_->baseURL() : options_.backendURL;
    if (options_.offline) from = "an offline device";
    err << "kvt: the application could not load its configuration from " << from
        << "; it shows its reload screen\n";
  };
  RunResult scripted;
  RunResult started = runApplication([&] {
    reportConfig();
    if (window) window->present();
    scripted = runScript();
    if (window && scripted && !terminated_) window->runUntilClosed();
  });
  // What the application changed last (the configuration's ETag comes
  // late) is written while the sandbox is still this run's: a failure is
  // the run's, not lost at the process's exit.
  base::UserDefaults::standardUserDefaults()->synchronize();
  int status = kExitOK;
  if (!started) {
    err << "kvt: " << started.error().message << "\n";
    status = started.error().status;
  } else if (!scripted) {
    err << "kvt: " << scripted.error().message << "\n";
    status = scripted.error().status;
  } else if (auto failure = stopsHere()) {
    // Ending the application failed to save or waited too long.
    err << "kvt: " << failure->message << "\n";
    status = failure->status;
  } else {
    dropSettingsAtStart();
  }
  ui::DeviceLog::shared().setFile("");
  window.reset();
  out << "kvt: screenshots and the device log are in " << outputDir_ << "\n";
  if (newSandbox_) out << "kvt: the run's own sandbox is " << sandboxDir_ << "\n";
  return status;
}

}  // namespace app
