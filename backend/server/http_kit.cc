/*
 * Helpers for the back end's routes: whole-file reads, JSON error bodies, If-None-Match matching,
 * HTTP dates, and route lookup that tries listed routes before unlisted fallbacks.
 */
#include "backend/server/http_kit.h"

#include <cmath>
#include <ctime>
#include <fstream>
#include <sstream>

namespace backend {
namespace {

// Removes a W/ prefix, then one pair of enclosing quotes, so W/"x", "x" and x all give x.
std::string unquoted(std::string tag) {
  if (tag.rfind("W/", 0) == 0) tag = tag.substr(2);
  if (tag.size() >= 2 && tag.front() == '"' && tag.back() == '"') tag = tag.substr(1, tag.size() - 2);
  return tag;
}

}  // namespace

base::Expected<std::string> readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return base::Unexpected("cannot read " + path);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

void fail(httplib::Response& res, int status, const std::string& message, const std::string& type) {
  answerJSON(res, status, nlohmann::json{{"error", message}}, type);
}

bool etagMatches(const std::string& ifNoneMatch, const std::string& etag) {
  const std::string wanted = unquoted(etag);
  std::stringstream in(ifNoneMatch);
  std::string item;
  while (std::getline(in, item, ',')) {
    auto first = item.find_first_not_of(" \t");
    // Blank members are skipped, so an empty value matches nothing.
    if (first == std::string::npos) continue;
    item = item.substr(first, item.find_last_not_of(" \t") - first + 1);
    if (item == "*" || unquoted(item) == wanted) return true;
  }
  return false;
}

std::string httpDate(double now1970) {
  // Fractions are floored, so 1.9 and 1.0 give the same second.
  std::time_t t = static_cast<std::time_t>(std::floor(now1970));
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buf[64];
  std::strftime(buf, sizeof buf, "%a, %d %b %Y %H:%M:%S GMT", &tm);
  return buf;
}

std::regex literalPath(const std::string& path) {
  static const std::regex special(R"([.^$|()\[\]{}*+?\\])");
  // $& puts back each matched metacharacter after a backslash, so /a.b becomes /a\.b.
  return std::regex(std::regex_replace(path, special, R"(\$&)"));
}

const Route* findRoute(const std::vector<Route>& table, const std::string& path) {
  // Listed routes are tried first, so an unlisted catch-all placed earlier in the table cannot
  // shadow them.
  for (bool unlisted : {false, true})
    for (const auto& route : table)
      if (route.unlisted == unlisted && std::regex_match(path, route.pattern)) return &route;
  return nullptr;
}

std::vector<std::string> routeHelp(const std::vector<Route>& table) {
  std::vector<std::string> out;
  for (const auto& route : table)
    if (!route.unlisted) out.push_back(route.help());
  return out;
}

}  // namespace backend
