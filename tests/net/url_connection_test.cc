#include "platform/net/url_connection.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <fstream>
#include <mutex>
#include <thread>

#include "platform/base/device_settings.h"
#include "platform/base/thread.h"
#include "platform/net/cookie_storage.h"
#include "platform/net/url_cache.h"
#include "platform/net/url_error.h"
#include "platform/runloop/run_loop.h"
#include "tests/kit/manual_clock.h"
#include "tests/kit/temp_dir.h"
#include "tests/kit/test_server.h"

namespace net {
namespace {

// Records what a connection reports, in order.
class Recorder : public URLConnectionDelegate {
 public:
  std::vector<std::string> events;
  std::string body;
  std::optional<URLResponse> response;
  std::optional<base::Error> error;
  bool done = false;
  bool allThreadsMain = true;
  bool followRedirects = true;
  std::string redirectedTo;
  std::function<void(URLConnection&)> onFirstData;

  std::optional<URLRequest> willSendRequest(URLConnection&, URLRequest request,
                                            const URLResponse& redirect) override {
    note("redirect " + std::to_string(redirect.statusCode()));
    redirectedTo = request.url();
    if (!followRedirects) return std::nullopt;
    return request;
  }
  void didReceiveResponse(URLConnection&, const URLResponse& r) override {
    note("response " + std::to_string(r.statusCode()));
    response = r;
    body.clear();
  }
  void didReceiveData(URLConnection& c, const base::Data& d) override {
    if (events.empty() || events.back() != "data") note("data");
    body.append(d.begin(), d.end());
    if (onFirstData) std::exchange(onFirstData, nullptr)(c);
  }
  void didFinishLoading(URLConnection&) override {
    note("finish");
    done = true;
  }
  void didFailWithError(URLConnection&, const base::Error& e) override {
    note("fail " + std::to_string(e.code()));
    error = e;
    done = true;
  }

 private:
  void note(std::string e) {
    allThreadsMain = allThreadsMain && base::isMainThread();
    events.push_back(std::move(e));
  }
};

class URLConnectionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = *base::device();
    CookieStorage::resetShared();
    URLCache::resetShared(1 << 20, 0, "");
  }
  void TearDown() override { base::setDevice(saved_); }

  std::shared_ptr<Recorder> load(URLRequest request, double limit = 10) {
    auto rec = std::make_shared<Recorder>();
    auto c = URLConnection::make(std::move(request), rec);
    rl::RunLoop::main().runUntil([&] { return rec->done; }, limit);
    return rec;
  }
  std::shared_ptr<Recorder> load(const std::string& url) { return load(URLRequest(url)); }

  void setDevice(const std::function<void(base::DeviceSettings&)>& change) {
    base::DeviceSettings d = *base::device();
    change(d);
    base::setDevice(d);
  }

  base::DeviceSettings saved_;
  kit::TestServer server_;
};

TEST_F(URLConnectionTest, DeliversResponseDataAndFinishInOrderOnTheLoopThread) {
  server_.get("/hello", kit::TestServer::chunked({"hel", "lo"}, 20, "text/plain; charset=utf-8"));
  auto rec = load(server_.url("/hello"));
  EXPECT_EQ(rec->events, (std::vector<std::string>{"response 200", "data", "finish"}));
  EXPECT_EQ(rec->body, "hello");
  EXPECT_TRUE(rec->allThreadsMain);
  EXPECT_EQ(rec->response->mimeType(), "text/plain");
  EXPECT_EQ(rec->response->textEncodingName(), "utf-8");
}

TEST_F(URLConnectionTest, ConditionalRequestsAndEmptyHeaders) {
  server_.get("/config", [](const httplib::Request& req, httplib::Response& res) {
    if (req.get_header_value("If-None-Match") == "\"v1\"") {
      res.status = 304;
      return;
    }
    res.set_header("ETag", "\"v1\"");
    res.set_content("{}", "application/json");
  });
  URLRequest first(server_.url("/config"));
  first.setValue("", "If-None-Match");
  auto a = load(first);
  EXPECT_EQ(a->response->statusCode(), 200);
  EXPECT_EQ(a->response->valueForHeader("etag"), "\"v1\"");

  // The empty header goes on the wire (a parser would hide it: read the bytes).
  kit::RawServer raw;
  URLRequest empty(raw.url("/config"));
  empty.setValue("", "If-None-Match");
  load(empty);
  EXPECT_NE(raw.request().find("\r\nIf-None-Match:\r\n"), std::string::npos) << raw.request();

  URLRequest second(server_.url("/config"));
  second.setValue("\"v1\"", "If-None-Match");
  auto b = load(second);
  EXPECT_EQ(b->response->statusCode(), 304);
  EXPECT_EQ(b->events.back(), "finish");
}

