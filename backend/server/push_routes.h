#pragma once

#include <string>
#include <vector>

namespace httplib {
struct Request;
struct Response;
}  // namespace httplib

namespace backend {

// The push service the application's push library talks to: device
// registration "POST /r/{apiKey}" (a form with the device token "dt", 64
// hexadecimal digits, and the device id "di"), engagement reports
// "POST /e/{apiKey}" and unregistering "GET /d/{apiKey}/{token}". A
// registration without its fields is refused (400). True when the request
// was for the push service (answered). Any thread.
bool servePushRoute(const httplib::Request& req, const std::string& body, httplib::Response& res);

// The paths served, as "METHOD path" lines.
std::vector<std::string> pushRoutes();

}  // namespace backend
