#include "backend/server/push_routes.h"

#include <httplib.h>

#include <nlohmann/json.hpp>
#include <regex>

namespace backend {
namespace {

void answerPush(httplib::Response& res, int status, const std::string& message) {
  res.status = status;
  res.set_content(nlohmann::json{{status < 400 ? "status" : "error", message}}.dump(),
                  "application/json");
}

// The value of one field of a form body, decoded; empty when absent.
std::string formField(const std::string& body, const std::string& name) {
  httplib::Params params;
  httplib::detail::parse_query_text(body, params);
  auto it = params.find(name);
  return it == params.end() ? std::string() : it->second;
}

}  // namespace

bool servePushRoute(const httplib::Request& req, const std::string& body, httplib::Response& res) {
  static const std::regex registration(R"(/r/([A-Za-z0-9]{1,64}))");
  static const std::regex engagement(R"(/e/([A-Za-z0-9]{1,64}))");
  static const std::regex unregister(R"(/d/([A-Za-z0-9]{1,64})/.*)");
  std::smatch m;
  if (std::regex_match(req.path, m, registration)) {
    if (req.method != "POST") {
      answerPush(res, 405, "registration is a POST");
      return true;
    }
    static const std::regex token("[0-9a-fA-F]{64}");
    if (!std::regex_match(formField(body, "dt"), token) || formField(body, "di").empty()) {
      answerPush(res, 400, "a registration needs dt (the device token) and di");
      return true;
    }
    answerPush(res, 200, "registered");
    return true;
  }
  if (std::regex_match(req.path, m, engagement)) {
    answerPush(res, req.method == "POST" ? 200 : 405, req.method == "POST" ? "noted" : "a POST");
    return true;
  }
  if (std::regex_match(req.path, m, unregister)) {
    answerPush(res, 200, "unregistered");
    return true;
  }
  return false;
}

std::vector<std::string> pushRoutes() {
  return {"POST /r/{apiKey}", "POST /e/{apiKey}", "GET /d/{apiKey}/{token}"};
}

}  // namespace backend
