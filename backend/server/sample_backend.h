#pragma once

#include <cstddef>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "backend/server/social_routes.h"
#include "backend/server/voting_platform.h"
#include "platform/runloop/clock.h"

namespace base {
class TimeZone;
}  // namespace base

namespace httplib {
class Server;
struct Request;
struct Response;
}  // namespace httplib

namespace backend {

class HttpFront;
struct LiveShowRouteContext;
struct Route;
struct TimelineRouteContext;

// One request as the back end received it, with the status it answered.
// A header sent with an empty value is not among the headers: the HTTP
// library drops it while parsing.
struct RecordedRequest {
  std::string method;
  std::string path;    // without the query
  std::string target;  // as sent, with the query
  // The first headers, as many as fit in kMaxRecordedHeaderBytes (names
  // and values); headerBytes counts those of every header sent.
  std::multimap<std::string, std::string> headers;
  std::size_t headerBytes = 0;
  // The first kMaxRecordedBody bytes of the body; bodySize is the whole
  // length sent (0 when the body was refused unread).
  std::string body;
  std::size_t bodySize = 0;
  int status = 0;

  bool hasHeader(const std::string& name) const;
  // The first value of a header (names compare without case), or empty.
  std::string header(const std::string& name) const;
};

// The sample content back end: one plain HTTP server on 127.0.0.1 serving
// the fictional contest's configuration and images from a content folder.
// Every request is recorded before it is answered, so a caller can check
// what a client sent; only the last kMaxRecorded are kept, bodies cut at
// kMaxRecordedBody bytes and headers at kMaxRecordedHeaderBytes, so a long
// run does not grow without end. A front of its own reads each request
// within limits (see http_front.h): too many or too large headers are
// refused (431), bodies over kMaxBodyBytes (413) before they are read,
// whatever their transfer coding, and a request that does not arrive whole
// within a few seconds is dropped; no slow or idle client holds a worker.
// A connection is kept for the client's next request unless it asks to
// close it, and closed after a few idle seconds.
// Requests are served on the server's own threads; the public calls are
// safe from any thread.
//
// Routes: one table (routeTable()) answers requests and lists them for the
// index and kvt-backend --help; a resource family's routes file
// (backend/server/<family>_routes.cc) gives its rows.
class SampleBackend {
 public:
  static constexpr std::size_t kMaxRecorded = 4096;
  static constexpr std::size_t kMaxRecordedBody = 4096;
  static constexpr std::size_t kMaxRecordedHeaderBytes = 4096;
  static constexpr std::size_t kMaxBodyBytes = 1024 * 1024;

  struct Options {
    int port = 0;  // 0: any free port
    // The content folder; empty: the project's sample content.
    std::string contentDir;
    // The zone the content's show dates are written in (they carry no
    // zone of their own and are read in the device's zone).
    std::string timeZone = "UTC";
    // The clock the show dates and Date headers are read from; null: the
    // process's current clock at each use (the device's when embedded).
    std::shared_ptr<rl::Clock> clock;
  };

  // Loads the content and starts listening; null with `error` set when the
  // content cannot be read or the port cannot be bound.
  static std::unique_ptr<SampleBackend> start(Options options, std::string* error = nullptr);
  ~SampleBackend();
  SampleBackend(const SampleBackend&) = delete;
  SampleBackend& operator=(const SampleBackend&) = delete;

  int port() const { return port_; }
  // "http://127.0.0.1:<port>".
  std::string baseURL() const;

  std::vector<RecordedRequest> requests() const;
  // Requests for one path (without query).
  std::vector<RecordedRequest> requestsFor(const std::string& path) const;
  void clearRequests();

  // The configuration document as served now, and its ETag header (quoted;
  // the document's "etag" member is the same without the quotes). A
  // "secondScreenMode" of "{{show}}" follows the clock: "pre-event", then
  // "sf1", "sf2", "fin" from each show's date, each with an ETag of its own.
  std::string configDocument() const;
  std::string configEtag() const;
  // Replaces the configuration's members with those of a JSON object (the
  // same placeholders as the content file) and gives it a new ETag; false
  // with `error` set when the text is no JSON object.
  bool updateConfig(const std::string& jsonObject, std::string* error = nullptr);

  // Push payloads (JSON objects) for what changed since the last call, as
  // the contest's push service would send them: "config_change" when the
  // configuration's ETag changed (a new show phase, a changed document),
  // "results_update" when the current show's results did. The first call
  // only notes the state and gives none.
  std::vector<std::string> takePushes();

  // Stops listening; waits for the server thread. Safe to call twice.
  void stop();

  // The default content folder.
  static std::string defaultContentDir();
  // The paths served, as "METHOD path" lines for people ("{name}" stands
  // for a part of the path).
  static std::vector<std::string> routes();

  // The voting platform's sign-up pages and gateway (HTTPS), and the
  // authority a device must trust for them.
  const VotingPlatform& voting() const { return *voting_; }
  VotingPlatform& voting() { return *voting_; }

 private:
  SampleBackend() = default;
  // Answers a request whose body is `body` (the parsed or raw one).
  void handle(const httplib::Request& req, const std::string& body, httplib::Response& res);
  // The routes answered by `self` (null: only to list them).
  static std::vector<Route> routeTable(SampleBackend* self);
  // Answers, then records, one request (handle() does the answering).
  void serve(const httplib::Request& req, const std::string& body, httplib::Response& res);
  void record(const httplib::Request& req, const std::string& body, int status);
  void serveConfig(const httplib::Request& req, httplib::Response& res);
  void serveImage(const std::string& name, httplib::Response& res);
  void serveIndex(httplib::Response& res);
  base::Expected<void> renderConfig(const std::string& templ);
  double nowSince1970() const;
  TimelineRouteContext timelineContext() const;
  LiveShowRouteContext liveShowContext() const;
  // The configuration and its ETag as served now.
  void currentConfig(std::string* body, std::string* etag) const;
  void record(const httplib::Request& req, int status);

  Options options_;
  std::shared_ptr<const base::TimeZone> zone_;  // options_.timeZone
  std::unique_ptr<httplib::Server> server_;
  std::unique_ptr<HttpFront> front_;  // after server_: stops first
  std::vector<Route> routes_;
  int port_ = 0;

  mutable std::mutex mutex_;
  std::deque<RecordedRequest> seen_;
  std::string configTemplate_;
  std::string config_;
  std::string etag_;
  bool followsClock_ = false;  // "secondScreenMode" follows the show dates
  // What takePushes() saw last: the configuration's and the results' ETags.
  std::optional<std::pair<std::string, std::string>> pushState_;
  std::string contest_;
  SocialRoutes social_;
  std::unique_ptr<VotingPlatform> voting_;
};

// Replaces the placeholders of a content text: "{{base}}" by the back end's
// address, "{{day+N HH:MM}}" by the date N days after `now`'s day, at that
// time of day, written "yyyy-MM-ddTHH:mm:ssZ" in the zone `secondsFromGMT`
// describes (the Z is literal, as the application reads it), and
// "{{etag}}" by `etag`. Unknown or malformed placeholders are an error.
std::optional<std::string> expandContent(const std::string& text, const std::string& base,
                                         double now1970, int secondsFromGMT,
                                         const std::string& etag, std::string* error = nullptr);

// `text` with &, <, >, " and ' written as entities, for HTML text and
// attribute values.
std::string escapeHTML(const std::string& text);

}  // namespace backend
