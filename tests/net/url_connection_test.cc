/*
 * Tests URLConnection end to end against local HTTP and HTTPS servers: callback order and thread,
 * redirects, cancellation, error codes, TLS trust and client identities, cookies, the shared
 * cache, run loop modes, request bodies, header checks, content decoding and reply size limits.
 * Asynchronous loads go through the fixture's load(), which makes a connection with a Recorder and
 * runs the main loop until it finishes or fails. Synchronous loads run on a worker thread. SetUp
 * resets the shared cookie store and cache, and TearDown restores the device settings.
 */
#include "platform/net/url_connection.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include <sys/resource.h>

#include "platform/base/device_settings.h"
#include "platform/base/file_manager.h"
#include "platform/base/plist.h"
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
  // One entry per callback, except that consecutive data callbacks share a single "data" entry.
  std::vector<std::string> events;
  std::string body;
  std::optional<URLResponse> response;
  std::optional<base::Error> error;
  bool done = false;
  // Turns false for good as soon as any callback arrives on a thread other than the main one.
  bool allThreadsMain = true;
  // When false, willSendRequest returns nullopt, which refuses the redirect.
  bool followRedirects = true;
  std::string redirectedTo;
  std::optional<URLRequest> redirectRequest;
  // Runs on the first data callback only: std::exchange empties it before the call.
  std::function<void(URLConnection&)> onFirstData;

  std::optional<URLRequest> willSendRequest(URLConnection&, URLRequest request,
                                            const URLResponse& redirect) override {
    note("redirect " + std::to_string(redirect.statusCode()));
    // The target and the proposed request are recorded even when the redirect is refused, so tests
    // can inspect the headers the connection would have sent.
    redirectedTo = request.url();
    redirectRequest = request;
    if (!followRedirects) return std::nullopt;
    return request;
  }
  void didReceiveResponse(URLConnection&, const URLResponse& r) override {
    note("response " + std::to_string(r.statusCode()));
    response = r;
    // Each response starts a new body.
    body.clear();
  }
  void didReceiveData(URLConnection& c, const base::Data& d) override {
    // Merging consecutive data events keeps the event list the same however the server's bytes
    // were split into reads.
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
    // Each test starts with empty cookies. The cache gets 1 MiB of memory, a zero disk limit and
    // no folder, so replies stored by earlier tests are gone.
    CookieStorage::resetShared();
    URLCache::resetShared(1 << 20, 0, "");
  }
  void TearDown() override { base::setDevice(saved_); }

  std::shared_ptr<Recorder> load(URLRequest request, double limit = 10) {
    auto rec = std::make_shared<Recorder>();
    auto c = URLConnection::make(std::move(request), rec);
    // The return value of runUntil is not checked: on time-out the caller gets a recorder whose
    // done is still false. The connection `c` lives until this function returns.
    rl::RunLoop::main().runUntil([&] { return rec->done; }, limit);
    return rec;
  }
  std::shared_ptr<Recorder> load(const std::string& url) { return load(URLRequest(url)); }

  struct SyncResult {
    std::string body;
    URLResponse response;
    base::Error error;
  };
  // The main thread only waits in join and never runs the main loop, so the synchronous call must
  // complete without it.
  static SyncResult loadSynchronously(const URLRequest& request) {
    SyncResult r;
    std::thread worker([&] {
      base::Data data = URLConnection::sendSynchronousRequest(request, &r.response, &r.error);
      r.body.assign(data.begin(), data.end());
    });
    worker.join();
    return r;
  }

  // Applies a change to a copy of the current settings, so other fields keep their present values.
  void setDevice(const std::function<void(base::DeviceSettings&)>& change) {
    base::DeviceSettings d = *base::device();
    change(d);
    base::setDevice(d);
  }

  base::DeviceSettings saved_;
  kit::TestServer server_;
};

TEST_F(URLConnectionTest, DeliversResponseDataAndFinishInOrderOnTheLoopThread) {
  // The body comes as the two chunks "hel" and "lo", yet the expected events have one "data"
  // because Recorder merges consecutive ones.
  server_.get("/hello", kit::TestServer::chunked({"hel", "lo"}, 20, "text/plain; charset=utf-8"));
  auto rec = load(server_.url("/hello"));
  EXPECT_EQ(rec->events, (std::vector<std::string>{"response 200", "data", "finish"}));
  EXPECT_EQ(rec->body, "hello");
  EXPECT_TRUE(rec->allThreadsMain);
  // The Content-Type "text/plain; charset=utf-8" splits into the MIME type and the charset, which
  // becomes the text encoding name.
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
  // An empty If-None-Match matches no ETag, so the server answers 200 and hands out the ETag "v1".
  first.setValue("", "If-None-Match");
  auto a = load(first);
  EXPECT_EQ(a->response->statusCode(), 200);
  EXPECT_EQ(a->response->valueForHeader("etag"), "\"v1\"");

  // The empty header goes on the wire (a parser would hide it: read the bytes).
  kit::RawServer raw;
  URLRequest empty(raw.url("/config"));
  empty.setValue("", "If-None-Match");
  load(empty);
  // The field must reach the wire with nothing after the colon, not even a space.
  EXPECT_NE(raw.request().find("\r\nIf-None-Match:\r\n"), std::string::npos) << raw.request();

  URLRequest second(server_.url("/config"));
  second.setValue("\"v1\"", "If-None-Match");
  auto b = load(second);
  EXPECT_EQ(b->response->statusCode(), 304);
  // A 304 ends with finish, not with a failure.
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
  // When the redirect is refused, the 302 itself is delivered as the response and loading stops
  // there.
  EXPECT_EQ(rec->events.front(), "redirect 302");
  EXPECT_EQ(rec->response->statusCode(), 302);
  // Only the followed load above reached /new. The refused one never requested it.
  EXPECT_EQ(server_.countOf("/new"), 1);

  // A redirect to an application's own scheme reaches the delegate intact.
  server_.get("/dialog", kit::TestServer::redirect("fnconnect://success?token=abc"));
  auto own = std::make_shared<Recorder>();
  own->followRedirects = false;
  auto d = URLConnection::make(URLRequest(server_.url("/dialog")), own);
  rl::RunLoop::main().runUntil([&] { return own->done; });
  // The application's own scheme and its query reach the delegate exactly as the server wrote
  // them.
  EXPECT_EQ(own->redirectedTo, "fnconnect://success?token=abc");
  EXPECT_EQ(own->response->statusCode(), 302);
}

