/*
 * Runs SampleBackend end to end over loopback. startBackend from the fixture launches it, the
 * tests send requests through httplib clients or raw sockets, and the replies are checked against
 * the backend's own view of itself: configEtag, baseURL, and the request log read through requests
 * and requestsFor. The log is shared by every request a test sends to one backend, so tests that
 * count entries either clear it or count from a fresh backend. expandContent and the failure paths
 * of start are checked without a running server.
 */
#include "backend/server/sample_backend.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <thread>
#include <vector>

#include "tests/backend/backend_fixture.h"
#include "tests/kit/temp_dir.h"

namespace {

using backend::SampleBackend;
using backend_test::get;
using backend_test::kStart;
using backend_test::startBackend;

TEST(SampleBackend, ServesTheConfigurationWithItsEtagAndAddressesOfItsOwn) {
  // The zone argument decides the local day and hour that the show dates below are written in.
  auto b = startBackend("Europe/Berlin");
  auto res = get(*b, "/api/v1/config/base");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  auto doc = nlohmann::json::parse(res->body);
  EXPECT_EQ(res->get_header_value("Etag"), b->configEtag());
  // Quoted in the header; the document's member is the bare tag.
  EXPECT_EQ(doc["etag"], b->configEtag().substr(1, b->configEtag().size() - 2));
  EXPECT_EQ(b->configEtag().front(), '"');
  EXPECT_EQ(doc["secondScreenMode"], "pre-event");
  // baseURL carries this backend's own port, so the heartbeat points back at it.
  EXPECT_EQ(doc["heartbeatURI"], b->baseURL() + "/feed");
  EXPECT_EQ(doc["allowMusicShop"], true);
  // Show dates are days after the clock's day, written in the device's zone
  // (Berlin is two hours ahead in May) with a literal Z.
  EXPECT_EQ(doc["semiFinal1"], "2014-05-13T21:00:00Z");
  EXPECT_EQ(doc["final"], "2014-05-17T21:00:00Z");
  // The expected Date is a fixed string, so the fixture's clock, not wall time, supplies it.
  EXPECT_EQ(res->get_header_value("Date"), "Sat, 10 May 2014 19:00:00 GMT");
}

TEST(SampleBackend, AnswersConditionalRequestsByTheEtag) {
  auto b = startBackend();
  std::string etag = b->configEtag();
  std::string bare = etag.substr(1, etag.size() - 2);
  struct Case {
    std::string ifNoneMatch;
    int status;
  } cases[] = {
      {"", 200},                        // the application's first request: nothing stored
      {etag, 304},        {bare, 304},  // a client that dropped the quotes
      {"W/" + etag, 304}, {"\"cfg-000000000000\", " + etag, 304},
      {"*", 304},         {"cfg-000000000000", 200},
  };
  for (const auto& c : cases) {
    auto res = get(*b, "/api/v1/config/base", {{"If-None-Match", c.ifNoneMatch}});
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, c.status) << "If-None-Match: " << c.ifNoneMatch;
    EXPECT_EQ(res->get_header_value("Etag"), etag);
    // A 304 has an empty body and a 200 does not; the Etag is sent on both.
    EXPECT_EQ(res->body.empty(), c.status == 304);
  }
}

// Sends a request as raw bytes (a client library may drop an empty header)
// and returns the status line.
std::string rawRequest(int port, const std::string& request) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // A failed connect returns an empty string, which never equals a status line.
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    close(fd);
    return {};
  }
  (void)!write(fd, request.data(), request.size());
  std::string reply;
  char buf[4096];
  ssize_t n;
  while ((n = read(fd, buf, sizeof buf)) > 0) reply.append(buf, static_cast<size_t>(n));
  close(fd);
  // Only the first line is returned. With no CRLF, find gives npos and substr returns the whole
  // reply.
  return reply.substr(0, reply.find("\r\n"));
}

