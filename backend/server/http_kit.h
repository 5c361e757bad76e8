#pragma once

#include <httplib.h>

#include <functional>
#include <nlohmann/json.hpp>
#include <regex>
#include <string>
#include <vector>

#include "platform/base/expected.h"

// What every route of the back end shares: files, JSON answers, ETags,
// dates, and the route table.
namespace backend {

inline constexpr const char* kJSONType = "application/json; charset=utf-8";

// The bytes of a file, or "cannot read <path>".
base::Expected<std::string> readFile(const std::string& path);

// Answers `body` (either kind of JSON value, its members in its own order).
// Texts that are no UTF-8 (a client's, quoted back) are replaced rather
// than failing the answer.
template <class Json>
void answerJSON(httplib::Response& res, int status, const Json& body,
                const std::string& type = kJSONType) {
  res.status = status;
  res.set_content(body.dump(-1, ' ', false, Json::error_handler_t::replace), type);
}

// Answers {"error": message}.
void fail(httplib::Response& res, int status, const std::string& message,
          const std::string& type = "application/json");

// Whether an If-None-Match value names `etag` (quoted or bare), compared as
// weak tags: W/"x", "x" and x name the same, "*" names any, and a list
// names what one of its members names. An empty value names nothing: the
// application sends one when it has no ETag stored.
bool etagMatches(const std::string& ifNoneMatch, const std::string& etag);

// "Sun, 06 Nov 1994 08:49:37 GMT".
std::string httpDate(double now1970);

// One route: how it is listed for people and what answers it.
struct Route {
  std::string method;  // as listed; the handler answers other methods itself
  std::string path;    // as listed: "{name}" stands for a part of the path
  std::regex pattern;  // the paths it takes
  // Answers a request whose path matches; `body` is the body as received.
  std::function<void(const httplib::Request&, const std::string& body, httplib::Response&)> serve;
  // A family's own answer for the paths under it that are none of its
  // routes: tried after them, and not listed.
  bool unlisted = false;

  std::string help() const { return method + " " + path; }
};

// A pattern that takes exactly `path`.
std::regex literalPath(const std::string& path);

// The first route of `table` whose pattern takes the path; null for none.
const Route* findRoute(const std::vector<Route>& table, const std::string& path);

// The help lines of a table's listed routes, in order.
std::vector<std::string> routeHelp(const std::vector<Route>& table);

}  // namespace backend
