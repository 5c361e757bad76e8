/*
 * Tests the SDK's URL connection against the kit test server, using an Outcome to record each
 * handler call. Answers from hosts that match the configured delivery-host suffixes are cached, so
 * a repeat request is answered inside the factory with no response object and no server hit.
 * Answers from API hosts are not cached, and a redirect to a cached URL is served from the cache.
 * Further tests cover cancelling, failures, logging with the install ping, and the suffix-matching
 * rule.
 */
#include "sdk/friendnet/url_connection.h"

#include <gtest/gtest.h>

#include "sdk/friendnet/error.h"
#include "tests/kit/manual_clock.h"
#include "tests/kit/test_server.h"
#include "tests/sdk_friendnet/fn_fixture.h"

namespace {

using fntest::FNTest;

// What a connection's handler was called with.
struct Outcome {
  // Each non-null argument replaces the stored copy, so after several calls the fields hold the
  // latest non-null values.
  int calls = 0;
  std::optional<base::Error> error;
  std::optional<net::URLResponse> response;
  std::optional<base::Data> data;
  // The handler captures this, so the Outcome must outlive the connection's callbacks.
  FNURLConnectionHandler handler() {
    return [this](FNURLConnection&, const base::Error* e, const net::URLResponse* r,
                  const base::Data* d) {
      ++calls;
      if (e) error = *e;
      if (r) response = *r;
      if (d) data = *d;
    };
  }
  std::string body() const {
    return data ? std::string(data->begin(), data->end()) : std::string();
  }
};

class URLConnectionTest : public FNTest {
 protected:
  // Runs the main loop until the handler has fired or the limit passes. The assertions that follow
  // check calls, so a timeout shows up as a wrong count.
  void wait(const Outcome& o) {
    rl::RunLoop::main().runUntil([&] { return o.calls > 0; }, 20);
  }
  kit::TestServer server_;
};

TEST_F(URLConnectionTest, DeliveryHostAnswersAreCachedAndServedWithoutARoundTrip) {
  // Making the loopback address a delivery host lets "/pic" be cached.
  FNSettings::setCDNHostSuffixes({"127.0.0.1"});
  server_.get("/pic", kit::TestServer::text("PNGDATA", 200, "image/png"));
  Outcome first;
  auto c1 = FNURLConnection::initWithURL(server_.url("/pic"), first.handler());
  wait(first);
  ASSERT_EQ(first.calls, 1);
  EXPECT_EQ(first.body(), "PNGDATA");
  ASSERT_TRUE(first.response);
  EXPECT_EQ(first.response->statusCode(), 200);

  Outcome second;
  auto c2 = FNURLConnection::initWithURL(server_.url("/pic"), second.handler());
  EXPECT_EQ(second.calls, 1);  // inside the factory
  EXPECT_FALSE(second.response);
  EXPECT_EQ(second.body(), "PNGDATA");
  // The server saw "/pic" only once, so the second answer came from the cache.
  EXPECT_EQ(server_.countOf("/pic"), 1);

  // Without the short cut the network is asked again.
  Outcome third;
  auto c3 = FNURLConnection::initWithRequest(net::URLRequest(server_.url("/pic")), false,
                                             third.handler());
  wait(third);
  EXPECT_EQ(server_.countOf("/pic"), 2);
}

TEST_F(URLConnectionTest, APIHostAnswersAreNotCached) {
  server_.get("/me", kit::TestServer::text("{}", 200, "text/javascript"));
  Outcome first;
  auto c = FNURLConnection::initWithURL(server_.url("/me"), first.handler());
  wait(first);
  EXPECT_FALSE(FNDataDiskCache::sharedCache().dataForURL(server_.url("/me")));
}

TEST_F(URLConnectionTest, RedirectToACachedURLIsAnsweredFromTheCache) {
  server_.get("/old", kit::TestServer::redirect(server_.url("/new")));
  server_.get("/new", kit::TestServer::text("fresh"));
  // Only "/new" is seeded. The connection follows the redirect from "/old" and is answered from
  // the cache without fetching "/new".
  FNDataDiskCache::sharedCache().setDataForURL(base::Data{'c', 'a', 'c', 'h', 'e', 'd'},
                                               server_.url("/new"));
  Outcome o;
  auto c = FNURLConnection::initWithURL(server_.url("/old"), o.handler());
  wait(o);
  rl::RunLoop::main().runUntilIdle();
  ASSERT_EQ(o.calls, 1);
  ASSERT_TRUE(o.response);
  // The response built from the cache has type octet-stream, the cached data's length (6 bytes)
  // and utf8 encoding.
  EXPECT_EQ(o.response->mimeType(), "application/octet-stream");
  EXPECT_EQ(o.response->expectedContentLength(), 6);
  EXPECT_EQ(o.response->textEncodingName(), "utf8");
  EXPECT_EQ(o.body(), "cached");
  EXPECT_EQ(server_.countOf("/new"), 0);
}

TEST_F(URLConnectionTest, CancelReportsOnceAndOnlyBeforeTheAnswer) {
  server_.get("/slow", kit::TestServer::text("late"));
  Outcome o;
  auto c = FNURLConnection::initWithURL(server_.url("/slow"), o.handler());
  // Cancelling before the run loop turns calls the handler at once with the SDK's cancelled error.
  // A second cancel adds no call.
  c->cancel();
  ASSERT_EQ(o.calls, 1);
  ASSERT_TRUE(o.error);
  EXPECT_EQ(o.error->domain(), FNErrorKeys::domain());
  EXPECT_EQ(o.error->code(), kFNErrorOperationCancelled);
  c->cancel();
  rl::RunLoop::main().runUntilIdle();
  EXPECT_EQ(o.calls, 1);

  Outcome done;
  auto d = FNURLConnection::initWithURL(server_.url("/slow"), done.handler());
  wait(done);
  // Cancelling after the answer has arrived reports nothing more.
  d->cancel();
  EXPECT_EQ(done.calls, 1);
  EXPECT_FALSE(done.error);
}

TEST_F(URLConnectionTest, FailuresReachTheHandler) {
  std::string url = server_.url("/gone");
  // The URL is taken before the server stops, so the request goes to a port with no listener and
  // fails.
  server_.stop();
  Outcome o;
  auto c = FNURLConnection::initWithURL(url, o.handler());
  wait(o);
  ASSERT_EQ(o.calls, 1);
  EXPECT_TRUE(o.error);
}

TEST_F(URLConnectionTest, TransfersAreLoggedAndSetOffTheInstallPing) {
  kit::ManualClockScope clock;
  FNSettings::setLoggingBehavior(std::set<std::string>{kFNLoggingBehaviorFNURLConnections});
  FNSettings::setShouldAutoPublishInstall(true);
  int pings = 0;
  // The publish-install action is expected to run once, with no id.
  FNSettings::setPublishInstallAction([&](const std::optional<std::string>& id) {
    ++pings;
    EXPECT_FALSE(id);
  });
  server_.get("/js", kit::TestServer::text("{\"a\":1}", 200, "text/javascript"));
  Outcome o;
  auto c = FNURLConnection::initWithURL(server_.url("/js"), o.handler());
  wait(o);
  rl::RunLoop::main().runUntilIdle();
  EXPECT_EQ(pings, 1);
  EXPECT_EQ(logged("FNURLConnection <#" + std::to_string(c->loggerSerialNumber()) + ">:\n  URL: '" +
                   server_.url("/js") + "'\n\n"),
            1);
  // The 7-byte body is logged as 0 kB, while the 2048 cached bytes below are logged as 2 kB.
  EXPECT_EQ(logged("Response Size: 0 kB\n  MIME type: text/javascript\n  Response:\n{\"a\":1}\n\n"),
            1);

  FNSettings::setCDNHostSuffixes({"127.0.0.1"});
  FNDataDiskCache::sharedCache().setDataForURL(base::Data(2048), server_.url("/hit"));
  Outcome hit;
  auto h = FNURLConnection::initWithURL(server_.url("/hit"), hit.handler());
  EXPECT_EQ(logged("FNUrlConnection: <" + server_.url("/hit") + ">.  Cached response 2 kB\n"), 1);
}

// A host matches only on whole trailing labels, and case is ignored: "img.FNCDN.net" matches.
// "evilfncdn.net" does not match, nor does a host where the suffix sits in the middle, nor a
// string that is not a URL.
TEST_F(URLConnectionTest, DeliveryHostsMatchOnWholeLabels) {
  FNSettings::setCDNHostSuffixes({"fncdn.net", "edgedelivery.net"});
  EXPECT_TRUE(FNURLConnection::isCDNURL("https://fncdn.net/a"));
  EXPECT_TRUE(FNURLConnection::isCDNURL("https://img.FNCDN.net/a"));
  EXPECT_TRUE(FNURLConnection::isCDNURL("https://a.b.edgedelivery.net/x"));
  EXPECT_FALSE(FNURLConnection::isCDNURL("https://evilfncdn.net/a"));
  EXPECT_FALSE(FNURLConnection::isCDNURL("https://fncdn.net.evil.com/a"));
  EXPECT_FALSE(FNURLConnection::isCDNURL("not a url"));
}

}  // namespace