TEST(SampleBackend, RecordsEveryRequestWithItsHeadersAndStatus) {
  auto b = startBackend();
  // The empty If-None-Match sent raw still gets a 200, as if no tag had been stored.
  EXPECT_EQ(rawRequest(b->port(),
                       "GET /api/v1/config/base HTTP/1.1\r\nHost: x\r\nIf-None-Match: \r\n"
                       "Connection: close\r\n\r\n"),
            "HTTP/1.1 200 OK");
  get(*b, "/api/v1/config/base?x=1", {{"If-None-Match", b->configEtag()}});
  get(*b, "/nothing/here");
  auto seen = b->requests();
  ASSERT_EQ(seen.size(), 3u);
  // The lookup with "host" finds the field sent as "Host: x".
  EXPECT_EQ(seen[0].header("host"), "x");
  EXPECT_EQ(seen[0].status, 200);
  EXPECT_EQ(seen[1].path, "/api/v1/config/base");
  // path leaves out the query string, while target keeps it.
  EXPECT_EQ(seen[1].target, "/api/v1/config/base?x=1");
  EXPECT_EQ(seen[1].status, 304);
  EXPECT_EQ(seen[2].status, 404);
  // The 404 for /nothing/here is logged but not counted under this path.
  EXPECT_EQ(b->requestsFor("/api/v1/config/base").size(), 2u);
  b->clearRequests();
  EXPECT_TRUE(b->requests().empty());
}

TEST(SampleBackend, TakesAnalyticsHitsAndKeepsTheirBodies) {
  auto b = startBackend();
  httplib::Client client("127.0.0.1", b->port());
  auto hit = client.Post("/collect", "v=1&t=appview&cd=Timeline",
                         "application/x-www-form-urlencoded");
  ASSERT_TRUE(hit);
  EXPECT_EQ(hit->status, 200);
  auto put = client.Put("/collect", "x", "text/plain");
  ASSERT_TRUE(put);
  EXPECT_EQ(put->status, 405);
  auto hits = b->requestsFor("/collect");
  // The refused PUT is recorded too, which makes two entries.
  ASSERT_EQ(hits.size(), 2u);
  EXPECT_EQ(hits[0].body, "v=1&t=appview&cd=Timeline");
}

TEST(SampleBackend, RefusesBadRequestsWithAClearMessage) {
  auto b = startBackend();
  httplib::Client client("127.0.0.1", b->port());
  auto post = client.Post("/api/v1/config/base", "x", "text/plain");
  ASSERT_TRUE(post);
  EXPECT_EQ(post->status, 405);
  // The 405 names the methods the route takes in Allow, and the body says the same in words.
  EXPECT_EQ(post->get_header_value("Allow"), "GET, HEAD");
  EXPECT_NE(post->body.find("use GET"), std::string::npos);

  struct Case {
    std::string path;
    int status;
    std::string says;
  } cases[] = {
      {"/api/v1/config", 404, "no resource at /api/v1/config"},
      {"/images/..%2Fconfig.json", 400, "bad image name"},
      {"/images/.hidden", 400, "bad image name"},
      {"/images/missing.png", 404, "no image named missing.png"},
  };
  for (const auto& c : cases) {
    auto res = get(*b, c.path);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, c.status) << c.path;
    EXPECT_EQ(res->get_header_value("Content-Type"), "application/json") << c.path;
    EXPECT_NE(res->body.find(c.says), std::string::npos) << res->body;
  }
  auto image = get(*b, "/images/lumina_logo.png");
  ASSERT_TRUE(image);
  EXPECT_EQ(image->status, 200);
  EXPECT_EQ(image->get_header_value("Content-Type"), "image/png");
  // Bytes 1 to 3 of a PNG file's signature spell "PNG".
  EXPECT_EQ(image->body.substr(1, 3), "PNG");
}

TEST(SampleBackend, AChangedConfigurationGetsANewEtag) {
  auto b = startBackend();
  std::string before = b->configEtag();
  std::string error;
  // A JSON array is not an object, so the update fails with an error and the old ETag stays.
  EXPECT_FALSE(b->updateConfig("[1, 2]", &error));
  EXPECT_FALSE(error.empty());
  EXPECT_EQ(b->configEtag(), before);

  ASSERT_TRUE(b->updateConfig(R"({"secondScreenMode": "sf1"})", &error)) << error;
  EXPECT_NE(b->configEtag(), before);
  // The ETag from before the update no longer matches, so it gets the new document with a 200.
  auto res = get(*b, "/api/v1/config/base", {{"If-None-Match", before}});
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  auto doc = nlohmann::json::parse(res->body);
  EXPECT_EQ(doc["secondScreenMode"], "sf1");
  // Quoted in the header; the document's member is the bare tag.
  EXPECT_EQ(doc["etag"], b->configEtag().substr(1, b->configEtag().size() - 2));
  EXPECT_EQ(b->configEtag().front(), '"');
  EXPECT_EQ(doc["heartbeatURI"], b->baseURL() + "/feed");
}