TEST_F(URLConnectionTest, RedirectsFollowedOrRefusedByTheDelegate) {
  server_.get("/old", kit::TestServer::redirect("/new"));
  server_.get("/new", kit::TestServer::text("moved here"));

  auto followed = load(server_.url("/old"));
  EXPECT_EQ(followed->events,
            (std::vector<std::string>{"redirect 302", "response 200", "data", "finish"}));
  EXPECT_EQ(followed->body, "moved here");

  auto rec = std::make_shared<Recorder>();
  rec->followRedirects = false;
  auto c = URLConnection::make(URLRequest(server_.url("/old")), rec);
  rl::RunLoop::main().runUntil([&] { return rec->done; });
  EXPECT_EQ(rec->events.front(), "redirect 302");
  EXPECT_EQ(rec->response->statusCode(), 302);
  EXPECT_EQ(server_.countOf("/new"), 1);

  // A redirect to an application's own scheme reaches the delegate intact.
  server_.get("/dialog", kit::TestServer::redirect("fnconnect://success?token=abc"));
  auto own = std::make_shared<Recorder>();
  own->followRedirects = false;
  auto d = URLConnection::make(URLRequest(server_.url("/dialog")), own);
  rl::RunLoop::main().runUntil([&] { return own->done; });
  EXPECT_EQ(own->redirectedTo, "fnconnect://success?token=abc");
  EXPECT_EQ(own->response->statusCode(), 302);
}

TEST_F(URLConnectionTest, CancelMidBodyStopsEveryCallback) {
  server_.get("/slow", kit::TestServer::chunked({"a", "b", "c", "d"}, 100));
  auto rec = std::make_shared<Recorder>();
  rec->onFirstData = [](URLConnection& c) { c.cancel(); };
  auto c = URLConnection::make(URLRequest(server_.url("/slow")), rec);
  rl::RunLoop::main().runUntil([&] { return false; }, 0.6);
  EXPECT_EQ(rec->events, (std::vector<std::string>{"response 200", "data"}));
  EXPECT_EQ(rec->body, "a");
}

TEST_F(URLConnectionTest, FailuresMapToURLErrorCodes) {
  // A port that nothing listens on.
  int closedPort;
  {
    kit::TestServer gone;
    closedPort = gone.port();
  }
  std::mutex m;
  std::condition_variable cv;
  bool release = false;
  server_.get("/hang", [&](const httplib::Request&, httplib::Response& res) {
    std::unique_lock lock(m);
    cv.wait_for(lock, std::chrono::seconds(5), [&] { return release; });
    res.set_content("late", "text/plain");
  });
  server_.get("/reset", kit::TestServer::reset("partial", 1000));
  URLRequest hang(server_.url("/hang"));
  hang.setTimeoutInterval(0.3);

  struct Case {
    URLRequest request;
    int code;
  };
  std::vector<Case> cases = {
      {URLRequest("http://127.0.0.1:" + std::to_string(closedPort) + "/"),
       kURLErrorCannotConnectToHost},
      {URLRequest("http://no-such-host.invalid/"), kURLErrorCannotFindHost},
      {URLRequest("ftp://127.0.0.1/file"), kURLErrorUnsupportedURL},
      {URLRequest("not a url"), kURLErrorBadURL},
      {URLRequest(server_.url("/reset")), kURLErrorNetworkConnectionLost},
      {hang, kURLErrorTimedOut},
  };
  for (const auto& c : cases) {
    auto rec = load(c.request);
    ASSERT_TRUE(rec->error) << c.request.url();
    EXPECT_EQ(rec->error->code(), c.code) << c.request.url();
    EXPECT_EQ(rec->error->domain(), base::kURLErrorDomain);
  }
  {
    std::lock_guard lock(m);
    release = true;
  }
  cv.notify_all();

  setDevice([](base::DeviceSettings& d) { d.offline = true; });
  auto offline = load(server_.url("/hang"));
  ASSERT_TRUE(offline->error);
  EXPECT_EQ(offline->error->code(), kURLErrorNotConnectedToInternet);
}