TEST_F(URLConnectionTest, CancelMidBodyStopsEveryCallback) {
  // The server notes when it has sent (or failed to send) every chunk, so the
  // test waits for that instead of for a stretch of time a busy machine may
  // not keep to.
  auto sent = std::make_shared<std::atomic<bool>>(false);
  // The waiting loop sleeps until one of its own sources fires; wake it, or
  // it sees the flag only when its time limit runs out.
  auto markSent = [sent] {
    *sent = true;
    // runUntil would otherwise notice the flag only at its time limit.
    rl::RunLoop::main().wakeUp();
  };
  // Each call sends one of four bytes, pausing 20 ms before every byte after the first. markSent
  // runs once all four are done, or as soon as a write fails because the client closed.
  server_.get("/slow", [markSent](const httplib::Request&, httplib::Response& res) {
    auto index = std::make_shared<int>(0);
    res.set_chunked_content_provider(
        "application/octet-stream", [markSent, index](std::size_t, httplib::DataSink& sink) {
          static const char kChunks[] = "abcd";
          if (*index == 4) {
            sink.done();
            markSent();
            return true;
          }
          if (*index > 0) std::this_thread::sleep_for(std::chrono::milliseconds(20));
          // The index advances even when the write fails, but returning false ends the provider,
          // so it is not called again.
          if (!sink.write(&kChunks[(*index)++], 1)) {
            markSent();  // the client has gone
            return false;
          }
          return true;
        });
  });
  auto rec = std::make_shared<Recorder>();
  // Cancels from inside the first data callback.
  rec->onFirstData = [](URLConnection& c) { c.cancel(); };
  auto c = URLConnection::make(URLRequest(server_.url("/slow")), rec);
  auto& loop = rl::RunLoop::main();
  // First waits for the first byte, then for the server to finish or to notice the closed
  // connection. Sixty seconds is only a ceiling.
  ASSERT_TRUE(loop.runUntil([&] { return !rec->body.empty(); }, 60));
  ASSERT_TRUE(loop.runUntil([&] { return sent->load(); }, 60));
  // The condition turns true only if a late callback arrives, so this simply runs the loop for 0.2
  // s more before the exact event list is checked.
  loop.runUntil([&] { return rec->events.size() > 2; }, 0.2);  // anything late would show
  EXPECT_EQ(rec->events, (std::vector<std::string>{"response 200", "data"}));
  EXPECT_EQ(rec->body, "a");
}

TEST_F(URLConnectionTest, FailuresMapToURLErrorCodes) {
  // A port that nothing listens on.
  int closedPort;
  {
    // The port is read while that server exists and used after its destructor has run at the end
    // of the block.
    kit::TestServer gone;
    closedPort = gone.port();
  }
  // The hanging reply may still be waking on the server's thread when the
  // test ends: what it waits on is shared, not on the test's stack.
  struct Gate {
    std::mutex m;
    std::condition_variable cv;
    bool release = false;
  };
  auto gate = std::make_shared<Gate>();
  server_.get("/hang", [gate](const httplib::Request&, httplib::Response& res) {
    std::unique_lock lock(gate->m);
    // Waits at most 5 s for the release, so the handler ends even if the test fails before
    // releasing it.
    gate->cv.wait_for(lock, std::chrono::seconds(5), [&] { return gate->release; });
    res.set_content("late", "text/plain");
  });
  server_.get("/reset", kit::TestServer::reset("partial", 1000));
  URLRequest hang(server_.url("/hang"));
  // A 0.3 s timeout is far below the handler's 5 s wait, so this load must time out.
  hang.setTimeoutInterval(0.3);

  struct Case {
    URLRequest request;
    int code;
  };
  // Expected codes, in order: nothing listening on the port, a host that cannot resolve, a scheme
  // other than http, text that does not parse as a URL, a connection reset part way through the
  // reply, and a reply slower than the timeout.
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
    std::lock_guard lock(gate->m);
    gate->release = true;
  }
  // Releasing after the loop lets the hanging handler return now rather than after its 5 s wait.
  gate->cv.notify_all();

  setDevice([](base::DeviceSettings& d) { d.offline = true; });
  auto offline = load(server_.url("/hang"));
  ASSERT_TRUE(offline->error);
  // Offline is reported with its own code even for a URL on the local server.
  EXPECT_EQ(offline->error->code(), kURLErrorNotConnectedToInternet);
}