TEST(SampleBackend, ContentPlaceholders) {
  std::string error;
  // The arguments are the template, the base URL, the current time, the zone offset in seconds and
  // the ETag; each placeholder is replaced in place.
  EXPECT_EQ(backend::expandContent("{{base}}/x {{etag}}", "http://h:1", kStart, 0, "e1"),
            "http://h:1/x e1");
  // Half past midnight in a zone ten hours ahead is still the previous UTC day.
  EXPECT_EQ(backend::expandContent("{{day+0 00:30}}", "", kStart + 5 * 3600, 10 * 3600, ""),
            "2014-05-11T00:30:00Z");
  // An unknown name, an unclosed placeholder, an hour out of range and a negative day offset each
  // yield no value and set the error.
  for (const char* bad : {"{{nope}}", "{{base", "{{day+1 25:00}}", "{{day-1 10:00}}"}) {
    error.clear();
    EXPECT_FALSE(backend::expandContent(bad, "", kStart, 0, "", &error)) << bad;
    EXPECT_FALSE(error.empty()) << bad;
  }
}

TEST(SampleBackend, StartFailsClearly) {
  kit::TempDir dir;
  std::string error;
  SampleBackend::Options o;
  o.contentDir = dir.path().string();
  // An empty content directory fails, and the error names the missing config.json.
  EXPECT_FALSE(SampleBackend::start(o, &error));
  EXPECT_NE(error.find("config.json"), std::string::npos) << error;

  std::ofstream(dir.path() / "config.json") << R"({"etag": "{{etag}}", "x": "{{later}}"})";
  std::ofstream(dir.path() / "contest.json") << "{}";
  // With both files present, the error reported is the unknown placeholder in config.json.
  EXPECT_FALSE(SampleBackend::start(o, &error));
  EXPECT_NE(error.find("unknown placeholder {{later}}"), std::string::npos) << error;

  SampleBackend::Options zone;
  zone.timeZone = "Mars/Olympus";
  EXPECT_FALSE(SampleBackend::start(zone, &error));
  EXPECT_NE(error.find("unknown time zone"), std::string::npos) << error;

  auto first = startBackend();
  SampleBackend::Options taken;
  // A port already held by a running backend makes start fail at listen.
  taken.port = first->port();
  EXPECT_FALSE(SampleBackend::start(taken, &error));
  EXPECT_NE(error.find("cannot listen"), std::string::npos) << error;
}

TEST(SampleBackend, KeepsTheLastRequestsOnlyAndCutsTheirBodies) {
  auto b = startBackend();
  // Ten thousand requests from a few clients at once.
  std::vector<std::thread> clients;
  // Four threads of 2500 requests each add up to ten thousand /collect hits, far more than the log
  // keeps.
  for (int t = 0; t < 4; ++t)
    clients.emplace_back([&b, t] {
      httplib::Client client("127.0.0.1", b->port());
      for (int i = 0; i < 2500; ++i)
        client.Get(("/collect?c=" + std::to_string(t) + "&i=" + std::to_string(i)).c_str());
    });
  for (auto& c : clients) c.join();
  httplib::Client client("127.0.0.1", b->port());
  std::string big(100000, 'b');
  auto hit = client.Post("/collect", big, "text/plain");
  ASSERT_TRUE(hit);
  EXPECT_EQ(hit->status, 200);

  auto seen = b->requests();
  // Only the newest kMaxRecorded entries remain, and every one is /collect because every request
  // went there.
  EXPECT_EQ(seen.size(), SampleBackend::kMaxRecorded);
  EXPECT_EQ(b->requestsFor("/collect").size(), SampleBackend::kMaxRecorded);
  ASSERT_FALSE(seen.empty());
  // back() is the newest entry, the large POST. bodySize keeps the full 100000 bytes even though
  // body is cut to kMaxRecordedBody.
  EXPECT_EQ(seen.back().bodySize, big.size());
  EXPECT_EQ(seen.back().body, big.substr(0, SampleBackend::kMaxRecordedBody));
  for (const auto& r : seen) EXPECT_LE(r.body.size(), SampleBackend::kMaxRecordedBody);
}

