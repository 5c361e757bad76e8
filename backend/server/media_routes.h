#pragma once

#include <string>
#include <vector>

#include "backend/server/http_kit.h"

namespace httplib {
struct Request;
struct Response;
}  // namespace httplib

namespace backend {

// The media family: gallery photos (/media/photos/NAME) and their
// thumbnails (/media/thumbnails/NAME), news images (/media/news/NAME), and
// the video site's watch page (/watch?v=ID), all from content/media/.
// Answers and returns true when the request is one of them.
bool serveMediaRoute(const httplib::Request& req, httplib::Response& res,
                     const std::string& contentDir);

// The routes above, for the content folder `contentDir`.
std::vector<Route> mediaRoutes(const std::string& contentDir);

}  // namespace backend