TEST_F(URLConnectionTest, TrustAnchorsAndClientCertificates) {
  kit::TempDir dir;
  kit::TestCA ca(dir.path());
  kit::TestServer tls({.https = true, .ca = &ca});
  tls.get("/secure", kit::TestServer::text("secret"));

  // The server's certificate comes from the test CA, which is not yet a trust anchor.
  auto untrusted = load(tls.url("/secure"));
  ASSERT_TRUE(untrusted->error);
  EXPECT_EQ(untrusted->error->code(), kURLErrorServerCertificateUntrusted);

  // The device's trust anchors are certificate file paths. Adding the test CA makes the same
  // server trusted.
  setDevice([&](base::DeviceSettings& d) { d.trustAnchors = {ca.caCert.string()}; });
  auto trusted = load(tls.url("/secure"));
  EXPECT_EQ(trusted->body, "secret");

  kit::TestServer demanding({.https = true, .ca = &ca, .requireClientCert = true});
  demanding.get("/vote", kit::TestServer::text("counted"));
  auto anonymous = load(demanding.url("/vote"));
  ASSERT_TRUE(anonymous->error);
  EXPECT_EQ(anonymous->error->code(), kURLErrorClientCertificateRequired);

  URLRequest withIdentity(demanding.url("/vote"));
  // The identity is given as certificate and key files, with the last two fields left empty.
  withIdentity.setClientIdentity({ca.clientCert.string(), ca.clientKey.string(), {}, {}});
  EXPECT_EQ(load(withIdentity)->body, "counted");

  std::ifstream p12(ca.clientP12, std::ios::binary);
  base::Data bytes((std::istreambuf_iterator<char>(p12)), std::istreambuf_iterator<char>());
  URLRequest withP12(demanding.url("/vote"));
  // The identity is given as PKCS#12 bytes and their password, with the file fields left empty.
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
  // The cookie from /login is kept in the shared store and sent to /me, which echoes the Cookie
  // header back.
  EXPECT_EQ(load(server_.url("/me"))->body, "session=abc123");

  auto cookies = CookieStorage::shared().cookiesForURL(server_.url("/me"));
  ASSERT_EQ(cookies.size(), 1u);
  CookieStorage::shared().deleteCookie(cookies[0]);
  // After deletion no Cookie header is sent, and httplib returns an empty string for a missing
  // header.
  EXPECT_EQ(load(server_.url("/me"))->body, "");
}

TEST_F(URLConnectionTest, ReturnCacheDataElseLoadServesTheStoredCopy) {
  server_.get("/feed", kit::TestServer::text("[1,2,3]", 200, "application/json"));
  // The first plain load stores the reply in the shared cache. ReturnCacheDataElseLoad then
  // answers from it, so the server's count stays at 1.
  EXPECT_EQ(load(server_.url("/feed"))->body, "[1,2,3]");
  URLRequest cached(server_.url("/feed"), CachePolicy::ReturnCacheDataElseLoad);
  auto rec = load(cached);
  EXPECT_EQ(rec->body, "[1,2,3]");
  EXPECT_EQ(server_.countOf("/feed"), 1);

  URLRequest reload(server_.url("/feed"), CachePolicy::ReloadIgnoringLocalCacheData);
  // This policy goes to the server even though a copy is stored.
  load(reload);
  EXPECT_EQ(server_.countOf("/feed"), 2);

  URLRequest onlyCache(server_.url("/never"), CachePolicy::ReturnCacheDataDontLoad);
  // With no stored copy, the DontLoad policy fails without contacting the server.
  auto miss = load(onlyCache);
  ASSERT_TRUE(miss->error);
  EXPECT_EQ(server_.countOf("/never"), 0);
}

TEST_F(URLConnectionTest, DefaultModeCallbacksWaitWhileTracking) {
  server_.get("/x", kit::TestServer::text("x"));
  auto rec = std::make_shared<Recorder>();
  auto c = URLConnection::make(URLRequest(server_.url("/x")), rec);
  auto& loop = rl::RunLoop::main();
  // While the tracking mode is pushed, callbacks scheduled for the default mode wait. Nothing
  // arrives in 0.3 s, and after the pop they are delivered.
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
  // Under the manual clock scope, the load must still finish with both chunks within the 1-second
  // wait. The 5-second request timeout must not end it first.
  auto rec = load(request, 1);
  EXPECT_EQ(rec->events.back(), "finish");
  EXPECT_EQ(rec->body, "ab");
}

TEST_F(URLConnectionTest, SynchronousRequestFromAWorker) {
  server_.get("/sync", kit::TestServer::text("body"));
  base::Data data;
  URLResponse response;
  base::Error error;
  // The blocking call runs off the main thread, whose loop is never run here.
  std::thread worker([&] {
    data = URLConnection::sendSynchronousRequest(URLRequest(server_.url("/sync")), &response,
                                                 &error);
  });
  worker.join();
  EXPECT_EQ(std::string(data.begin(), data.end()), "body");
  EXPECT_EQ(response.statusCode(), 200);
}

// A body stream that gives its text in two parts, anew on every start.
URLRequest::BodyStream streamOf(std::string text) {
  // The outer lambda is the stream factory. Each call builds a fresh two-part list, so a body
  // resent after a redirect starts again from the beginning. For "vote=42" the parts are "vot" and
  // "e=42", and an empty Data marks the end.
  return [text] {
    auto parts = std::make_shared<std::vector<std::string>>(
        std::vector<std::string>{text.substr(0, text.size() / 2), text.substr(text.size() / 2)});
    return [parts]() -> base::Data {
      if (parts->empty()) return {};
      std::string part = parts->front();
      parts->erase(parts->begin());
      return base::Data(part.begin(), part.end());
    };
  };
}

