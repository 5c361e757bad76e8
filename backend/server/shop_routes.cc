#include "backend/server/shop_routes.h"

#include <httplib.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "backend/server/content_file.h"
#include "platform/base/digest.h"
#include "platform/base/text.h"

namespace backend {
namespace {

constexpr const char* kShopPath = "/api/v1/musicshop";

void failShop(httplib::Response& res, int status, const std::string& message) {
  res.status = status;
  res.set_content(nlohmann::json{{"error", message}}.dump(), "application/json");
}

// An empty value names nothing: the application sends one without an ETag.
bool shopETagMatches(const std::string& ifNoneMatch, const std::string& etag) {
  std::stringstream in(ifNoneMatch);
  std::string item;
  while (std::getline(in, item, ',')) {
    auto first = item.find_first_not_of(" \t");
    if (first == std::string::npos) continue;
    item = item.substr(first, item.find_last_not_of(" \t") - first + 1);
    if (item == "*" || item == etag || item == "\"" + etag + "\"") return true;
  }
  return false;
}

}  // namespace

bool serveShopRoute(const httplib::Request& req, httplib::Response& res,
                    const std::string& contentDir) {
  if (req.path != kShopPath) return false;
  if (req.method != "GET" && req.method != "HEAD") {
    res.set_header("Allow", "GET, HEAD");
    failShop(res, 405, req.method + " is not allowed on " + req.path + "; use GET");
    return true;
  }
  auto file = contentFile(contentDir + "/musicshop.json");
  if (!file || file->json.is_discarded()) {
    failShop(res, 500, "the music shop's songs cannot be read");
    return true;
  }
  const std::string& body = file->text;
  const std::string etag = "shop-" + base::hexEncode(base::sha1(body)).substr(0, 12);
  // Spelled as the application looks it up.
  res.set_header("Etag", etag);
  res.set_header("Cache-Control", "no-cache");
  if (req.has_header("If-None-Match") && shopETagMatches(req.get_header_value("If-None-Match"), etag)) {
    res.status = 304;
    return true;
  }
  res.status = 200;
  res.set_content(body, "application/json; charset=utf-8");
  return true;
}

std::string shopRoute() { return std::string("GET ") + kShopPath; }

}  // namespace backend