TEST_F(URLConnectionTest, TrustAnchorsAndClientCertificates) {
  kit::TempDir dir;
  kit::TestCA ca(dir.path());
  kit::TestServer tls({.https = true, .ca = &ca});
  tls.get("/secure", kit::TestServer::text("secret"));

  auto untrusted = load(tls.url("/secure"));
  ASSERT_TRUE(untrusted->error);
  EXPECT_EQ(untrusted->error->code(), kURLErrorServerCertificateUntrusted);

  setDevice([&](base::DeviceSettings& d) { d.trustAnchors = {ca.caCert.string()}; });
  auto trusted = load(tls.url("/secure"));
  EXPECT_EQ(trusted->body, "secret");

  kit::TestServer demanding({.https = true, .ca = &ca, .requireClientCert = true});
  demanding.get("/vote", kit::TestServer::text("counted"));
  auto anonymous = load(demanding.url("/vote"));
  ASSERT_TRUE(anonymous->error);
  EXPECT_EQ(anonymous->error->code(), kURLErrorClientCertificateRequired);

  URLRequest withIdentity(demanding.url("/vote"));
  withIdentity.setClientIdentity({ca.clientCert.string(), ca.clientKey.string(), {}, {}});
  EXPECT_EQ(load(withIdentity)->body, "counted");

  std::ifstream p12(ca.clientP12, std::ios::binary);
  base::Data bytes((std::istreambuf_iterator<char>(p12)), std::istreambuf_iterator<char>());
  URLRequest withP12(demanding.url("/vote"));
  withP12.setClientIdentity({{}, {}, bytes, kit::TestCA::kP12Password});
  EXPECT_EQ(load(withP12)->body, "counted");
}

TEST_F(URLConnectionTest, CookiesRoundTrip) {
  server_.get("/login", [](const httplib::Request&, httplib::Response& res) {
    res.set_header("Set-Cookie", "session=abc123; Path=/; Max-Age=3600");
    res.set_content("ok", "text/plain");
  });
  server_.get("/me", [](const httplib::Request& req, httplib::Response& res) {
    res.set_content(req.get_header_value("Cookie"), "text/plain");
  });
  load(server_.url("/login"));
  EXPECT_EQ(load(server_.url("/me"))->body, "session=abc123");

  auto cookies = CookieStorage::shared().cookiesForURL(server_.url("/me"));
  ASSERT_EQ(cookies.size(), 1u);
  CookieStorage::shared().deleteCookie(cookies[0]);
  EXPECT_EQ(load(server_.url("/me"))->body, "");
}

TEST_F(URLConnectionTest, ReturnCacheDataElseLoadServesTheStoredCopy) {
  server_.get("/feed", kit::TestServer::text("[1,2,3]", 200, "application/json"));
  EXPECT_EQ(load(server_.url("/feed"))->body, "[1,2,3]");
  URLRequest cached(server_.url("/feed"), CachePolicy::ReturnCacheDataElseLoad);
  auto rec = load(cached);
  EXPECT_EQ(rec->body, "[1,2,3]");
  EXPECT_EQ(server_.countOf("/feed"), 1);

  URLRequest reload(server_.url("/feed"), CachePolicy::ReloadIgnoringLocalCacheData);
  load(reload);
  EXPECT_EQ(server_.countOf("/feed"), 2);

  URLRequest onlyCache(server_.url("/never"), CachePolicy::ReturnCacheDataDontLoad);
  auto miss = load(onlyCache);
  ASSERT_TRUE(miss->error);
  EXPECT_EQ(server_.countOf("/never"), 0);
}

TEST_F(URLConnectionTest, DefaultModeCallbacksWaitWhileTracking) {
  server_.get("/x", kit::TestServer::text("x"));
  auto rec = std::make_shared<Recorder>();
  auto c = URLConnection::make(URLRequest(server_.url("/x")), rec);
  auto& loop = rl::RunLoop::main();
  loop.pushMode(rl::kTrackingMode);
  loop.runUntil([&] { return false; }, 0.3);
  EXPECT_TRUE(rec->events.empty());
  loop.popMode();
  loop.runUntil([&] { return rec->done; });
  EXPECT_EQ(rec->events.back(), "finish");
}

TEST_F(URLConnectionTest, ManualClockWaitsForAReplyOnItsWay) {
  kit::ManualClockScope clock;
  server_.get("/slow", kit::TestServer::chunked({"a", "b"}, 50));
  URLRequest request(server_.url("/slow"));
  request.setTimeoutInterval(5);
  auto rec = load(request, 1);
  EXPECT_EQ(rec->events.back(), "finish");
  EXPECT_EQ(rec->body, "ab");
}

TEST_F(URLConnectionTest, SynchronousRequestFromAWorker) {
  server_.get("/sync", kit::TestServer::text("body"));
  base::Data data;
  URLResponse response;
  base::Error error;
  std::thread worker([&] {
    data = URLConnection::sendSynchronousRequest(URLRequest(server_.url("/sync")), &response,
                                                 &error);
  });
  worker.join();
  EXPECT_EQ(std::string(data.begin(), data.end()), "body");
  EXPECT_EQ(response.statusCode(), 200);
}

}  // namespace
}  // namespace net
