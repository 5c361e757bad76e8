#pragma once

#include <functional>
#include <string>
#include <vector>

#include "backend/server/http_kit.h"

namespace httplib {
struct Request;
struct Response;
}  // namespace httplib

namespace backend {

// What the timeline routes need of the back end at one request.
struct TimelineRouteContext {
  std::string contentDir;   // holds timeline.json and tweets.json
  std::string baseURL;      // "http://127.0.0.1:<port>"
  double now1970 = 0;       // the back end's clock
  int secondsFromGMT = 0;   // the zone of the content's (and the feed's) local dates
};

// The timeline feed ("/feed/xml/latest?since=...&before=...") and the
// microblog's user timeline ("/1.1/statuses/user_timeline.json"), served
// from the content folder with dates counted back from now. True when the
// request was one of them (and is answered). Any thread.
bool serveTimelineRoute(const httplib::Request& req, httplib::Response& res,
                        const TimelineRouteContext& context);

// The routes above; `context` gives what they need at each request.
std::vector<Route> timelineRoutes(std::function<TimelineRouteContext()> context);

}  // namespace backend
