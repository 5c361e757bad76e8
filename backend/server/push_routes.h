#pragma once

#include <string>
#include <vector>

#include "backend/server/http_kit.h"

namespace httplib {
struct Request;
struct Response;
}  // namespace httplib

namespace backend {

// The push service the application's push library registers with:
// "POST /r/{key}" (device registration), "GET /d/{key}" (unregistration)
// and "POST /e/{key}" (engagement reports), for the API key in the content
// folder's push.json. Each form is checked as the service would: a wrong
// key is 401, a missing or malformed field 400 with the reason. True when
// the request was one of them (and is answered). Any thread.
bool servePushRoute(const httplib::Request& req, const std::string& body, httplib::Response& res,
                    const std::string& contentDir);

// The routes above, for the content folder `contentDir`.
std::vector<Route> pushRoutes(const std::string& contentDir);

}  // namespace backend
