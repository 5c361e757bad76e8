/*
 * Tests the voting service against a local TLS gateway that demands a client certificate from the
 * test CA. Each test enrols or leaves the device unenrolled, builds a fresh service whose delegate
 * records every outcome as a string, and reads the gateway's request log to see what was sent. The
 * reply text the gateway returns is shared with its handler thread, so it is swapped under a
 * mutex. The tests check the form encoding, how each reply maps to a message and to the stop flag
 * in user defaults, the refusals that happen without any request, the TLS trust rules, redirects
 * and the one-vote-at-a-time rule.
 */
#include <gtest/gtest.h>

#include "liveshow/signup/kvt_signup_support.h"
#include "liveshow/signup/kvt_voting_service.h"
#include "shell/kit/text.h"
#include "tests/liveshow/signup_fixture.h"

namespace signuptest {
namespace {

// Records each delegate callback in arrival order: "success", the failure message as given, or "no
// authentication", so tests can compare outcomes as plain strings.
struct VoteLog : KVTVotingServiceDelegate {
  std::vector<std::string> outcomes;
  void successfullySubmittedVote() override { outcomes.push_back("success"); }
  void failedToSubmitVote(const std::string& message) override { outcomes.push_back(message); }
  void failedNoAuthentication() override { outcomes.push_back("no authentication"); }
};

class VotingServiceTest : public SignupTest {
 protected:
  // Points the service's gateway setting at the TLS test server and sets the first semi-final's
  // date, which the stop-flag name tested below depends on.
  void SetUp() override {
    SignupTest::SetUp();
    gateway_.post("/vote", [this](const httplib::Request&, httplib::Response& res) {
      // The handler runs on the server's thread while setReply runs on the test thread, so both
      // take mutex_.
      std::lock_guard lock(mutex_);
      res.set_content(reply_, "text/plain; charset=utf-8");
    });
    config_->setValue("votingGateway", gateway_.url("/vote"));
    config_->setValue("semiFinal1", base::Value(base::Date::fromTimeIntervalSince1970(1778612400)));
  }
  void setReply(std::string reply) {
    std::lock_guard lock(mutex_);
    reply_ = std::move(reply);
  }
  // Each call makes a new service, so no state is carried over from an earlier service; all of
  // them report to the same log_.
  std::shared_ptr<KVTVotingService> makeVoting() {
    auto service = KVTVotingService::init();
    service->setDelegate(log_);
    return service;
  }
  // Votes and waits for the outcome.
  std::string vote(KVTVotingService& service, const std::string& ddi) {
    // Counting before the call lets repeated votes be told apart: the wait ends only when a new
    // outcome is appended. If it times out, the EXPECT fails and the older last outcome, or "" on
    // an empty log, is returned.
    size_t before = log_->outcomes.size();
    service.submitVoteForDDI(ddi);
    EXPECT_TRUE(waitFor([&] { return log_->outcomes.size() > before; }));
    return log_->outcomes.empty() ? "" : log_->outcomes.back();
  }

  // Demands a client certificate issued by the test CA.
  kit::TestServer gateway_{kit::TestServer::Options{true, &ca_, true, false}};
  std::mutex mutex_;
  // The default is the exact reply that counts as success.
  std::string reply_ = "Vote 07 - valid vote";
  std::shared_ptr<VoteLog> log_ = std::make_shared<VoteLog>();
};

TEST_F(VotingServiceTest, AVoteIsPostedWithTheClientCertificate) {
  enrol();
  auto service = makeVoting();
  EXPECT_EQ(vote(*service, "07"), "success");
  auto seen = gateway_.requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].method, "POST");
  EXPECT_EQ(seen[0].body, "ddi=07");
  EXPECT_EQ(seen[0].header("Content-Type"), "application/x-www-form-urlencoded");
  // "ddi=07" is six bytes long, so the length header must match the body exactly.
  EXPECT_EQ(seen[0].header("Content-Length"), "6");
  // The poster must be idle again once the outcome has been reported.
  EXPECT_FALSE(service->votingPoster()->loading());

  // The code is a form value: nothing in it reaches the form as syntax.
  EXPECT_EQ(vote(*service, "1&x=2"), "success");
  // '&' becomes %26 and '=' becomes %3D, so the code cannot add a second form field.
  EXPECT_EQ(gateway_.requests().back().body, "ddi=1%26x%3D2");
}

TEST_F(VotingServiceTest, RepliesDecideTheOutcomeAndTheStopFlag) {
  enrol();
  const std::string flag = "noMoreVoting-sf1-2026-05-12";
  EXPECT_EQ(KVTVotingService::preventPostingFlagName(), flag);
  struct Case {
    const char* reply;
    const char* message;
    bool stops;
  };
  // Only the exact text "Vote 07 - valid vote" counts as success; a trailing newline, an empty
  // reply or bytes that are not valid text all give the general error. Only the postvoting and
  // limit-exceed replies set the stop flag.
  const std::vector<Case> cases = {
      {"Vote 07 - prevoting", "voting_pre_post_invalid_error_text", false},
      {"Vote 07 - invalid vote", "voting_pre_post_invalid_error_text", false},
      {"Vote 07 - valid vote\n", "voting_general_error_text", false},
      {"", "voting_general_error_text", false},
      {"\xff\xfe - valid vote", "voting_general_error_text", false},
      {"Vote 07 - postvoting", "voting_pre_post_invalid_error_text", true},
      {"Vote 07 - limit exceed", "voting_exceeded_error_text", true},
  };
  for (const auto& c : cases) {
    // Clears the flag before each case, so a stopping case cannot turn the following case into a
    // refusal.
    base::UserDefaults::standardUserDefaults()->setBool(flag, false);
    setReply(c.reply);
    auto service = makeVoting();
    EXPECT_EQ(vote(*service, "07"), screen_kit::localizedText(c.message)) << c.reply;
    EXPECT_EQ(base::UserDefaults::standardUserDefaults()->boolForKey(flag), c.stops) << c.reply;
  }

  // Stopped: the next vote is refused without a request.
  size_t sent = gateway_.requests().size();
  // The last case left the flag set, so this fresh service refuses and the request count stays the
  // same.
  auto service = makeVoting();
  EXPECT_EQ(vote(*service, "07"), screen_kit::localizedText("voting_general_error_text"));
  EXPECT_EQ(gateway_.requests().size(), sent);

  // Next year's first semi-final is another show.
  config_->setValue("semiFinal1", base::Value(base::Date::fromTimeIntervalSince1970(1810148400)));
  // Changing the semi-final date changes the flag name, so the set flag no longer applies and the
  // same service posts again.
  setReply("Vote 07 - valid vote");
  EXPECT_EQ(vote(*service, "07"), "success");
}

