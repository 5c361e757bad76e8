#include "backend/server/voting_platform.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <regex>

#include "backend/server/sample_backend.h"
#include "tests/backend/backend_fixture.h"
#include "platform/base/text.h"
#include "tests/kit/temp_dir.h"

namespace {

using backend::SampleBackend;

using backend_test::startBackendNow;
using backend_test::trustingOnly;

using Cert = std::unique_ptr<X509, decltype(&X509_free)>;

Cert certificateOf(const std::string& pem) {
  std::unique_ptr<BIO, decltype(&BIO_free)> in(
      BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())), BIO_free);
  return Cert(in ? PEM_read_bio_X509(in.get(), nullptr, nullptr, nullptr) : nullptr, X509_free);
}

// The folder temporary files go to, for one test.
class TempFolderScope {
 public:
  explicit TempFolderScope(const std::filesystem::path& dir) {
    if (const char* old = std::getenv("TMPDIR")) saved_ = old;
    setenv("TMPDIR", dir.c_str(), 1);
  }
  ~TempFolderScope() {
    if (saved_)
      setenv("TMPDIR", saved_->c_str(), 1);
    else
      unsetenv("TMPDIR");
  }

 private:
  std::optional<std::string> saved_;
};

TEST(VotingPlatform, TheConfigurationPointsAtItsHTTPSListenersAndItsAuthorityIsServed) {
  auto b = startBackendNow();
  auto doc = nlohmann::json::parse(b->configDocument());
  EXPECT_EQ(doc["connectPlatform"], b->voting().signupBaseURL() + "/signup");
  EXPECT_EQ(doc["votingGateway"], b->voting().gatewayBaseURL() + "/vote");
  EXPECT_EQ(std::string(doc["connectPlatform"]).rfind("https://127.0.0.1:", 0), 0u);

  httplib::Client plain("127.0.0.1", b->port());
  auto authority = plain.Get(backend::VotingPlatform::kAuthorityPath);
  ASSERT_TRUE(authority);
  EXPECT_EQ(authority->status, 200);
  EXPECT_EQ(authority->body.rfind("-----BEGIN CERTIFICATE-----", 0), 0u);
  EXPECT_EQ(authority->get_header_value(backend::VotingPlatform::kAuthorityServersHeader),
            b->voting().signupBaseURL() + " " + b->voting().gatewayBaseURL());
}

TEST(VotingPlatform, RegistersIssuesAndRefusesAGatewayClientWithoutCertificate) {
  auto b = startBackendNow();
  auto pages = trustingOnly(b->voting().signupBaseURL(), b->voting().authorityPEM());
  auto welcome = pages->Get("/signup/?country=DE&email=&token=");
  ASSERT_TRUE(welcome);
  EXPECT_NE(welcome->body.find("Register this device"), std::string::npos);
  EXPECT_NE(welcome->body.find("function removeFooter()"), std::string::npos);

  auto registered = pages->Get("/signup/register?country=DE");
  ASSERT_TRUE(registered);
  std::smatch m;
  ASSERT_TRUE(std::regex_search(registered->body, m,
                                std::regex("data-email=\"([^\"]+)\" data-token=\"([^\"]+)\"")));
  EXPECT_NE(registered->body.find("name=\"csr\""), std::string::npos);
  EXPECT_NE(registered->body.find("data-function=\"submitCsr\""), std::string::npos);

  // A request that is no signing request gets an error flash.
  auto bad = pages->Post("/signup/csr",
                        "email=" + base::percentEscapedStrict(m[1].str()) +
                            "&token=" + base::percentEscapedStrict(m[2].str()) + "&csr=garbage",
                        "application/x-www-form-urlencoded");
  ASSERT_TRUE(bad);
  EXPECT_NE(bad->body.find("alert-error"), std::string::npos);
  // Nor is anything issued to a stranger.
  auto stranger = pages->Post("/signup/csr", "email=x%40y.example&token=t&csr=garbage",
                             "application/x-www-form-urlencoded");
  ASSERT_TRUE(stranger);
  EXPECT_EQ(stranger->status, 403);

  // The gateway ends the handshake of a client without a certificate.
  auto gateway = trustingOnly(b->voting().gatewayBaseURL(), b->voting().authorityPEM());
  EXPECT_FALSE(gateway->Post("/vote", "ddi=07", "application/x-www-form-urlencoded"));

  EXPECT_EQ(b->requestsFor("/signup/register").size(), 1u);
  EXPECT_EQ(b->requestsFor("/signup/csr").size(), 2u);
}

