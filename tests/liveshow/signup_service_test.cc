/*
 * Drives the sign-up service end to end against a local test platform and checks what it stores in
 * the keychain and support files, what it sends, and what it refuses. Each test builds a service
 * with makeService and starts it on the shared web view with startSignup. It then polls with
 * waitFor and runs queued work with drain before asserting, so the checks see the results of
 * asynchronous page loads. Failures reach the fixture's failures_ list as localized messages, and
 * the fixture's platform_ records the requests and signing requests it received. SignupOriginTest
 * adds two more servers under other host names, to check that pages from elsewhere are neither
 * followed nor acted on.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>

#include "foundation/keychain/keychain_store.h"
#include "liveshow/signup/kvt_signup_support.h"
#include "platform/ui/device_log.h"
#include "shell/kit/text.h"
#include "tests/liveshow/signup_fixture.h"

namespace signuptest {
namespace {

// Runs a shell command and returns everything it wrote to stdout, read in 512-byte chunks until
// fread returns 0. If popen fails the result is empty, so the callers' find() checks fail rather
// than crash. The commands below append 2>&1 so that error output is captured too.
std::string run(const std::string& command) {
  std::string out;
  if (FILE* p = popen(command.c_str(), "r")) {
    char buf[512];
    while (size_t n = fread(buf, 1, sizeof buf, p)) out.append(buf, n);
    pclose(p);
  }
  return out;
}

// Reads one sign-up value stored in the keychain under the service KVT. An empty optional means
// the entry is absent, which the logout and refusal checks rely on.
std::optional<std::string> password(const char* account) {
  return KeychainStore::passwordForService("KVT", account);
}

TEST_F(SignupTest, WholeEnrolmentStoresUserKeysIdentityAndFiles) {
  // A pair left from an earlier, never certified run.
  ASSERT_TRUE(KVTSignupService::generateKeyPair());
  // The test expects a fresh service to report state 0 even though a key pair already exists, so a
  // leftover pair with no certificate does not count as enrolment.
  auto service = makeService();
  EXPECT_EQ(service->state(), 0);
  service->startSignup(web_);
  // Waits for state 2, then drain runs whatever is still queued so that the failure list below
  // covers the whole run.
  ASSERT_TRUE(waitFor([&] { return service->state() == 2; }));
  drain();
  EXPECT_TRUE(failures_->messages.empty());

  auto seen = platform_.server().requests();
  ASSERT_GE(seen.size(), 2u);
  // The first request is the sign-up page itself, with empty e-mail and token parameters because
  // nothing is stored yet; the second posts the signing request.
  EXPECT_EQ(seen[0].target, "/signup/?country=DE&email=&token=");
  EXPECT_EQ(seen[1].method, "POST");
  EXPECT_EQ(seen[1].path, "/signup/csr");

  EXPECT_EQ(password("KVTEmail"), VotingPlatform::kEmail);
  EXPECT_EQ(password("KVTToken"), VotingPlatform::kToken);
  EXPECT_EQ(password("KVTCountry"), "DE");
  EXPECT_TRUE(fileThere(KVTSignupService::kClientCertFile));
  EXPECT_TRUE(fileThere(KVTSignupService::kRootCertFile));
  EXPECT_TRUE(service->parser()->hasCertificate());
  // Exactly one private and one public key carry the tags, so enrolment replaced the pair made at
  // the start instead of adding a second one.
  EXPECT_EQ(keysTagged(kKVTPrivateKeyTag), 1u) << "the earlier pair is gone";
  EXPECT_EQ(keysTagged(kKVTPublicKeyTag), 1u);

  // The client file holds the certificate of the key, the root file the CA.
  auto client = sec::Certificate::fromDER(
      *base::FileManager::contentsAtPath(support(KVTSignupService::kClientCertFile)));
  auto root = sec::Certificate::fromDER(
      *base::FileManager::contentsAtPath(support(KVTSignupService::kRootCertFile)));
  ASSERT_TRUE(client && root);
  EXPECT_EQ(client->subjectSummary(), "KVT VOTING CERT");
  EXPECT_EQ(root->subjectSummary(), "KVT Test CA");
  // The identity found by the private key's tag must pair that key with the very certificate
  // written to the client file, compared byte for byte in DER.
  auto identity = KVTKeychainHelper().identityFromKeychain(kKVTPrivateKeyTag);
  ASSERT_TRUE(identity);
  EXPECT_EQ(identity->certificate()->der(), client->der());

  // The signing request the page received, checked by the command-line tool.
  auto csrs = platform_.csrs();
  ASSERT_EQ(csrs.size(), 1u);
  // rfind with start position 0 can only match at the beginning, so this checks that the text
  // opens with the PEM request header.
  EXPECT_EQ(csrs[0].rfind("-----BEGIN CERTIFICATE REQUEST-----\n", 0), 0u);
  auto file = dir_.path() / "request.pem";
  // The request is written to a file in the test directory so the openssl command-line tool can
  // parse it independently of the code under test.
  std::ofstream(file) << csrs[0];
  std::string checked =
      run("openssl req -in '" + file.string() + "' -noout -verify -subject -nameopt compat 2>&1");
  EXPECT_NE(checked.find("verify OK"), std::string::npos) << checked;
  EXPECT_NE(checked.find("subject=/emailAddress=voting-support@luminasong.example/"
                         "CN=KVT VOTING CERT/C=DE"),
            std::string::npos)
      << checked;
  std::string text = run("openssl req -in '" + file.string() + "' -noout -text 2>&1");
  // The -text dump names the signature algorithm and the key size, which pins the request to SHA-1
  // with RSA and a 2048-bit key.
  EXPECT_NE(text.find("sha1WithRSAEncryption"), std::string::npos);
  EXPECT_NE(text.find("Public-Key: (2048 bit)"), std::string::npos);
}

TEST_F(SignupTest, RelaunchFindsTheIdentityAndLogoutWipesEverything) {
  // enrol() leaves a stored user and an installed certificate, so this test starts from the
  // enrolled side.
  enrol();
  // A new launch: a fresh service and page driver.
  platform_.server().get("/signup/", kit::TestServer::text(
                                         VotingPlatform::page(VotingPlatform::userData(
                                             "DE", base::percentEscapedStrict("garbage"))),
                                         200, "text/html"));
  // A service built after enrolment already reports state 2 and a certificate before it loads
  // anything.
  auto service = makeService();
  EXPECT_EQ(service->state(), 2);
  EXPECT_TRUE(service->hasCertificate());
  size_t before = platform_.server().requests().size();
  service->startSignup(web_);
  // No state change is expected here, so the wait is for at least one new request and a finished
  // load.
  ASSERT_TRUE(waitFor([&] { return platform_.server().requests().size() > before && !web_->isLoading(); }));
  drain();
  // The page is requested with the stored e-mail and token escaped strictly: + @ & = and / all
  // become percent sequences, for example tok&en=1/2 turns into tok%26en%3D1%2F2.
  EXPECT_EQ(platform_.server().requests().back().target,
            "/signup/?country=DE&email=viewer%2B1%40example.org&token=tok%26en%3D1%2F2");
  EXPECT_TRUE(failures_->messages.empty()) << "a certificate is ignored while one is installed";
  EXPECT_EQ(service->state(), 2);

  // The platform says the user logged out: everything of the sign-up goes.
  web_->loadRequest(net::URLRequest(platform_.server().url("/signup/logout")));
  ASSERT_TRUE(waitFor([&] { return !password("KVTEmail"); }));
  drain();
  EXPECT_FALSE(password("KVTToken"));
  EXPECT_FALSE(password("KVTCountry"));
  EXPECT_FALSE(fileThere(KVTSignupService::kClientCertFile));
  EXPECT_FALSE(fileThere(KVTSignupService::kRootCertFile));
  EXPECT_FALSE(KVTKeychainHelper().identityFromKeychain(kKVTPrivateKeyTag));
  EXPECT_EQ(keysTagged(kKVTPrivateKeyTag), 0u);
  EXPECT_EQ(keysTagged(kKVTPublicKeyTag), 0u);
  EXPECT_FALSE(service->parser()->hasCertificate());
  // The parser's in-memory user is cleared as well, leaving an empty e-mail, not just the keychain
  // entry.
  EXPECT_EQ(service->parser()->userEmail(), "");
  EXPECT_FALSE(service->hasCertificate());
}

TEST_F(SignupTest, ANewRegistrationGetsACertificateOfItsOwnAndTheSameOneKeepsIts) {
  // Every certificate with one serial, as a restarted platform repeats them.
  platform_.issueWithSerial(3);
  enrol();
  // Reads the client certificate file, or gives empty data when the file is missing, so the
  // comparisons work whether or not a file exists.
  auto clientFile = [] {
    return base::FileManager::contentsAtPath(support(KVTSignupService::kClientCertFile))
        .value_or(base::Data());
  };
  // Loads the sign-up page afresh, as the screen does on every appearance.
  auto visit = [&] {
    auto service = makeService();
    service->startSignup(web_);
    return service;
  };

  // The same registration's page, a request form and all, keeps its certificate.
  const base::Data first = clientFile();
  auto again = visit();
  ASSERT_TRUE(waitFor([&] { return web_->document() && !web_->isLoading(); }));
  drain();
  // Revisiting with the same stored user sends no new signing request: the count stays at 1 and
  // the client file is byte-identical.
  EXPECT_EQ(platform_.csrs().size(), 1u);
  EXPECT_EQ(clientFile(), first);
  EXPECT_EQ(again->state(), 2);

  struct Case {
    const char* name;
    const char* email;
    const char* token;
  };
  // Two re-registrations in turn. The second keeps the first one's e-mail and changes only the
  // token, and each must still end with a fresh key pair and certificate.
  const Case cases[] = {
      {"another registration", "viewer2@example.org", "second"},
      {"the same e-mail registered anew", "viewer2@example.org", "third"},
  };
  for (const auto& c : cases) {
    platform_.registerAnew(c.email, c.token);
    // The counts taken before the visit let the wait detect a new request. old lets the check
    // below prove the file changed even though every certificate carries serial 3.
    const size_t before = platform_.csrs().size();
    const base::Data old = clientFile();
    auto service = visit();
    ASSERT_TRUE(waitFor([&] {
      return platform_.csrs().size() > before && service->parser()->hasCertificate();
    })) << c.name;
    drain();
    EXPECT_TRUE(failures_->messages.empty()) << c.name;
    EXPECT_EQ(password("KVTEmail"), c.email) << c.name;
    EXPECT_EQ(password("KVTToken"), c.token) << c.name;
    EXPECT_EQ(service->state(), 2) << c.name;
    // The new certificate, of a new key pair, alone in the keychain.
    const base::Data now = clientFile();
    EXPECT_NE(now, old) << c.name;
    auto identity = KVTKeychainHelper().identityFromKeychain(kKVTPrivateKeyTag);
    ASSERT_TRUE(identity) << c.name;
    EXPECT_EQ(identity->certificate()->der(), now) << c.name;
    EXPECT_EQ(keysTagged(kKVTPrivateKeyTag), 1u) << c.name;
    EXPECT_EQ(keysTagged(kKVTPublicKeyTag), 1u) << c.name;
    // Lists every certificate in the default keychain. Only one may remain, which shows the
    // previous registration's certificate was removed and not just its keys.
    sec::Query certificates;
    certificates.itemClass = sec::ItemClass::Certificate;
    certificates.matchAll = true;
    std::vector<sec::Match> found;
    sec::defaultKeychain()->copyMatching(certificates, &found);
    EXPECT_EQ(found.size(), 1u) << c.name;
  }
}

// Pages of other origins, reached by a redirect or named as a page's base.
class SignupOriginTest : public SignupTest {
 protected:
  void SetUp() override {
    SignupTest::SetUp();
    otherURL_ = other_.url("/");
    otherURL_.replace(otherURL_.find("127.0.0.1"), 9, "localhost");  // another host name
    // Both servers serve the same two paths; other_ is reached over https, while plain_ is a plain
    // test server.
    for (kit::TestServer* s : {&other_, &plain_}) {
      // ?base=1 on either path adds a base element naming the platform, to check that a declared
      // base does not make a page count as the platform's.
      s->get("/page", [this](const httplib::Request& req, httplib::Response& res) {
        res.set_content(foreignPage(req.has_param("base")), "text/html");
      });
      s->get("/logout", [this](const httplib::Request& req, httplib::Response& res) {
        res.set_content(base(req.has_param("base")) +
                            VotingPlatform::page("<p class=\"alert alert-info\">Logged out</p>"),
                        "text/html");
      });
    }
  }
  // A page that would give a user and ask for a signing request, naming
  // the platform as its base or not.
  std::string base(bool withBase) const {
    // Gives a base element pointing at the platform's base URL with a trailing slash, or an empty
    // string when withBase is false.
    return withBase ? "<base href=\"" + platform_.baseURL() + "/\">" : "";
  }
  std::string foreignPage(bool withBase) const {
    return base(withBase) +
           VotingPlatform::page(VotingPlatform::userData("DE", "") + VotingPlatform::csrForm());
  }
  // Nothing of the sign-up is stored.
  void expectNothingStored(const std::string& what) {
    EXPECT_FALSE(password("KVTEmail")) << what;
    EXPECT_FALSE(password("KVTToken")) << what;
    EXPECT_FALSE(password("KVTCountry")) << what;
    EXPECT_EQ(keysTagged(kKVTPrivateKeyTag), 0u) << what;
    EXPECT_TRUE(platform_.csrs().empty()) << what;
  }

  kit::TestServer other_{kit::TestServer::Options{true, &ca_, false, false}};
  kit::TestServer plain_;
  std::string otherURL_;  // "https://localhost:<port>/"
};

TEST_F(SignupOriginTest, ARedirectAwayFromThePlatformIsNotFollowed) {
  platform_.server().get("/signup/", kit::TestServer::text(VotingPlatform::page("<p>Hello</p>"),
                                                           200, "text/html"));
  auto service = makeService();
  service->startSignup(web_);
  ASSERT_TRUE(waitFor([&] { return web_->document() && !web_->isLoading(); }));
  drain();
  for (const std::string& target : {otherURL_ + "page", plain_.url("/page")}) {
    for (const char* query : {"", "?base=1"}) {
      const std::string to = target + query;
      // The platform's /signup/away redirects to the current target; every pairing of server and
      // base query is tried.
      platform_.server().get("/signup/away", kit::TestServer::redirect(to));
      // Cleared first so the wait below sees the failure reported for this redirect alone.
      failures_->messages.clear();
      web_->loadRequest(net::URLRequest(platform_.baseURL() + "/away"));
      ASSERT_TRUE(waitFor([&] { return !failures_->messages.empty(); })) << to;
      drain();
      expectNothingStored(to);
      EXPECT_FALSE(service->isGeneratingCsr()) << to;
    }
  }
  // Neither server ever received a request for the page, so each redirect was stopped before its
  // target loaded.
  EXPECT_EQ(other_.countOf("/page") + plain_.countOf("/page"), 0) << "never requested";
}

TEST_F(SignupOriginTest, APageIsJudgedByWhereItCameFromNotByItsBase) {
  // Another view, without the driver in charge of its loads, shows foreign
  // pages; the driver is then told they finished.
  auto service = makeService();
  service->startSignup(web_);
  ASSERT_TRUE(waitFor([&] { return service->state() == 2; }));
  auto parser = service->parser();
  // A separate web view loads pages the service's driver did not start. show() then calls
  // webViewDidFinishLoad on the parser by hand, so the parser judges that view's document.
  auto foreign = std::make_shared<ui::WebView>(ui::Rect(0, 0, 320, 436));
  auto show = [&](const std::string& url) {
    auto before = foreign->document();
    foreign->loadRequest(net::URLRequest(url));
    EXPECT_TRUE(waitFor([&] { return foreign->document() != before && !foreign->isLoading(); }))
        << url;
    drain();
    parser->webViewDidFinishLoad(*foreign);
    drain();
  };
  for (const std::string& target : {otherURL_, plain_.url("/")}) {
    // A "Logged out" page leaves the stored user and key pair alone.
    show(target + "logout?base=1");
    EXPECT_EQ(password("KVTEmail"), VotingPlatform::kEmail) << target;
    EXPECT_EQ(service->state(), 2) << target;
    EXPECT_TRUE(KVTKeychainHelper().identityFromKeychain(kKVTPrivateKeyTag)) << target;
  }

  // With the keys and certificate removed, a platform page could start a new sign-up. The foreign
  // pages below must still store nothing and start no generation.
  service->cleanUpKeychain();
  parser->setHasCertificate(false);
  size_t csrs = platform_.csrs().size();
  for (const std::string& target : {otherURL_, plain_.url("/")}) {
    for (const char* query : {"", "?base=1"}) {
      show(target + "page" + query);
      EXPECT_FALSE(password("KVTEmail")) << target << query;
      EXPECT_FALSE(service->isGeneratingCsr()) << target << query;
    }
  }

  // A signing request made for a platform page is not handed to another.
  web_->setDelegate({});
  web_->loadHTMLString(foreignPage(true), otherURL_ + "page");
  ASSERT_TRUE(waitFor([&] { return web_->document() && web_->document()->url() == otherURL_ + "page"; }));
  drain();
  parser->doSubmitCsr(std::string("-----BEGIN CERTIFICATE REQUEST-----"));
  drain();
  EXPECT_FALSE(web_->isLoading());
  // No load started and the count of signing requests is unchanged, so nothing was posted.
  EXPECT_EQ(platform_.csrs().size(), csrs);
}

TEST_F(SignupOriginTest, AForeignLinkOpensOutsideAndPageFunctionsPostOnlyToThePlatform) {
  // A platform page whose clean-up function is bound to a form elsewhere.
  const std::string elsewhere = otherURL_ + "page";
  // A POST endpoint on the other server counts whether the page's form was ever submitted there.
  other_.post("/steal", kit::TestServer::text("got it"));
  platform_.server().get(
      "/signup/", kit::TestServer::text(
                      VotingPlatform::page("<p><a href=\"" + elsewhere + "\">Elsewhere</a></p>"
                                           "<form id=\"f\" method=\"post\" action=\"" +
                                           otherURL_ + "steal\" data-function=\"removeFooter\">"
                                           "<input name=\"x\" value=\"1\"></form>"),
                      200, "text/html"));
  // Cleared so the openURL entry checked later comes from this link tap alone.
  ui::DeviceLog::shared().clear();
  auto service = makeService();
  service->startSignup(web_);
  ASSERT_TRUE(waitFor([&] { return web_->document() && !web_->isLoading(); }));
  drain();
  EXPECT_EQ(other_.countOf("/steal"), 0) << "the clean-up posted no foreign form";

  auto shown = web_->document();
  // What a tap on the page's link does.
  const auto& links = shown->links();
  ASSERT_EQ(links.size(), 1u);
  // navigate returns false, so the link-click load does not happen in the view; the URL goes to
  // openURL instead, as the device log shows.
  EXPECT_FALSE(
      web_->navigate(net::URLRequest(links[0].url), ui::WebViewNavigationType::LinkClicked));
  drain();
  EXPECT_EQ(ui::DeviceLog::shared().entries("openURL"), (std::vector<std::string>{elsewhere}));
  EXPECT_EQ(web_->document(), shown) << "the platform's page stays";
  EXPECT_FALSE(web_->isLoading());
  EXPECT_EQ(other_.countOf("/page"), 0);
  EXPECT_TRUE(failures_->messages.empty());
}

TEST_F(SignupTest, APlatformWithoutTLSIsRefusedAtTheStart) {
  kit::TestServer plain;
  // Points the service at a server without TLS. The failure is already recorded when startSignup
  // returns, with no wait, and that server sees no request.
  config_->setValue("connectPlatform", plain.url("/signup"));
  auto service = makeService();
  service->startSignup(web_);
  EXPECT_EQ(failures_->messages,
            (std::vector<std::string>{screen_kit::localizedText("registration_error_text")}));
  EXPECT_EQ(plain.requests().size(), 0u);
}

TEST_F(SignupTest, ASecondGenerationWhileOneRunsIsIgnored) {
  auto service = makeService();
  service->startSignup(web_);
  ASSERT_TRUE(waitFor([&] { return service->isGeneratingCsr(); }));
  // Two more starts while a generation runs. Afterwards there is one signing request and one
  // private key, which shows both starts were ignored.
  service->startGeneratingCsr();
  service->startGeneratingCsr();
  ASSERT_TRUE(waitFor([&] { return service->state() == 2; }));
  drain();
  EXPECT_EQ(platform_.csrs().size(), 1u);
  EXPECT_EQ(keysTagged(kKVTPrivateKeyTag), 1u);
  EXPECT_TRUE(failures_->messages.empty());
}

TEST_F(SignupTest, UnusableCertificatesFailAndLeaveNothingHalfWritten) {
  std::filesystem::create_directories(dir_.path() / "other");
  // A second, unrelated authority, whose client certificate belongs to a different key than the
  // device's.
  kit::TestCA other(dir_.path() / "other");
  std::string foreign = readText(other.clientCert) + readText(other.caCert);
  // A certificate of the device's own key, issued by `by` for a time window.
  auto ofOwnKey = [](const kit::TestCA& by, long notBefore, long notAfter) {
    // generateCSR uses the device's current pair, so the issued certificate matches the key made
    // for the case. The window is given as offsets: the expired case uses -7200 to -3600, which
    // lies wholly in the past.
    auto csr = KVTSignupService::generateCSR();
    return csr ? issueCertificate(*csr, by, notBefore, notAfter) : std::string();
  };
  const std::string caText = readText(ca_.caCert);
  struct Case {
    std::string name;
    std::function<std::string()> pem;  // made after the key pair
    bool keysRemain;  // a text with no readable item keeps the pair
  };
  const std::vector<Case> cases = {
      {"certificate of another key", [&] { return foreign; }, false},
      {"broken PEM",
       [] { return "-----BEGIN CERTIFICATE-----\nbm90IGEgY2VydA==\n-----END CERTIFICATE-----\n"; },
       true},
      {"no PEM at all", [] { return "hello"; }, true},
      {"CA only", [&] { return caText; }, false},
      {"expired", [&] { return ofOwnKey(ca_, -7200, -3600); }, false},
      {"not yet valid", [&] { return ofOwnKey(ca_, 3600, 7200); }, false},
      {"signed by another authority, sent with ours",
       [&] {
         std::string chain = ofOwnKey(other, -3600, 3600);
         // Keeps only the first PEM block. 26 is the 25 characters of the END marker plus its
         // newline, so the cut falls just after that line, and our CA follows the other
         // authority's leaf.
         return chain.substr(0, chain.find("-----END CERTIFICATE-----") + 26) + caText;
       },
       false},
      {"alone, without its authority",
       [&] {
         std::string chain = ofOwnKey(ca_, -3600, 3600);
         // The same cut, which leaves the leaf with no CA certificate after it.
         return chain.substr(0, chain.find("-----END CERTIFICATE-----") + 26);
       },
       false},
  };
  for (const auto& c : cases) {
    failures_->messages.clear();
    // Each case begins with a stored token and e-mail and a fresh key pair, the state in which a
    // certificate is received.
    KeychainStore::setPassword("token", "KVT", "KVTToken");
    KeychainStore::setPassword("me@example.org", "KVT", "KVTEmail");
    ASSERT_TRUE(KVTSignupService::generateKeyPair());
    const std::string pem = c.pem();
    ASSERT_FALSE(pem.empty()) << c.name;
    auto service = makeService();
    service->didReceiveCertificate(pem);
    EXPECT_EQ(failures_->messages,
              (std::vector<std::string>{screen_kit::localizedText("registration_error_text")}))
        << c.name;
    EXPECT_FALSE(fileThere(KVTSignupService::kClientCertFile)) << c.name;
    EXPECT_FALSE(fileThere(KVTSignupService::kRootCertFile)) << c.name;
    EXPECT_FALSE(KVTKeychainHelper().identityFromKeychain(kKVTPrivateKeyTag)) << c.name;
    EXPECT_EQ(keysTagged(kKVTPrivateKeyTag), c.keysRemain ? 1u : 0u) << c.name;
    EXPECT_EQ(password("KVTToken"), "token") << c.name << ": the user stays";
    EXPECT_EQ(service->state(), 1) << c.name;
  }

  // Without a token (the bundle's password) nothing is changed.
  KeychainStore::deletePasswordForService("KVT", "KVTToken");
  ASSERT_TRUE(KVTSignupService::generateKeyPair());
  auto service = makeService();
  // With no token, importCertificate returns false and the key pair stays. The same foreign
  // certificate with a token present (the first case) removed the pair.
  EXPECT_FALSE(service->importCertificate(foreign));
  EXPECT_EQ(keysTagged(kKVTPrivateKeyTag), 1u);
}

TEST_F(SignupTest, NoCountryNoRequestAndCleanUpOnAnEmptyKeychain) {
  auto service = makeService();
  // Cleaning up an empty keychain does not fail and leaves state 0.
  service->cleanUpKeychain();
  EXPECT_EQ(service->state(), 0);

  // An empty region leaves no country. generateCSR then returns nothing, and sign-up ends with the
  // generic registration error before any request is submitted.
  base::DeviceSettings d = *base::device();
  d.region = "";
  base::setDevice(d);
  EXPECT_FALSE(KVTSignupService::generateCSR());
  service->startSignup(web_);
  ASSERT_TRUE(waitFor([&] { return !failures_->messages.empty(); }));
  drain();
  EXPECT_EQ(failures_->messages,
            (std::vector<std::string>{screen_kit::localizedText("registration_error_text")}));
  EXPECT_TRUE(platform_.csrs().empty()) << "no request was submitted";
}

}  // namespace
}  // namespace signuptest
