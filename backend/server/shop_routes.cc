/*
 * Serves the music shop's song list from the content folder's musicshop.json. serveShopRoute
 * checks the path and method, reads the file, tags it and answers. shopRoutes wraps it as the one
 * row of a route table.
 */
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


}  // namespace

bool serveShopRoute(const httplib::Request& req, httplib::Response& res,
                    const std::string& contentDir) {
  if (req.path != kShopPath) return false;
  if (req.method != "GET" && req.method != "HEAD") {
    res.set_header("Allow", "GET, HEAD");
    fail(res, 405, req.method + " is not allowed on " + req.path + "; use GET");
    return true;
  }
  auto file = contentFile(contentDir + "/musicshop.json");
  if (!file || file->json.is_discarded()) {
    fail(res, 500, "the music shop's songs cannot be read");
    return true;
  }
  const std::string& body = file->text;
  // The tag is "shop-" plus the first 12 of the SHA-1's hex digits, so it is 17 characters long
  // and follows the file's bytes.
  const std::string etag = "shop-" + base::hexEncode(base::sha1(body)).substr(0, 12);
  // Spelled as the application looks it up.
  res.set_header("Etag", etag);
  // no-cache lets a client keep the list but makes it ask again each time, which the If-None-Match
  // check below answers with a bodiless 304.
  res.set_header("Cache-Control", "no-cache");
  if (req.has_header("If-None-Match") && etagMatches(req.get_header_value("If-None-Match"), etag)) {
    res.status = 304;
    return true;
  }
  res.status = 200;
  res.set_content(body, "application/json; charset=utf-8");
  return true;
}

std::vector<Route> shopRoutes(const std::string& contentDir) {
  return {{"GET", kShopPath, literalPath(kShopPath),
           [contentDir](const httplib::Request& req, const std::string&, httplib::Response& res) {
             // The bool result is dropped: this row is matched only on kShopPath, so the path
             // check inside passes.
             serveShopRoute(req, res, contentDir);
           }}};
}

}  // namespace backend
