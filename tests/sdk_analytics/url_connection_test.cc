/*
 * Checks ANAURLConnection end to end against the fixture's local test server, with callbacks
 * delivered on the main queue. A POST sent to a 307 redirect must arrive at the final path and
 * report its status and body. A connection cancelled before the run loop turns must never call
 * back. A connection to a closed port must report only an error.
 */
#include "sdk/analytics/url_connection.h"

#include <gtest/gtest.h>

#include "tests/sdk_analytics/analytics_fixture.h"

namespace anatest {
namespace {

class URLConnectionTest : public AnalyticsTest {};

TEST_F(URLConnectionTest, FollowsRedirectsFailsCleanlyAndIsSilentAfterCancel) {
  // A 307 redirect is used so the POST target moves while the method stays POST; "/final" answers
  // only POST.
  server_.post("/moved", kit::TestServer::redirect(server_.url("/final"), 307));
  server_.post("/final", kit::TestServer::text("done", 200));
  net::URLRequest request(server_.url("/moved"));
  request.setHTTPMethod("POST");
  std::optional<net::URLResponse> response;
  std::optional<base::Data> data;
  bool called = false;
  auto c = ANAURLConnection::initWithRequest(
      request, rl::mainQueue(),
      [&](const std::optional<net::URLResponse>& r, const std::optional<base::Data>& d,
          const std::optional<base::Error>& e) {
        called = true;
        response = r;
        data = d;
        EXPECT_FALSE(e);
      });
  // The callback runs on the main queue, so the main run loop must turn until it fires, for at
  // most 10 seconds.
  ASSERT_TRUE(rl::RunLoop::main().runUntil([&] { return called; }, 10));
  EXPECT_EQ(response->statusCode(), 200);
  EXPECT_EQ(std::string(data->begin(), data->end()), "done");

  bool cancelledCalled = false;
  auto cancelled = ANAURLConnection::initWithRequest(
      request, rl::mainQueue(),
      [&](const std::optional<net::URLResponse>&, const std::optional<base::Data>&,
          const std::optional<base::Error>&) { cancelledCalled = true; });
  // Cancelling before any run loop turn means no delivery was queued; drain() then flushes pending
  // work so a late callback would still be seen.
  cancelled->cancel();
  drain();
  EXPECT_FALSE(cancelledCalled);

  bool failed = false;
  // Port 1 on loopback is expected to refuse the connection, so the callback gets neither response
  // nor data, only an error with code -1004.
  auto refused = ANAURLConnection::initWithRequest(
      net::URLRequest("http://127.0.0.1:1/collect"), rl::mainQueue(),
      [&](const std::optional<net::URLResponse>& r, const std::optional<base::Data>& d,
          const std::optional<base::Error>& e) {
        failed = true;
        EXPECT_FALSE(r);
        EXPECT_FALSE(d);
        ASSERT_TRUE(e);
        EXPECT_EQ(e->code(), -1004);
      });
  ASSERT_TRUE(rl::RunLoop::main().runUntil([&] { return failed; }, 10));
}

}  // namespace
}  // namespace anatest