TEST_F(URLConnectionTest, PostThroughEachRedirectOnBothPaths) {
  for (int status : {301, 302, 303, 307, 308})
    server_.on("*", "/r" + std::to_string(status), kit::TestServer::redirect("/echo", status));
  server_.on("*", "/echo", kit::TestServer::text("echoed"));

  struct Expect {
    int status;
    bool keepsPost;
  };
  // 301, 302 and 303 turn the POST into a body-less GET. 307 and 308 keep the method, the body and
  // the Content-Type.
  const Expect expects[] = {{301, false}, {302, false}, {303, false}, {307, true}, {308, true}};
  // Every status runs on both the synchronous and asynchronous paths, with both a byte body and a
  // streamed body: 20 loads in all.
  for (bool synchronous : {false, true}) {
    for (bool streamed : {false, true}) {
      for (const auto& e : expects) {
        SCOPED_TRACE(std::to_string(e.status) + (streamed ? " stream" : " bytes") +
                     (synchronous ? " sync" : " async"));
        URLRequest request(server_.url("/r" + std::to_string(e.status)));
        request.setHTTPMethod("POST");
        request.setValue("application/x-www-form-urlencoded", "Content-Type");
        if (streamed)
          request.setHTTPBodyStream(streamOf("vote=42"));
        else
          request.setHTTPBody(base::Data{'v', 'o', 't', 'e', '=', '4', '2'});
        std::size_t before = server_.requests().size();
        std::string body = synchronous ? loadSynchronously(request).body : load(request)->body;
        EXPECT_EQ(body, "echoed");
        auto seen = server_.requests();
        // Each load makes exactly two requests: the original POST and the one to /echo.
        ASSERT_EQ(seen.size(), before + 2);
        EXPECT_EQ(seen[before].method, "POST");
        EXPECT_EQ(seen[before].body, "vote=42");
        const auto& next = seen[before + 1];
        EXPECT_EQ(next.path, "/echo");
        if (e.keepsPost) {
          EXPECT_EQ(next.method, "POST");
          EXPECT_EQ(next.body, "vote=42");
          EXPECT_EQ(next.header("Content-Type"), "application/x-www-form-urlencoded");
        } else {
          EXPECT_EQ(next.method, "GET");
          EXPECT_EQ(next.body, "");
          EXPECT_FALSE(next.hasHeader("Content-Type"));
          // No Transfer-Encoding either, so a streamed body leaves no chunked framing behind on
          // the GET.
          EXPECT_FALSE(next.hasHeader("Transfer-Encoding"));
        }
      }
    }
  }
}

TEST_F(URLConnectionTest, BodyAndBodyStreamReplaceEachOther) {
  URLRequest request(server_.url("/"));
  // Setting a body of one kind clears the other kind.
  request.setHTTPBody(base::Data{'a'});
  request.setHTTPBodyStream(streamOf("bb"));
  EXPECT_TRUE(request.httpBody().empty());
  request.setHTTPBody(base::Data{'c'});
  EXPECT_FALSE(request.httpBodyStream());
}

TEST_F(URLConnectionTest, CrossHostRedirectDropsCredentialsAndTheCallersFields) {
  // Same server, two host names: 127.0.0.1 and localhost.
  std::string elsewhere = "http://localhost:" + std::to_string(server_.port()) + "/dest";
  // Redirects to the same path under the other name, so the host differs while the port and the
  // server stay the same.
  server_.get("/away", kit::TestServer::redirect(elsewhere));
  server_.get("/near", kit::TestServer::redirect("/dest"));
  server_.get("/dest", kit::TestServer::text("here"));
  auto request = [&](const std::string& path) {
    URLRequest r(server_.url(path));
    r.setValue("Bearer vote-token", "Authorization");
    r.setValue("Basic cHJveHk6cHc=", "Proxy-Authorization");
    r.setValue("session=s1", "Cookie");
    r.setValue("t0k3n", "X-Vote-Token");
    r.setValue("application/json", "Accept");
    return r;
  };
  // Credentials, the cookie and the caller's own custom field must go; Accept is expected to
  // survive.
  const char* dropped[] = {"Authorization", "Proxy-Authorization", "Cookie", "X-Vote-Token"};

  auto rec = load(request("/away"));
  EXPECT_EQ(rec->body, "here");
  ASSERT_TRUE(rec->redirectRequest);
  EXPECT_EQ(rec->redirectRequest->url(), elsewhere);
  for (const char* field : dropped)
    EXPECT_FALSE(rec->redirectRequest->allHTTPHeaderFields().contains(field)) << field;
  EXPECT_EQ(rec->redirectRequest->valueForHTTPHeaderField("Accept"), "application/json");
  EXPECT_EQ(loadSynchronously(request("/away")).body, "here");
  auto seen = server_.requests();
  ASSERT_EQ(seen.size(), 4u);
  // Requests 0 and 2 are the /away requests of the asynchronous and synchronous loads; 1 and 3 are
  // their hops to /dest.
  for (std::size_t i : {1u, 3u}) {
    EXPECT_EQ(seen[i].path, "/dest");
    for (const char* field : dropped) EXPECT_FALSE(seen[i].hasHeader(field)) << field;
    EXPECT_EQ(seen[i].header("Accept"), "application/json");
  }

  // The same host keeps what the caller set.
  EXPECT_EQ(load(request("/near"))->body, "here");
  // On the same host, both the credential and the custom field reach /dest unchanged.
  EXPECT_EQ(server_.requests().back().header("Authorization"), "Bearer vote-token");
  EXPECT_EQ(server_.requests().back().header("X-Vote-Token"), "t0k3n");
}

