/*
 * Imitates a push registration service: servePushRoute maps /r/, /d/ and /e/ paths to
 * registration, unregistration and engagement reports. It checks the method the kind needs,
 * compares the path's key with the apiKey of push.json, read again at every request, then takes
 * the form from the query or a url-encoded body. Each field is matched against a pattern and the
 * first fault is answered with 400. Nothing is stored: a valid request only gets a JSON status.
 */
#include "backend/server/push_routes.h"

#include <httplib.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <regex>
#include <sstream>

#include "backend/server/content_file.h"

namespace backend {
namespace {

// Success bodies carry the message under "status", errors (status 300 and up) under "error".
void pushAnswer(httplib::Response& res, int status, const std::string& message) {
  answerJSON(res, status, nlohmann::json{{status < 300 ? "status" : "error", message}},
             "application/json");
}

// An unreadable file, a document that is no object or a missing apiKey all give an empty key.
std::string pushApiKey(const std::string& contentDir) {
  auto file = contentFile(contentDir + "/push.json");
  return file && file->json.is_object() ? file->json.value("apiKey", "") : "";
}

// Why a form field is wrong, or empty.
std::string fieldFault(const httplib::Params& form, const char* name, const std::regex& shape,
                       bool required) {
  // An absent optional field passes; a present field must match its pattern in full, optional or
  // not.
  auto it = form.find(name);
  if (it == form.end()) return required ? std::string("the field ") + name + " is missing" : "";
  if (!std::regex_match(it->second, shape))
    return std::string("the field ") + name + " is malformed: " + it->second.substr(0, 80);
  return {};
}

}  // namespace

bool servePushRoute(const httplib::Request& req, const std::string& body, httplib::Response& res,
                    const std::string& contentDir) {
  // Group 1 is the kind letter, group 2 the API key: one path segment, no slash.
  static const std::regex route(R"(/([rde])/([^/]+))");
  std::smatch m;
  if (!std::regex_match(req.path, m, route)) return false;
  const char kind = m[1].str()[0];
  // Only unregistration is a GET, with its fields in the query.
  const std::string wanted = kind == 'd' ? "GET" : "POST";
  if (req.method != wanted) {
    res.set_header("Allow", wanted);
    pushAnswer(res, 405, req.method + " is not allowed on " + req.path + "; use " + wanted);
    return true;
  }
  const std::string key = pushApiKey(contentDir);
  // An empty configured key refuses every request, so no path matches when push.json gives no key.
  if (key.empty() || m[2].str() != key) {
    pushAnswer(res, 401, "unknown API key");
    return true;
  }
  httplib::Params form;
  if (kind == 'd') {
    form = req.params;
  } else {
    if (req.get_header_value("Content-Type").rfind("application/x-www-form-urlencoded", 0) != 0) {
      pushAnswer(res, 400, "the body must be a form (application/x-www-form-urlencoded)");
      return true;
    }
    httplib::detail::parse_query_text(body, form);
  }
  // Tokens are 16 to 200 lowercase hex digits, installations uppercase UUIDs; coordinates have one
  // to three integer digits, so 37.77 and -122.4 pass but 1234 does not; text is 1 to 256
  // characters with no control byte below 0x20.
  static const std::regex token("[0-9a-f]{16,200}");
  static const std::regex installation(
      "[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}");
  static const std::regex number(R"(-?\d{1,3}(\.\d+)?)");
  static const std::regex text(R"([^\x00-\x1f]{1,256})");
  // Faults are gathered in a fixed order, di first, then the kind's own fields, then lat and lon;
  // only the first non-empty one is reported.
  std::vector<std::string> faults = {fieldFault(form, "di", installation, true)};
  if (kind == 'e') {
    faults.push_back(fieldFault(form, "ei", text, true));
    faults.push_back(fieldFault(form, "m", text, false));
  } else {
    faults.push_back(fieldFault(form, "dt", token, true));
  }
  if (kind == 'r') faults.push_back(fieldFault(form, "c", text, false));
  if (kind != 'd') {
    faults.push_back(fieldFault(form, "lat", number, false));
    faults.push_back(fieldFault(form, "lon", number, false));
  }
  for (const auto& fault : faults) {
    if (!fault.empty()) {
      pushAnswer(res, 400, fault);
      return true;
    }
  }
  pushAnswer(res, 200, kind == 'r' ? "registered" : kind == 'd' ? "unregistered" : "counted");
  return true;
}

// The method in each entry only routes; servePushRoute checks the method itself.
std::vector<Route> pushRoutes(const std::string& contentDir) {
  auto serve = [contentDir](const httplib::Request& req, const std::string& body,
                            httplib::Response& res) { servePushRoute(req, body, res, contentDir); };
  return {{"POST", "/r/{api key}", std::regex("/r/[^/]+"), serve},
          {"GET", "/d/{api key}?di={installation}&dt={token}", std::regex("/d/[^/]+"), serve},
          {"POST", "/e/{api key}", std::regex("/e/[^/]+"), serve}};
}

}  // namespace backend