TEST(VotingPlatform, ItsAuthorityCertifiesLoopbackNamesOnlyAndKeepsItsKeyInMemory) {
  kit::TempDir dir;
  // Folders an earlier version left: an old one goes, a recent one stays.
  const auto old = dir.path() / "kvt-voting-old123";
  const auto recent = dir.path() / "kvt-voting-new123";
  for (const auto& folder : {old, recent}) {
    std::filesystem::create_directories(folder);
    std::ofstream(folder / "ca.key") << "-----BEGIN PRIVATE KEY-----\n";
  }
  std::filesystem::last_write_time(old, std::filesystem::file_time_type::clock::now() -
                                            std::chrono::hours(3));
  std::unique_ptr<SampleBackend> b;
  {
    TempFolderScope temp(dir.path());
    b = startBackendNow();
  }
  ASSERT_TRUE(b);
  EXPECT_FALSE(std::filesystem::exists(old));
  EXPECT_TRUE(std::filesystem::exists(recent));
  std::filesystem::remove_all(recent);
  EXPECT_TRUE(std::filesystem::is_empty(dir.path())) << "nothing written while it runs";

  auto ca = certificateOf(b->voting().authorityPEM());
  ASSERT_TRUE(ca);
  // A CA of no further CA, for loopback names alone, both critical.
  BASIC_CONSTRAINTS* basic = static_cast<BASIC_CONSTRAINTS*>(
      X509_get_ext_d2i(ca.get(), NID_basic_constraints, nullptr, nullptr));
  ASSERT_TRUE(basic);
  EXPECT_TRUE(basic->ca);
  ASSERT_TRUE(basic->pathlen);
  EXPECT_EQ(ASN1_INTEGER_get(basic->pathlen), 0);
  BASIC_CONSTRAINTS_free(basic);
  int critical = 0;
  NAME_CONSTRAINTS* names = static_cast<NAME_CONSTRAINTS*>(
      X509_get_ext_d2i(ca.get(), NID_name_constraints, &critical, nullptr));
  ASSERT_TRUE(names);
  EXPECT_EQ(critical, 1);
  std::vector<std::string> permitted;
  for (int i = 0; i < sk_GENERAL_SUBTREE_num(names->permittedSubtrees); ++i) {
    GENERAL_NAME* name = sk_GENERAL_SUBTREE_value(names->permittedSubtrees, i)->base;
    if (name->type == GEN_DNS) {
      permitted.push_back("DNS:" + std::string(reinterpret_cast<const char*>(
                                                   ASN1_STRING_get0_data(name->d.dNSName))));
    } else if (name->type == GEN_IPADD) {
      // Address and mask.
      const unsigned char* ip = ASN1_STRING_get0_data(name->d.iPAddress);
      std::string text = "IP:";
      for (int at = 0; at < ASN1_STRING_length(name->d.iPAddress); ++at)
        text += std::to_string(ip[at]) + (at == 3 ? "/" : at == 7 ? "" : ".");
      permitted.push_back(text);
    }
  }
  NAME_CONSTRAINTS_free(names);
  EXPECT_EQ(permitted, (std::vector<std::string>{"DNS:localhost", "IP:127.0.0.1/255.255.255.255"}));

  // What it signs for another name does not verify under it.
  std::string cert, key;
  ASSERT_TRUE(b->voting().certifyServer("DNS:voting.example,IP:127.0.0.1", &cert, &key));
  auto foreign = certificateOf(cert);
  ASSERT_TRUE(foreign);
  std::unique_ptr<X509_STORE, decltype(&X509_STORE_free)> store(X509_STORE_new(), X509_STORE_free);
  X509_STORE_add_cert(store.get(), ca.get());
  std::unique_ptr<X509_STORE_CTX, decltype(&X509_STORE_CTX_free)> ctx(X509_STORE_CTX_new(),
                                                                       X509_STORE_CTX_free);
  X509_STORE_CTX_init(ctx.get(), store.get(), foreign.get(), nullptr);
  EXPECT_NE(X509_verify_cert(ctx.get()), 1);
  EXPECT_EQ(X509_STORE_CTX_get_error(ctx.get()), X509_V_ERR_PERMITTED_VIOLATION);
}

}  // namespace

TEST(VotingPlatform, KeepsABoundedNumberOfRegistrationsForgettingTheOldestFirst) {
  auto b = startBackendNow();
  b->voting().setRegistrationLimitForTesting(2);
  auto pages = trustingOnly(b->voting().signupBaseURL(), b->voting().authorityPEM());
  std::vector<std::pair<std::string, std::string>> users;
  for (int i = 0; i < 3; ++i) {
    auto registered = pages->Get("/signup/register?country=DE");
    ASSERT_TRUE(registered);
    std::smatch m;
    ASSERT_TRUE(std::regex_search(registered->body, m,
                                  std::regex("data-email=\"([^\"]+)\" data-token=\"([^\"]+)\"")));
    users.emplace_back(m[1].str(), m[2].str());
  }
  auto known = [&](const std::pair<std::string, std::string>& user) {
    auto page = pages->Get("/signup/?country=DE&email=" + base::percentEscapedStrict(user.first) +
                           "&token=" + base::percentEscapedStrict(user.second));
    return page && page->body.find("signed up for voting as") != std::string::npos;
  };
  EXPECT_FALSE(known(users[0]));
  EXPECT_TRUE(known(users[1]));
  EXPECT_TRUE(known(users[2]));
}
