/*
 * Tests the SDK's test-user session against a loopback server that records every POST and answers
 * it by path. The fixture points the Graph base URL at that server and puts the test app ID "123"
 * and its secret in the environment. The server answers user creation with an id counting up from
 * 901, a token built from that id, and the name read from the form. It answers the query endpoint
 * with empty result sets. Tests open sessions through open(), which starts the open and runs
 * idle() so the requests finish before any assertion.
 */
#include "sdk/friendnet/test_session.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <mutex>
#include <thread>

#include "tests/sdk_friendnet/fn_graph_fixture.h"

namespace {

using fntest::FNGraphTest;

// A loopback Graph server for the test session's POSTs, on plain sockets:
// the SDK's multipart bodies end without the closing delimiter, which the
// kit server's form parser refuses, so bodies are read raw by their length.
class PostServer {
 public:
  // One recorded request: the raw target with any query, the path cut at '?', and the body bytes
  // that follow the header block.
  struct Seen {
    std::string path;
    std::string target;
    std::string body;
  };
  using Answer = std::function<std::pair<int, std::string>(const Seen&)>;

  // Port 0 in addr lets the OS choose a free loopback port, and getsockname reads it back. The
  // accept thread starts last, after listener_ and port_ hold their values.
  PostServer() {
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    ::listen(listener_, 16);
    thread_ = std::thread([this] { serve(); });
  }
  // Shutting the listener down before closing it makes the blocked accept fail, so serve() returns
  // and the join does not hang.
  ~PostServer() {
    ::shutdown(listener_, SHUT_RDWR);
    ::close(listener_);
    thread_.join();
  }
  std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }
  // A second registration for the same path replaces the first. Lookup is by exact path, without
  // the query.
  void on(const std::string& path, Answer answer) {
    std::lock_guard lock(mutex_);
    answers_[path] = std::move(answer);
  }
  void on(const std::string& path, int status, std::string body) {
    on(path, [status, body](const Seen&) { return std::make_pair(status, body); });
  }
  // Returns a copy taken under the lock, because handle() appends on the server thread.
  std::vector<Seen> seen() const {
    std::lock_guard lock(mutex_);
    return seen_;
  }
  int countOf(const std::string& path) const {
    int n = 0;
    for (const auto& s : seen()) n += s.path == path;
    return n;
  }

 private:
  // A single thread serves one connection at a time. Every reply says Connection: close, so each
  // connection carries one request.
  void serve() {
    while (true) {
      int fd = ::accept(listener_, nullptr, nullptr);
      if (fd < 0) return;
      handle(fd);
      ::close(fd);
    }
  }
  // Reads until the blank line that ends the headers, then until the body holds Content-Length
  // bytes. Both spellings of the header name are 16 characters, so at + 16 lands on the number:
  // "Content-Length: 42" gives 42. Without the header, length stays 0. A peer that closes early
  // leaves whatever bytes had arrived as the body.
  void handle(int fd) {
    std::string in;
    char buf[4096];
    std::size_t headEnd = std::string::npos;
    while (headEnd == std::string::npos) {
      ssize_t n = ::recv(fd, buf, sizeof buf, 0);
      if (n <= 0) return;
      in.append(buf, static_cast<std::size_t>(n));
      headEnd = in.find("\r\n\r\n");
    }
    std::string head = in.substr(0, headEnd);
    std::size_t length = 0;
    for (const char* name : {"Content-Length: ", "content-length: "}) {
      auto at = head.find(name);
      if (at != std::string::npos) length = std::stoul(head.substr(at + 16));
    }
    while (in.size() < headEnd + 4 + length) {
      ssize_t n = ::recv(fd, buf, sizeof buf, 0);
      if (n <= 0) break;
      in.append(buf, static_cast<std::size_t>(n));
    }
    Seen seen;
    // For "POST /123/accounts/test-users?x=1 HTTP/1.1", sp1 is 4, the target is
    // "/123/accounts/test-users?x=1" and the path is "/123/accounts/test-users".
    const auto sp1 = head.find(' ');
    seen.target = head.substr(sp1 + 1, head.find(' ', sp1 + 1) - sp1 - 1);
    seen.path = seen.target.substr(0, seen.target.find('?'));
    seen.body = in.substr(headEnd + 4);
    // The answer is copied under the lock and called after the lock is released. A callback may
    // therefore call seen() or on() without deadlocking on the non-recursive mutex.
    Answer answer;
    {
      std::lock_guard lock(mutex_);
      seen_.push_back(seen);
      auto it = answers_.find(seen.path);
      if (it != answers_.end()) answer = it->second;
    }
    // A path with no registered answer gets 404 with an empty JSON object.
    auto [status, body] = answer ? answer(seen) : std::make_pair(404, std::string("{}"));
    std::string out =
        "HTTP/1.1 " + std::to_string(status) +
        " X\r\nContent-Type: text/javascript\r\nContent-Length: " + std::to_string(body.size()) +
        "\r\nConnection: close\r\n\r\n" + body;
    ::send(fd, out.data(), out.size(), MSG_NOSIGNAL);
  }