TEST_F(URLConnectionTest, ARedirectToAnotherSchemeHostOrPortDropsTheClientIdentity) {
  kit::TestServer other;
  other.get("/dest", kit::TestServer::text("there"));
  server_.get("/dest", kit::TestServer::text("here"));
  const std::string port = std::to_string(server_.port());
  // Only the same scheme, host and port keeps the identity. localhost changes the host, and the
  // other server changes the port.
  struct Case {
    std::string to;
    bool kept;
  } cases[] = {
      {server_.url("/dest"), true},
      {"http://localhost:" + port + "/dest", false},
      {other.url("/dest"), false},
  };
  for (const auto& c : cases) {
    // /go is registered again on each pass, so it always points at the current case's target.
    server_.get("/go", kit::TestServer::redirect(c.to, 307));
    URLRequest r(server_.url("/go"));
    r.setClientIdentity({"client.pem", "client.key", {}, {}});
    auto rec = load(r);
    ASSERT_TRUE(rec->redirectRequest) << c.to;
    EXPECT_EQ(rec->redirectRequest->clientIdentity().empty(), !c.kept) << c.to;
  }
}

TEST_F(URLConnectionTest, SecureLoadsAreNeverRedirectedToPlainHttp) {
  kit::TempDir dir;
  kit::TestCA ca(dir.path());
  setDevice([&](base::DeviceSettings& d) { d.trustAnchors = {ca.caCert.string()}; });
  kit::TestServer tls({.https = true, .ca = &ca});
  // ".invalid" never resolves: nothing leaves the machine even if the rule broke.
  tls.get("/down", kit::TestServer::redirect("http://downgrade.invalid/vote"));
  // The upper-case scheme is refused too, so the scheme comparison ignores case.
  tls.get("/DOWN", kit::TestServer::redirect("HTTP://downgrade.invalid/vote"));
  tls.get("/local", kit::TestServer::redirect(server_.url("/plain")));
  server_.get("/plain", kit::TestServer::text("loopback"));

  for (const char* path : {"/down", "/DOWN"}) {
    auto rec = load(tls.url(path));
    ASSERT_TRUE(rec->error) << path;
    EXPECT_EQ(rec->error->code(), kURLErrorSecureConnectionRequired);
    // The downgrade is refused before the delegate's willSendRequest is called.
    EXPECT_FALSE(rec->redirectRequest) << "the delegate is not asked";
    EXPECT_EQ(loadSynchronously(URLRequest(tls.url(path))).error.code(),
              kURLErrorSecureConnectionRequired);
  }
  // A delegate that rewrites the address to plain http is held to the same rule.
  class Downgrader : public Recorder {
   public:
    // Records the redirect, then points the request at plain http whatever the server asked for.
    std::optional<URLRequest> willSendRequest(URLConnection& c, URLRequest request,
                                              const URLResponse& r) override {
      Recorder::willSendRequest(c, request, r);
      request.setURL("http://downgrade.invalid/vote");
      return request;
    }
  };
  tls.get("/same", kit::TestServer::redirect("/elsewhere"));
  auto rewriting = std::make_shared<Downgrader>();
  auto c = URLConnection::make(URLRequest(tls.url("/same")), rewriting);
  rl::RunLoop::main().runUntil([&] { return rewriting->done; }, 10);
  ASSERT_TRUE(rewriting->error);
  EXPECT_EQ(rewriting->error->code(), kURLErrorSecureConnectionRequired);

  // Loopback is exempt so that tests and the sample back end run.
  EXPECT_EQ(load(tls.url("/local"))->body, "loopback");
  // The loopback exemption applies on the synchronous path as well.
  EXPECT_EQ(loadSynchronously(URLRequest(tls.url("/local"))).body, "loopback");

  // But only for a load that began on this machine: a remote https origin
  // (0.0.0.0 reaches the same server without being a loopback name) may not
  // send the request to a plain service on the device.
  std::string remote = "https://0.0.0.0:" + std::to_string(tls.port());
  auto fromRemote = load(remote + "/local");
  ASSERT_TRUE(fromRemote->error);
  EXPECT_EQ(fromRemote->error->code(), kURLErrorSecureConnectionRequired);
  EXPECT_EQ(loadSynchronously(URLRequest(remote + "/local")).error.code(),
            kURLErrorSecureConnectionRequired);
  // Through a loopback hop it is still the remote origin that asked.
  tls.get("/hop", kit::TestServer::redirect(tls.url("/local")));
  auto viaHop = load(remote + "/hop");
  ASSERT_TRUE(viaHop->error);
  EXPECT_EQ(viaHop->error->code(), kURLErrorSecureConnectionRequired);
  // /plain was reached only by the async and sync loopback loads. The refused loads never got
  // there.
  EXPECT_EQ(server_.countOf("/plain"), 2);  // only the two loopback loads above
}

