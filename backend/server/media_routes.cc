/*
 * Serves image files and a templated watch page from the content folder's media directory.
 * serveMediaRoute matches the path against the image pattern or the literal /watch and refuses
 * methods other than GET and HEAD with 405. It then either returns the file's bytes with a type
 * taken from the name's suffix, or fills every {{VIDEO_ID}} slot of watch.html with the escaped v
 * parameter. mediaRoutes wraps that one function for both route entries, so the route table only
 * decides which requests reach it.
 */
#include "backend/server/media_routes.h"

#include <httplib.h>

#include <fstream>
#include <optional>
#include <regex>
#include <sstream>

#include "backend/server/sample_backend.h"

namespace backend {
namespace {

// A newline is appended so every plain-text answer ends a line.
void answerText(httplib::Response& res, int status, const std::string& text) {
  res.status = status;
  res.set_content(text + "\n", "text/plain; charset=utf-8");
}

// Chosen by suffix: photo.png gives image/png, photo.jpg image/jpeg, anything else a generic byte
// stream.
std::string imageType(const std::string& name) {
  if (name.ends_with(".png")) return "image/png";
  if (name.ends_with(".jpg") || name.ends_with(".jpeg")) return "image/jpeg";
  return "application/octet-stream";
}

}  // namespace

// Built once on first call and shared by serveMediaRoute and mediaRoutes. Group 1 is the folder
// and group 2 the file name, which admits only letters, digits, underscores and hyphens before its
// extension, so it holds no slash.
const std::regex& mediaImagePath() {
  static const std::regex imagePath(R"(/media/(photos|thumbnails|news)/([A-Za-z0-9_-]+\.(jpg|png)))");
  return imagePath;
}

bool serveMediaRoute(const httplib::Request& req, httplib::Response& res,
                     const std::string& contentDir) {
  const std::regex& imagePath = mediaImagePath();
  std::smatch m;
  const std::string& path = req.path;
  const bool image = std::regex_match(path, m, imagePath);
  // Paths of neither kind are left to other routes; false means nothing was answered.
  if (!image && path != "/watch") return false;
  if (req.method != "GET" && req.method != "HEAD") {
    res.set_header("Allow", "GET, HEAD");
    answerText(res, 405, req.method + " is not allowed on " + path + "; use GET");
    return true;
  }
  if (image) {
    const std::string folder = m[1].str(), name = m[2].str();
    auto bytes = readFile(contentDir + "/media/" + folder + "/" + name);
    if (!bytes) {
      answerText(res, 404, "no " + folder + " image named " + name);
      return true;
    }
    res.status = 200;
    res.set_header("Cache-Control", "max-age=3600");
    res.set_content(*bytes, imageType(name));
    return true;
  }
  // The watch page: the site's page for any id, with no stream this device
  // can play, so the application falls back to the browser.
  const std::string id = req.get_param_value("v");
  auto page = readFile(contentDir + "/media/watch.html");
  if (!page) {
    answerText(res, 404, "no watch page");
    return true;
  }
  std::string body = *page;
  const std::string slot = "{{VIDEO_ID}}";
  // Every occurrence of the slot gets the id, HTML-escaped so characters such as < and quotes
  // arrive as entities.
  for (size_t at; (at = body.find(slot)) != std::string::npos;) body.replace(at, slot.size(), escapeHTML(id));
  res.status = 200;
  res.set_content(body, "text/html; charset=utf-8");
  return true;
}

// Both entries share one handler; the pattern only routes the request, and serveMediaRoute checks
// path and method again itself.
std::vector<Route> mediaRoutes(const std::string& contentDir) {
  auto serve = [contentDir](const httplib::Request& req, const std::string&, httplib::Response& res) {
    serveMediaRoute(req, res, contentDir);
  };
  return {{"GET", "/media/{photos|thumbnails|news}/{name}", mediaImagePath(), serve},
          {"GET", "/watch?v={id}", literalPath("/watch"), serve}};
}

}  // namespace backend