  int listener_ = -1;
  int port_ = 0;
  std::thread thread_;
  // mutable so that the const seen() can lock it.
  mutable std::mutex mutex_;
  std::map<std::string, Answer> answers_;
  std::vector<Seen> seen_;
};

class TestSessionTest : public FNGraphTest {
 protected:
  void SetUp() override {
    FNGraphTest::SetUp();
    FNTestSession::resetTestUsersForTesting();
    setenv("FN_SDK_TEST_APP_ID", "123", 1);
    setenv("FN_SDK_TEST_APP_SECRET", "s3cret", 1);
    unsetenv("FN_SDK_MACHINE_UNIQUE_USER_KEY");
    FNSettings::setGraphBaseURL(posts_.base());
    // The id is 900 plus the number of creations so far, so the first user is "901" and the second
    // "902". The name is the text after the multipart field named "name", up to the next CRLF.
    posts_.on("/123/accounts/test-users", [this](const PostServer::Seen& seen) {
      ++created_;
      const std::string id = std::to_string(900 + created_);
      // The name the session asked for, from the form body.
      std::string name;
      const std::string field = "name=\"name\"\r\n\r\n";
      auto at = seen.body.find(field);
      if (at != std::string::npos) {
        at += field.size();
        name = seen.body.substr(at, seen.body.find("\r\n", at) - at);
      }
      return std::make_pair(200, "{\"id\":\"" + id + "\",\"access_token\":\"tu-token-" + id +
                                     "\",\"name\":\"" + name + "\"}");
    });
    // Both result sets are empty, so a lookup here never finds an existing user.
    posts_.on("/fql", 200,
              "{\"data\":[{\"name\":\"test_accounts\",\"fql_result_set\":[]},"
              "{\"name\":\"users\",\"fql_result_set\":[]}]}");
  }
  // Clearing the environment and the test users keeps one test's users from reaching the next.
  void TearDown() override {
    unsetenv("FN_SDK_TEST_APP_ID");
    unsetenv("FN_SDK_TEST_APP_SECRET");
    FNTestSession::resetTestUsersForTesting();
    FNGraphTest::TearDown();
  }
  // Opens with no completion handler, then runs idle() so the creation request completes its round
  // trip before the caller checks state.
  std::shared_ptr<FNTestSession> open(std::shared_ptr<FNTestSession> session) {
    session->openWithCompletionHandler(nullptr);
    idle();
    return session;
  }
  PostServer posts_;
  int created_ = 0;
};

// The lambda returns true only for the prefixed InvalidOperationException whose reason starts with
// the missing-ID text; rfind(..., 0) == 0 is a prefix test. The cases are: secret unset, secret
// empty, an ID with non-digits, and finally both values valid.
TEST_F(TestSessionTest, EnvironmentMustNameADigitsOnlyAppAndASecret) {
  auto raises = [] {
    try {
      FNTestSession::sessionWithPrivateUserWithPermissions(std::nullopt);
    } catch (const base::Exception& e) {
      return e.name() == FNSettings::prefixed(":InvalidOperationException") &&
             e.reason().rfind("FNTestSession: Missing App ID or Secret", 0) == 0;
    }
    return false;
  };
  unsetenv("FN_SDK_TEST_APP_SECRET");
  EXPECT_TRUE(raises());
  setenv("FN_SDK_TEST_APP_SECRET", "", 1);
  EXPECT_TRUE(raises());
  setenv("FN_SDK_TEST_APP_SECRET", "s3cret", 1);
  setenv("FN_SDK_TEST_APP_ID", "123/accounts?x=", 1);
  EXPECT_TRUE(raises());
  setenv("FN_SDK_TEST_APP_ID", "123", 1);
  EXPECT_FALSE(raises());
}

