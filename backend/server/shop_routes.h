#pragma once

#include <string>
#include <vector>

#include "backend/server/http_kit.h"

namespace httplib {
struct Request;
struct Response;
}  // namespace httplib

namespace backend {

// The music shop's song list, "GET /api/v1/musicshop": the content folder's
// musicshop.json behind an ETag made from its bytes, 304 for a matching
// "If-None-Match". True when the request was for the shop (answered),
// false to let other routes take it. Any thread.
bool serveShopRoute(const httplib::Request& req, httplib::Response& res,
                    const std::string& contentDir);

// The route above, for the content folder `contentDir`.
std::vector<Route> shopRoutes(const std::string& contentDir);

}  // namespace backend