TEST(SampleBackend, RefusesALargeBodyWithoutReadingIt) {
  auto b = startBackend();
  // Only the head is sent: a server that read the body would wait for it.
  std::string reply = rawRequest(b->port(),
                                 "POST /collect HTTP/1.1\r\nHost: x\r\n"
                                 "Content-Length: 50000000\r\nContent-Type: text/plain\r\n\r\n");
  // The 413 arrives although no body bytes were sent, so the server answered from the declared
  // length alone.
  EXPECT_EQ(reply, "HTTP/1.1 413 Payload Too Large");
  auto seen = b->requestsFor("/collect");
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].status, 413);
  // The refused request is logged with bodySize 0, since none of its body was read.
  EXPECT_EQ(seen[0].bodySize, 0u);
  // A body within the limit is still taken.
  httplib::Client client("127.0.0.1", b->port());
  auto ok = client.Post("/collect", std::string(1000, 'x'), "text/plain");
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->status, 200);
}

TEST(SampleBackend, AnswersByteRangesOrIgnoresThem) {
  auto b = startBackend();
  auto whole = get(*b, "/images/lumina_logo.png");
  ASSERT_TRUE(whole);
  const std::string& body = whole->body;
  const std::string size = std::to_string(body.size());
  struct Case {
    std::string range;
    int status;
    std::string contentRange;  // empty: none
    std::string part;
  } cases[] = {
      {"bytes=0-3", 206, "bytes 0-3/" + size, body.substr(0, 4)},
      {"bytes=-4", 206,
       "bytes " + std::to_string(body.size() - 4) + "-" + std::to_string(body.size() - 1) + "/" +
           size,
       body.substr(body.size() - 4)},
      {"bytes=10-", 206, "bytes 10-" + std::to_string(body.size() - 1) + "/" + size,
       body.substr(10)},
      {"bytes=5-999999", 206, "bytes 5-" + std::to_string(body.size() - 1) + "/" + size,
       body.substr(5)},
      // Ignored: malformed, reversed, several ranges, another unit.
      {"bytes=abc", 200, "", body},
      {"bytes=5-1", 200, "", body},
      {"bytes=0-1,4-5", 200, "", body},
      {"pages=1-2", 200, "", body},
      // Past the end: nothing of it can be sent.
      {"bytes=999999-", 416, "bytes */" + size, ""},
  };
  for (const auto& c : cases) {
    auto res = get(*b, "/images/lumina_logo.png", {{"Range", c.range}});
    ASSERT_TRUE(res) << c.range;
    EXPECT_EQ(res->status, c.status) << c.range;
    EXPECT_EQ(res->get_header_value("Content-Range"), c.contentRange) << c.range;
    // A 416 carries no part, so only its status and Content-Range are checked.
    if (c.status != 416) {
      EXPECT_TRUE(res->body == c.part) << c.range;
    }
  }
  // The configuration's ETag is quoted, as HTTP writes it.
  auto config = get(*b, "/api/v1/config/base", {{"Range", "bytes=0-0"}});
  ASSERT_TRUE(config);
  EXPECT_EQ(config->status, 206);
  EXPECT_EQ(config->body, "{");
  EXPECT_EQ(config->get_header_value("Etag").front(), '"');
}

TEST(SampleBackend, APathThatIsNoUtf8GetsAJsonError) {
  auto b = startBackend();
  // The bytes 0xFF and 0xFE never occur in valid UTF-8, so the decoded name cannot be read as
  // text.
  auto res = get(*b, "/images/%ff%fe.png");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 400);
  EXPECT_EQ(res->get_header_value("Content-Type"), "application/json");
  EXPECT_TRUE(nlohmann::json::accept(res->body)) << res->body;
  EXPECT_NE(res->body.find("no UTF-8"), std::string::npos) << res->body;
}

TEST(SampleBackend, IdleConnectionsDoNotHoldUpOtherClients) {
  auto b = startBackend();
  // Connections that never send a request.
  std::vector<int> idle;
  // Forty connections are opened and never written to, and they stay open while the requests below
  // are made.
  for (int i = 0; i < 40; ++i) {
    int fd = backend_test::connectToLoopback(b->port());
    ASSERT_GE(fd, 0);
    idle.push_back(fd);
  }
  httplib::Client client("127.0.0.1", b->port());
  // With a one-second read timeout, each of the five requests fails if the idle sockets keep the
  // server from reading it.
  client.set_read_timeout(1, 0);
  for (int i = 0; i < 5; ++i) {
    auto res = client.Get("/api/v1/config/base");
    ASSERT_TRUE(res) << "request " << i;
    EXPECT_EQ(res->status, 200);
  }
  for (int fd : idle) close(fd);
}

}  // namespace
