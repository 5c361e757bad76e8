#include "backend/server/voting_platform.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <nlohmann/json.hpp>
#include <regex>

#include "backend/server/sample_backend.h"
#include "tests/backend/backend_fixture.h"
#include "platform/base/text.h"

namespace {

using backend::SampleBackend;

using backend_test::startBackendNow;

std::unique_ptr<httplib::SSLClient> client(const std::string& base, const std::string& ca) {
  auto hostPort = base.substr(std::string("https://").size());
  auto colon = hostPort.find(':');
  auto c = std::make_unique<httplib::SSLClient>(hostPort.substr(0, colon),
                                                std::stoi(hostPort.substr(colon + 1)));
  c->set_ca_cert_path(ca.c_str());
  c->enable_server_certificate_verification(true);
  return c;
}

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
}

TEST(VotingPlatform, RegistersIssuesAndRefusesAGatewayClientWithoutCertificate) {
  auto b = startBackendNow();
  auto pages = client(b->voting().signupBaseURL(), b->voting().authorityFile());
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
  auto gateway = client(b->voting().gatewayBaseURL(), b->voting().authorityFile());
  EXPECT_FALSE(gateway->Post("/vote", "ddi=07", "application/x-www-form-urlencoded"));

  EXPECT_EQ(b->requestsFor("/signup/register").size(), 1u);
  EXPECT_EQ(b->requestsFor("/signup/csr").size(), 2u);
}

}  // namespace