TEST_F(URLConnectionTest, ARequestWithoutUserAgentNamesTheApplicationAndSystem) {
  kit::TempDir dir;
  auto bundle = dir.path() / "KVT.app";
  std::filesystem::create_directories(bundle);
  // The bundle name and short version come from this Info.plist. With system version 6.1 they form
  // "KVT/2.5 iOS/6.1".
  base::Dictionary info{{"CFBundleName", "KVT"}, {"CFBundleShortVersionString", "2.5"}};
  auto plist = base::PropertyListSerialization::dataWithPropertyList(base::Value(info));
  base::FileManager::writeData((bundle / "Info.plist").string(), *plist, false);
  setDevice([&](base::DeviceSettings& d) {
    d.bundlePath = bundle.string();
    d.systemVersion = "6.1";
  });
  EXPECT_EQ(defaultUserAgent(), "KVT/2.5 iOS/6.1");
  server_.get("/ua", kit::TestServer::text("ok"));

  load(server_.url("/ua"));
  loadSynchronously(URLRequest(server_.url("/ua")));
  URLRequest own(server_.url("/ua"));
  own.setValue("Voter/3", "User-Agent");
  load(own);
  auto seen = server_.requests();
  ASSERT_EQ(seen.size(), 3u);
  // Loads without a User-Agent, on both the async and sync paths, send the default; a caller's own
  // value replaces it.
  EXPECT_EQ(seen[0].header("User-Agent"), "KVT/2.5 iOS/6.1");
  EXPECT_EQ(seen[1].header("User-Agent"), "KVT/2.5 iOS/6.1");
  EXPECT_EQ(seen[2].header("User-Agent"), "Voter/3");
}

TEST_F(URLConnectionTest, HeaderValuesThatWouldBreakTheLineAreRefused) {
  // A CR LF pair, a bare LF, a bare CR and a NUL are each refused. The length of 3 keeps the NUL
  // in the last value.
  for (std::string bad : {std::string("a\r\nX-Injected: yes"), std::string("a\nb"),
                          std::string("a\rb"), std::string("a\0b", 3)}) {
    URLRequest request(server_.url("/vote"));
    request.setValue(bad, "X-Vote");
    // The value is not stored. Instead the request remembers the refused field, and both load
    // paths fail with BadURL, with the message naming the field.
    EXPECT_FALSE(request.allHTTPHeaderFields().contains("X-Vote"));
    ASSERT_TRUE(request.refusedHeaderField());
    auto rec = load(request);
    ASSERT_TRUE(rec->error);
    EXPECT_EQ(rec->error->code(), kURLErrorBadURL);
    EXPECT_NE(rec->error->localizedDescription().find("X-Vote"), std::string::npos);
    EXPECT_EQ(loadSynchronously(request).error.code(), kURLErrorBadURL);
  }
  URLRequest badName(server_.url("/vote"));
  // A name containing CR LF is refused as well. Across all these loads the server never received a
  // request.
  badName.addValue("1", "X-A\r\nX-Injected");
  EXPECT_TRUE(badName.allHTTPHeaderFields().empty());
  EXPECT_TRUE(load(badName)->error);
  EXPECT_TRUE(server_.requests().empty());

  // Set again validly, the field goes out alone on its line.
  kit::RawServer raw;
  URLRequest fixed(raw.url("/vote"));
  fixed.setValue("a\r\nX-Injected: yes", "X-Vote");
  // A valid value set afterwards clears the refused mark.
  fixed.setValue("a", "X-Vote");
  EXPECT_FALSE(fixed.refusedHeaderField());
  load(fixed);
  std::string wire = raw.request();
  // The field goes out on its own line, with no trace of the injected text.
  EXPECT_NE(wire.find("\r\nX-Vote: a\r\n"), std::string::npos) << wire;
  EXPECT_EQ(wire.find("X-Injected"), std::string::npos) << wire;
}

using kit::compressed;

// Builds a whole HTTP/1.1 200 reply: `head` must end each of its lines in CR LF, and
// Content-Length matches the body exactly.
std::string reply(const std::string& head, const std::string& body) {
  return "HTTP/1.1 200 OK\r\n" + head + "Content-Length: " + std::to_string(body.size()) +
         "\r\nConnection: close\r\n\r\n" + body;
}

