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

// What the live show's routes need of the back end at one request.
struct LiveShowRouteContext {
  std::string contentDir;      // holds liveshow/*.json
  std::string baseURL;         // "http://127.0.0.1:<port>"
  std::string configDocument;  // the configuration as served now: the show dates
  double now1970 = 0;          // the back end's clock
  int secondsFromGMT = 0;      // the zone the show dates are written in
};

// The per-show resources of "sf1", "sf2" and "fin" under
// /api/v1/liveshow/: artists, runOrders, votingTable, votingConfig and
// results, from content/liveshow/. Start times count from the show's date
// in the configuration; results stay hidden until the results slot starts
// (voting is closed then), and the final's juries are revealed one by one
// after it. Every resource but votingConfig carries an ETag and answers a
// matching If-None-Match with 304. votingConfig answers for the event's
// viewer country, or for "?country=CC". True when the request was one of
// them (and is answered). Any thread.
bool serveLiveShowRoute(const httplib::Request& req, httplib::Response& res,
                        const LiveShowRouteContext& context);

// The ETag (unquoted) of an event's results as served now; empty when the
// event has no show or its content cannot be read.
std::string liveShowResultsTag(const LiveShowRouteContext& context, const std::string& event);

// The routes above; `context` gives what they need at each request.
std::vector<Route> liveShowRoutes(std::function<LiveShowRouteContext()> context);

// The show phase at `now1970`: "pre-event" before the configuration's
// "semiFinal1", then "sf1", "sf2" and "fin" from each show's start
// ("semiFinal1", "semiFinal2", "final"). "pre-event" when the dates cannot
// be read.
std::string showPhase(const std::string& configDocument, double now1970, int secondsFromGMT);

// Puts the phase at `now1970` into a configuration that follows the clock:
// its "secondScreenMode" and, past "pre-event", an ETag of its own (the
// quoted `etag` with "-<phase>" added, also in the document's "etag").
void applyShowPhase(std::string& configDocument, std::string& etag, double now1970,
                    int secondsFromGMT);

}  // namespace backend