TEST_F(VotingServiceTest, RefusalsWithoutARequest) {
  auto service = makeVoting();
  // Before enrol() the delegate's failedNoAuthentication is called rather than a message.
  EXPECT_EQ(vote(*service, "07"), "no authentication") << "nothing installed";
  enrol();
  base::FileManager::removeItemAtPath(support(KVTSignupService::kRootCertFile));
  EXPECT_EQ(vote(*service, "07"), "no authentication") << "a certificate file is missing";
  enrol();
  EXPECT_EQ(vote(*service, ""), screen_kit::localizedText("voting_general_error_text"));

  // A gateway without TLS never receives the code or the identity.
  kit::TestServer plain;
  plain.post("/vote", kit::TestServer::text("Vote 07 - valid vote"));
  config_->setValue("votingGateway", plain.url("/vote"));
  // The plain-HTTP gateway is refused before anything is sent, so it counts no requests.
  EXPECT_EQ(vote(*service, "07"), screen_kit::localizedText("voting_general_error_text"));
  EXPECT_EQ(plain.countOf("/vote"), 0);
  EXPECT_EQ(gateway_.countOf("/vote"), 0);
}

TEST_F(VotingServiceTest, AGatewayWithAnUntrustedCertificateIsRefused) {
  enrol();
  // The gateway's certificate comes from a CA the device does not trust.
  std::filesystem::create_directories(dir_.path() / "other");
  kit::TestCA other(dir_.path() / "other");
  // This server's certificate is issued by the other CA instead of ca_.
  kit::TestServer untrusted(kit::TestServer::Options{true, &other, false, false});
  untrusted.post("/vote", kit::TestServer::text("Vote 07 - valid vote"));
  config_->setValue("votingGateway", untrusted.url("/vote"));
  auto service = makeVoting();
  EXPECT_EQ(vote(*service, "07"), screen_kit::localizedText("voting_general_error_text"));
  EXPECT_EQ(untrusted.countOf("/vote"), 0);

  // Nor does the CA the platform's page handed in become trusted: a
  // gateway certified by it alone is refused as well.
  auto anchors = base::device()->trustAnchors;
  // Empties the device's trust anchors. The test expects the service to trust only these, so
  // gateway_, certified by ca_, is refused as well.
  base::DeviceSettings d = *base::device();
  d.trustAnchors.clear();
  base::setDevice(d);
  config_->setValue("votingGateway", gateway_.url("/vote"));
  EXPECT_EQ(vote(*service, "07"), screen_kit::localizedText("voting_general_error_text"));
  EXPECT_EQ(gateway_.countOf("/vote"), 0);
}

TEST_F(VotingServiceTest, ARedirectFromTheGatewayIsNotFollowed) {
  enrol();
  // A second gateway of the same authority that would count the vote.
  kit::TestServer elsewhere(kit::TestServer::Options{true, &ca_, true, false});
  elsewhere.post("/vote", kit::TestServer::text("Vote 07 - valid vote"));
  // Replaces the gateway's handler with a 307 that points at the second server; a client that
  // followed it would resend the POST there.
  gateway_.post("/vote", kit::TestServer::redirect(elsewhere.url("/vote"), 307));
  auto service = makeVoting();
  EXPECT_EQ(vote(*service, "07"), screen_kit::localizedText("voting_general_error_text"));
  // One request reached the gateway and none reached the redirect target. The redirect is treated
  // as a failure, and the poster still returns to idle.
  EXPECT_EQ(gateway_.countOf("/vote"), 1);
  EXPECT_EQ(elsewhere.countOf("/vote"), 0);
  EXPECT_FALSE(service->votingPoster()->loading());
}

TEST_F(VotingServiceTest, OneVoteAtATime) {
  enrol();
  auto service = makeVoting();
  service->submitVoteForDDI("07");
  // The first submit starts the post straight away, so the poster is busy when the second submit
  // arrives.
  EXPECT_TRUE(service->votingPoster()->loading());
  service->submitVoteForDDI("08");
  ASSERT_TRUE(waitFor([&] { return !log_->outcomes.empty(); }));
  // Lets any late callback run, so a second outcome would show up in the log before it is checked.
  drain();
  EXPECT_EQ(log_->outcomes, (std::vector<std::string>{"success"}));
  EXPECT_EQ(gateway_.countOf("/vote"), 1);
}

}  // namespace
}  // namespace signuptest