TEST_F(URLConnectionTest, CodedBodiesAndMalformedHeadsOnTheWire) {
  std::string text;
  for (int i = 0; i < 2000; ++i) text += "vote " + std::to_string(i) + "\n";
  // The bits follow zlib's windowBits convention: 15 plus 16 gives a gzip wrapper, 15 a zlib
  // wrapper and -15 raw deflate.
  std::string gzip = compressed(text, 15 + 16);
  struct Case {
    const char* name;
    std::string response;
    int code;  // 0: loads `text`
  };
  // Cutting 4 bytes from the gzip data drops the length field of its trailer, so decoding must
  // check the trailer and not stop when the deflate data ends. Two Content-Length values that
  // disagree, whether in two fields or as one list, are refused. Each head limit case, whether one
  // 400 KiB line or about 4,000 lines of some 94 bytes each, must be refused.
  const Case cases[] = {
      {"gzip", reply("Content-Encoding: gzip\r\n", gzip), 0},
      {"deflate", reply("Content-Encoding: deflate\r\n", compressed(text, 15)), 0},
      {"raw deflate", reply("Content-Encoding: deflate\r\n", compressed(text, -15)), 0},
      {"gzip cut short", reply("Content-Encoding: gzip\r\n", gzip.substr(0, gzip.size() / 2)),
       kURLErrorCannotDecodeContentData},
      {"gzip without its trailer",
       reply("Content-Encoding: gzip\r\n", gzip.substr(0, gzip.size() - 4)),
       kURLErrorCannotDecodeContentData},
      {"deflate cut short",
       reply("Content-Encoding: deflate\r\n", compressed(text, 15).substr(0, 100)),
       kURLErrorCannotDecodeContentData},
      {"not gzip at all", reply("Content-Encoding: gzip\r\n", "plain text"),
       kURLErrorCannotDecodeContentData},
      {"unknown coding", reply("Content-Encoding: zz\r\n", "zz"), kURLErrorCannotDecodeContentData},
      {"conflicting lengths",
       "HTTP/1.1 200 OK\r\nContent-Length: 5\r\nContent-Length: 10\r\n\r\nhelloworld",
       kURLErrorBadServerResponse},
      {"conflicting lengths in one field",
       "HTTP/1.1 200 OK\r\nContent-Length: 5, 10\r\n\r\nhelloworld", kURLErrorBadServerResponse},
      {"one header line past the limit",
       "HTTP/1.1 200 OK\r\nX-Big: " + std::string(400 * 1024, 'a') +
           "\r\nContent-Length: 0\r\n\r\n",
       kURLErrorBadServerResponse},
      {"a head past the limit in many lines",
       "HTTP/1.1 200 OK\r\n" +
           [] {
             std::string lines;
             for (int i = 0; i < 4000; ++i)
               lines += "X-Line-" + std::to_string(i) + ": " + std::string(80, 'b') + "\r\n";
             return lines;
           }() +
           "Content-Length: 0\r\n\r\n",
       kURLErrorBadServerResponse},
  };
  for (const auto& c : cases) {
    for (bool synchronous : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (synchronous ? " sync" : " async"));
      kit::RawServer raw(c.response);
      // Ignoring the local cache keeps earlier passes from answering. Each case and path gets its
      // own raw server.
      URLRequest request(raw.url("/feed"), CachePolicy::ReloadIgnoringLocalCacheData);
      int code = 0;
      std::string body;
      if (synchronous) {
        auto r = loadSynchronously(request);
        code = static_cast<int>(r.error.code());
        body = r.body;
      } else {
        auto rec = load(request);
        // 0 means the load succeeded.
        code = rec->error ? static_cast<int>(rec->error->code()) : 0;
        body = rec->body;
      }
      EXPECT_EQ(code, c.code);
      if (c.code == 0) {
        // The comparison is wrapped in EXPECT_TRUE so that a failure prints only the size, not two
        // long bodies.
        EXPECT_TRUE(body == text) << body.size() << " bytes";
      }
      // Every request, whether it succeeds or fails, offers gzip and deflate in exactly this form.
      EXPECT_NE(raw.request().find("Accept-Encoding: gzip, deflate\r\n"), std::string::npos);
    }
  }

  // Coded bodies that arrive a byte at a time decode the same.
  for (auto [coding, bits] : {std::pair{"gzip", 15 + 16}, {"deflate", 15}, {"deflate", -15}}) {
    std::string coded = compressed(text, bits);
    std::string path = "/bytes" + std::to_string(bits);
    server_.get(path, [coded, coding](const httplib::Request&, httplib::Response& res) {
      res.set_header("Content-Encoding", coding);
      auto next = std::make_shared<std::size_t>(0);
      // A type the server would not compress again.
      res.set_chunked_content_provider("application/octet-stream",
                                       [coded, next](std::size_t, httplib::DataSink& sink) {
                                         if (*next >= coded.size()) {
                                           sink.done();
                                           return true;
                                         }
                                         return sink.write(coded.data() + (*next)++, 1);
                                       });
    });
    // Thirty seconds, because thousands of one-byte writes are slow.
    auto rec = load(URLRequest(server_.url(path), CachePolicy::ReloadIgnoringLocalCacheData), 30);
    EXPECT_EQ(rec->error ? rec->error->code() : 0, 0) << bits;
    EXPECT_TRUE(rec->body == text) << bits << ": " << rec->body.size() << " bytes";
  }
}

TEST_F(URLConnectionTest, AnAuthorisedReplyIsNotServedToAnotherToken) {
  for (const char* path : {"/mine", "/shared"}) {
    // /mine is cacheable but not marked public; /shared is marked public.
    std::string control = std::string(path) == "/shared" ? "public, max-age=60" : "max-age=60";
    server_.get(path, [control](const httplib::Request& req, httplib::Response& res) {
      res.set_header("Cache-Control", control);
      res.set_header("Set-Cookie", "seen=1; Path=/");
      res.set_content("for " + req.get_header_value("Authorization"), "text/plain");
    });
  }
  auto withToken = [&](const char* path, const char* token) {
    URLRequest r(server_.url(path));
    r.setValue(token, "Authorization");
    return r;
  };
  EXPECT_EQ(load(withToken("/mine", "Bearer A"))->body, "for Bearer A");
  EXPECT_EQ(load(withToken("/mine", "Bearer B"))->body, "for Bearer B");
  EXPECT_EQ(server_.countOf("/mine"), 2);
  // Without public, a reply to a request carrying Authorization is not stored, so token B fetched
  // its own reply.
  EXPECT_FALSE(URLCache::shared().cachedResponseForRequest(URLRequest(server_.url("/mine"))));

  // "public" says the reply is the same for everyone.
  EXPECT_EQ(load(withToken("/shared", "Bearer A"))->body, "for Bearer A");
  // With public, token B is served the reply stored for token A, and the server saw only one
  // request.
  EXPECT_EQ(load(withToken("/shared", "Bearer B"))->body, "for Bearer A");
  EXPECT_EQ(server_.countOf("/shared"), 1);
  auto stored = URLCache::shared().cachedResponseForRequest(URLRequest(server_.url("/shared")));
  ASSERT_TRUE(stored);
  // The stored copy has its Set-Cookie removed.
  EXPECT_FALSE(stored->response.allHeaderFields().contains("Set-Cookie"));
}