TEST_F(TestSessionTest, PrivateUserIsCreatedWithTheDefaultPermissionsAndDeletedOnClose) {
  // Request logging is on so that logged() can show the secret never reaches the log.
  FNSettings::setLoggingBehavior(std::set<std::string>{kFNLoggingBehaviorFNRequests});
  // "/901" is the path of the first created user, which close() posts to.
  posts_.on("/901", 200, "true");
  auto session = open(FNTestSession::sessionWithPrivateUserWithPermissions(std::nullopt));
  ASSERT_EQ(session->state(), FNSessionState::Open);
  EXPECT_EQ(session->accessToken(), "tu-token-901");
  EXPECT_EQ(session->testUserID(), "901");
  EXPECT_EQ(session->loginType(), FNTestSession::kTestUserLoginType);
  auto seen = posts_.seen();
  ASSERT_FALSE(seen.empty());
  const auto& create = seen.back();
  // The application token travels in the body, never in the address or the log.
  EXPECT_EQ(create.target.find("s3cret"), std::string::npos);
  // The app token travels in the body as "ID|secret", and the default permissions appear as
  // "email,publish_actions".
  EXPECT_NE(create.body.find("123|s3cret"), std::string::npos);
  EXPECT_NE(create.body.find("email,publish_actions"), std::string::npos);
  EXPECT_EQ(logged("s3cret"), 0);

  // A reauthorisation succeeds at once with the same token.
  int results = 0;
  // results is checked with no idle() in between, so the callback must run synchronously.
  session->requestNewReadPermissions(
      {"user_likes"}, [&](const std::shared_ptr<FNSession>&, const base::Error* error) {
        ++results;
        EXPECT_EQ(error, nullptr);
      });
  EXPECT_EQ(results, 1);
  EXPECT_EQ(session->accessToken(), "tu-token-901");

  // Close is expected to send exactly one POST to the user's path with "delete" in its body, and
  // to log no deletion failure.
  session->close();
  EXPECT_EQ(posts_.countOf("/901"), 1);
  EXPECT_NE(posts_.seen().back().body.find("delete"), std::string::npos);
  EXPECT_EQ(logged("!delete test user"), 0);
}

// "/77" answers true, "/78" an error status and "/79" a false body. Only the first counts as
// deleted. Each failure logs once with its id, and a missing id returns false.
TEST_F(TestSessionTest, DeletionSucceedsOnlyOnATrueAnswer) {
  posts_.on("/77", 200, "true");
  posts_.on("/78", 400, "{\"error\":{\"message\":\"nope\",\"code\":100}}");
  posts_.on("/79", 200, "false");
  EXPECT_TRUE(FNTestSession::deleteUnitTestUser(std::string("77"), std::string("123|s3cret")));
  EXPECT_FALSE(FNTestSession::deleteUnitTestUser(std::string("78"), std::string("123|s3cret")));
  EXPECT_FALSE(FNTestSession::deleteUnitTestUser(std::string("79"), std::string("123|s3cret")));
  EXPECT_EQ(logged("FNSession !delete test user with id:78"), 1);
  EXPECT_EQ(logged("FNSession !delete test user with id:79"), 1);
  EXPECT_FALSE(FNTestSession::deleteUnitTestUser(std::nullopt, std::string("t")));
}

// The first shared open queries "/fql" once and creates one user. A second open with the same
// permissions creates none and gets the same id and token. A different tag creates a second user.
TEST_F(TestSessionTest, SharedUsersAreReusedPerPermissionsAndTags) {
  auto first =
      open(FNTestSession::sessionWithSharedUserWithPermissions(std::vector<std::string>{"email"}));
  ASSERT_EQ(first->state(), FNSessionState::Open);
  EXPECT_EQ(posts_.countOf("/fql"), 1);
  EXPECT_EQ(created_, 1);
  auto second =
      open(FNTestSession::sessionWithSharedUserWithPermissions(std::vector<std::string>{"email"}));
  EXPECT_EQ(created_, 1);  // found by name
  EXPECT_EQ(second->testUserID(), first->testUserID());
  EXPECT_EQ(second->accessToken(), first->accessToken());
  auto other = open(FNTestSession::sessionWithSharedUserWithPermissions(
      std::vector<std::string>{"email"}, std::string("group-b")));
  EXPECT_EQ(created_, 2);
  EXPECT_NE(other->testUserID(), first->testUserID());
  // Shared users stay when their sessions close.
  first->close();
  // Closing a shared session sends nothing to the user's path.
  EXPECT_EQ(posts_.countOf("/901"), 0);
  // The name carries no digits.
  EXPECT_EQ(FNTestSession::validNameStringFromInteger(907), "Permjah");
}

// Forcing a refresh makes shouldExtendAccessToken answer true once, then false: the flag is used
// up by the first query.
TEST_F(TestSessionTest, ForcedRefreshAnswersOnce) {
  auto session = FNTestSession::sessionWithPrivateUserWithPermissions(std::nullopt);
  session->setForceAccessTokenRefresh(true);
  EXPECT_TRUE(session->shouldExtendAccessToken());
  EXPECT_FALSE(session->shouldExtendAccessToken());
}

}  // namespace
