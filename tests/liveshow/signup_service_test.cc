#include <gtest/gtest.h>

#include <cstdio>

#include "foundation/keychain/keychain_store.h"
#include "liveshow/signup/kvt_signup_support.h"
#include "tests/liveshow/signup_fixture.h"

namespace signuptest {
namespace {

std::string run(const std::string& command) {
  std::string out;
  if (FILE* p = popen(command.c_str(), "r")) {
    char buf[512];
    while (size_t n = fread(buf, 1, sizeof buf, p)) out.append(buf, n);
    pclose(p);
  }
  return out;
}

std::optional<std::string> password(const char* account) {
  return KeychainStore::passwordForService("KVT", account);
}

TEST_F(SignupTest, WholeEnrolmentStoresUserKeysIdentityAndFiles) {
  // A pair left from an earlier, never certified run.
  ASSERT_TRUE(KVTSignupService::generateKeyPair());
  auto service = makeService();
  EXPECT_EQ(service->state(), 0);
  service->startSignup(web_);
  ASSERT_TRUE(waitFor([&] { return service->state() == 2; }));
  drain();
  EXPECT_TRUE(failures_->messages.empty());

  auto seen = platform_.server().requests();
  ASSERT_GE(seen.size(), 2u);
  EXPECT_EQ(seen[0].target, "/signup/?country=DE&email=&token=");
  EXPECT_EQ(seen[1].method, "POST");
  EXPECT_EQ(seen[1].path, "/signup/csr");

  EXPECT_EQ(password("KVTEmail"), VotingPlatform::kEmail);
  EXPECT_EQ(password("KVTToken"), VotingPlatform::kToken);
  EXPECT_EQ(password("KVTCountry"), "DE");
  EXPECT_TRUE(fileThere(KVTSignupService::kClientCertFile));
  EXPECT_TRUE(fileThere(KVTSignupService::kRootCertFile));
  EXPECT_TRUE(service->parser()->hasCertificate());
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
  auto identity = KVTKeychainHelper().identityFromKeychain(kKVTPrivateKeyTag);
  ASSERT_TRUE(identity);
  EXPECT_EQ(identity->certificate()->der(), client->der());

  // The signing request the page received, checked by the command-line tool.
  auto csrs = platform_.csrs();
  ASSERT_EQ(csrs.size(), 1u);
  EXPECT_EQ(csrs[0].rfind("-----BEGIN CERTIFICATE REQUEST-----\n", 0), 0u);
  auto file = dir_.path() / "request.pem";
  std::ofstream(file) << csrs[0];
  std::string checked =
      run("openssl req -in '" + file.string() + "' -noout -verify -subject -nameopt compat 2>&1");
  EXPECT_NE(checked.find("verify OK"), std::string::npos) << checked;
  EXPECT_NE(checked.find("subject=/emailAddress=voting-support@luminasong.example/"
                         "CN=KVT VOTING CERT/C=DE"),
            std::string::npos)
      << checked;
  std::string text = run("openssl req -in '" + file.string() + "' -noout -text 2>&1");
  EXPECT_NE(text.find("sha1WithRSAEncryption"), std::string::npos);
  EXPECT_NE(text.find("Public-Key: (2048 bit)"), std::string::npos);
}

TEST_F(SignupTest, RelaunchFindsTheIdentityAndLogoutWipesEverything) {
  enrol();
  // A new launch: a fresh service and page driver.
  platform_.server().get("/signup/", kit::TestServer::text(
                                         VotingPlatform::page(VotingPlatform::userData(
                                             "DE", base::percentEscapedStrict("garbage"))),
                                         200, "text/html"));
  auto service = makeService();
  EXPECT_EQ(service->state(), 2);
  EXPECT_TRUE(service->hasCertificate());
  size_t before = platform_.server().requests().size();
  service->startSignup(web_);
  ASSERT_TRUE(waitFor([&] { return platform_.server().requests().size() > before && !web_->isLoading(); }));
  drain();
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
  EXPECT_EQ(service->parser()->userEmail(), "");
  EXPECT_FALSE(service->hasCertificate());
}

TEST_F(SignupTest, PagesFromAnotherHostOrWithoutTLSAreNotRead) {
  kit::TestServer other(kit::TestServer::Options{true, &ca_, false, false});
  kit::TestServer plain;
  std::string page = VotingPlatform::page(VotingPlatform::userData("DE", "") +
                                          VotingPlatform::csrForm());
  other.get("/signup/", kit::TestServer::text(page, 200, "text/html"));
  plain.get("/signup/", kit::TestServer::text(page, 200, "text/html"));

  auto service = makeService();
  service->startSignup(web_);
  ASSERT_TRUE(waitFor([&] { return service->state() == 2; }));
  service->cleanUpKeychain();
  drain();

  // Same scheme and address, another host name; then plain HTTP.
  std::string otherURL = other.url("/signup/");
  otherURL.replace(otherURL.find("127.0.0.1"), 9, "localhost");
  for (const std::string& url : {otherURL, plain.url("/signup/")}) {
    int finished = other.countOf("/signup/") + plain.countOf("/signup/");
    web_->loadRequest(net::URLRequest(url));
    ASSERT_TRUE(waitFor([&] {
      return other.countOf("/signup/") + plain.countOf("/signup/") > finished &&
             !web_->isLoading();
    })) << url;
    drain();
    EXPECT_EQ(web_->document()->url(), url) << "the page is shown";
    EXPECT_FALSE(password("KVTEmail")) << url;
    EXPECT_FALSE(service->isGeneratingCsr()) << url;
    EXPECT_EQ(keysTagged(kKVTPrivateKeyTag), 0u) << url;
  }

  // A platform configured without TLS is refused at the start.
  config_->setValue("connectPlatform", plain.url("/signup"));
  service->startSignup(web_);
  EXPECT_EQ(failures_->messages, (std::vector<std::string>{KVTLocalized("registration_error_text")}));
}

TEST_F(SignupTest, ASecondGenerationWhileOneRunsIsIgnored) {
  auto service = makeService();
  service->startSignup(web_);
  ASSERT_TRUE(waitFor([&] { return service->isGeneratingCsr(); }));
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
  kit::TestCA other(dir_.path() / "other");
  std::string foreign = readText(other.clientCert) + readText(other.caCert);
  struct Case {
    std::string name;
    std::string pem;
    bool keysRemain;  // a text with no readable item keeps the pair
  };
  const std::vector<Case> cases = {
      {"certificate of another key", foreign, false},
      {"broken PEM", "-----BEGIN CERTIFICATE-----\nbm90IGEgY2VydA==\n-----END CERTIFICATE-----\n",
       true},
      {"no PEM at all", "hello", true},
      {"CA only", readText(ca_.caCert), false},
  };
  for (const auto& c : cases) {
    failures_->messages.clear();
    KeychainStore::setPassword("token", "KVT", "KVTToken");
    KeychainStore::setPassword("me@example.org", "KVT", "KVTEmail");
    ASSERT_TRUE(KVTSignupService::generateKeyPair());
    auto service = makeService();
    service->didReceiveCertificate(c.pem);
    EXPECT_EQ(failures_->messages, (std::vector<std::string>{KVTLocalized("registration_error_text")})) << c.name;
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
  EXPECT_FALSE(service->importCertificate(foreign));
  EXPECT_EQ(keysTagged(kKVTPrivateKeyTag), 1u);
}

TEST_F(SignupTest, NoCountryNoRequestAndCleanUpOnAnEmptyKeychain) {
  auto service = makeService();
  service->cleanUpKeychain();
  EXPECT_EQ(service->state(), 0);

  base::DeviceSettings d = *base::device();
  d.region = "";
  base::setDevice(d);
  EXPECT_FALSE(KVTSignupService::generateCSR());
  service->startSignup(web_);
  ASSERT_TRUE(waitFor([&] { return !failures_->messages.empty(); }));
  drain();
  EXPECT_EQ(failures_->messages, (std::vector<std::string>{KVTLocalized("registration_error_text")}));
  EXPECT_TRUE(platform_.csrs().empty()) << "no request was submitted";
}

}  // namespace
}  // namespace signuptest