TEST_F(URLConnectionTest, BodiesBeyondTheCacheEntryLimitAreNotKept) {
  // A twentieth of 400 KiB is 20,480 bytes. The 65,536-byte body is over that, and the 10,240-byte
  // one is under it.
  URLCache::resetShared(400 * 1024, 0, "");  // entries up to about 20 KB
  std::vector<std::string> chunks(16, std::string(4096, 'z'));
  std::string whole;
  for (const auto& c : chunks) whole += c;
  // /big is sent in chunks with no length announced, so the limit has to apply as the body grows.
  // /declared sends the same bytes with a Content-Length.
  server_.get("/big", kit::TestServer::chunked(chunks));  // no length announced
  server_.get("/declared", kit::TestServer::text(whole));
  server_.get("/small", kit::TestServer::text(std::string(10 * 1024, 's')));
  for (const char* path : {"/big", "/declared", "/small"}) {
    auto rec = load(server_.url(path));
    EXPECT_EQ(rec->events.back(), "finish") << path;
  }
  // Nothing was stored, so the second /big load comes from the server, still whole.
  EXPECT_EQ(load(server_.url("/big"))->body, whole);
  auto cache = [&](const char* path) {
    return URLCache::shared().cachedResponseForRequest(URLRequest(server_.url(path)));
  };
  EXPECT_FALSE(cache("/big"));
  EXPECT_FALSE(cache("/declared"));
  EXPECT_TRUE(cache("/small"));
}

}  // namespace
}  // namespace net

namespace net {
namespace {

// The process's peak resident size so far, in bytes.
std::size_t peakResidentBytes() {
  // On Linux ru_maxrss is counted in kilobytes, hence the factor of 1024.
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<std::size_t>(usage.ru_maxrss) * 1024;
}

TEST_F(URLConnectionTest, RepliesPastTheByteLimitStopThereOnBothPaths) {
  constexpr std::size_t kLimit = 1 << 20;
  auto sent = std::make_shared<std::atomic<std::size_t>>(0);
  server_.get("/endless", kit::TestServer::endless(std::size_t(64) << 20, sent));
  server_.get("/bomb", kit::TestServer::gzipBomb(std::size_t(1) << 30));
  // Two halves add up to exactly kLimit bytes.
  server_.get("/fits", kit::TestServer::chunked({std::string(kLimit / 2, 'a'),
                                                 std::string(kLimit / 2, 'b')}));
  const std::size_t before = peakResidentBytes();
  for (const char* path : {"/endless", "/bomb"}) {
    URLRequest request(server_.url(path));
    request.setMaximumBodyBytes(kLimit);
    auto rec = load(request);
    ASSERT_TRUE(rec->error) << path;
    EXPECT_EQ(rec->error->code(), kURLErrorDataLengthExceedsMaximum) << path;
    EXPECT_NE(rec->error->localizedDescription().find(std::to_string(kLimit)), std::string::npos)
        << rec->error->localizedDescription();
    // The async path may hand over up to the limit before it fails. The sync path returns no body
    // on failure.
    EXPECT_LE(rec->body.size(), kLimit) << path;
    SyncResult sync = loadSynchronously(request);
    EXPECT_EQ(sync.error.code(), kURLErrorDataLengthExceedsMaximum) << path;
    EXPECT_TRUE(sync.body.empty()) << path;
  }
  // The server stopped being read long before its end.
  EXPECT_LT(sent->load(), std::size_t(32) << 20);
  // The endless server was sent less than 32 MiB, and the process's peak resident size grew by
  // less than 256 MiB across these loads.
  EXPECT_LT(peakResidentBytes() - before, std::size_t(256) << 20);
  // A body of exactly the limit is whole.
  URLRequest fits(server_.url("/fits"));
  fits.setMaximumBodyBytes(kLimit);
  auto rec = load(fits);
  EXPECT_EQ(rec->events.back(), "finish");
  // Exactly 1,048,576 bytes finishes normally, so the limit is inclusive.
  EXPECT_EQ(rec->body.size(), kLimit);
}

TEST_F(URLConnectionTest, ARequestWithoutALimitTakesTheDevicesDefault) {
  // The device default of 100 KiB applies because the request sets no limit of its own.
  setDevice([](base::DeviceSettings& d) { d.replyByteLimit = 100 * 1024; });
  server_.get("/endless", kit::TestServer::endless());
  auto rec = load(server_.url("/endless"));
  ASSERT_TRUE(rec->error);
  EXPECT_EQ(rec->error->code(), kURLErrorDataLengthExceedsMaximum);
  EXPECT_LE(rec->body.size(), 100u * 1024);
  // A cached copy longer than the request's limit is no answer either.
  server_.get("/cached", kit::TestServer::text(std::string(50 * 1024, 'c')));
  URLRequest cached(server_.url("/cached"), CachePolicy::ReturnCacheDataElseLoad);
  // The 50 KiB reply fits the 100 KiB default, so it loads and is stored.
  EXPECT_EQ(load(cached)->events.back(), "finish");
  cached.setMaximumBodyBytes(10 * 1024);
  // The stored 50 KiB copy exceeds the new 10 KiB limit, so the load fails with the length error
  // instead of being served from the cache.
  rec = load(cached);
  ASSERT_TRUE(rec->error);
  EXPECT_EQ(rec->error->code(), kURLErrorDataLengthExceedsMaximum);
}

}  // namespace
}  // namespace net
