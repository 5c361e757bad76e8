#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "app/device/device_runner.h"
#include "platform/gfx/context.h"
#include "platform/gfx/image.h"
#include "platform/net/curl_engine.h"
#include "platform/net/url_parts.h"
#include "platform/services/oauth.h"
#include "platform/ui/snapshot.h"
#include "shell/app/kvt_main.h"
#include "tests/app/run_output.h"
#include "tests/kit/ui/reference.h"

namespace {

namespace fs = std::filesystem;
using apptest::lines;

// The reference screenshots, at one pixel a point. After a change that
// is meant to alter them, write them again with
//   KVT_UPDATE_REFERENCES=1 build/tests/app/app_tests --gtest_filter='ShowNight*'
// and look at each before committing.
fs::path referencePath(const std::string& name) {
  return kit::sourceDir() / "tests" / "app" / "reference" / name;
}

// A screenshot drawn at one pixel a point (the references stay small).
std::shared_ptr<gfx::Image> atOnePixelAPoint(const fs::path& path) {
  auto image = gfx::Image::withContentsOfFile(path.string());
  if (!image) return nullptr;
  // The device's screens have two pixels a point.
  const gfx::Size size{image->pixelWidth() / 2.0, image->pixelHeight() / 2.0};
  auto context = gfx::Context::createBitmap(size, 1, true);
  if (!context) return nullptr;
  context->drawImage(*image, gfx::Rect(0, 0, size.width, size.height));
  return context->makeImage();
}

void expectLooksLikeReference(const fs::path& shot, const std::string& name) {
  auto image = atOnePixelAPoint(shot);
  ASSERT_NE(image, nullptr) << shot;
  // At most 1 % of the pixels may differ by more than a small shade (font
  // hinting, rounding of scaled images).
  kit::Budget budget;
  budget.pixels = static_cast<size_t>(image->pixelWidth()) * image->pixelHeight() / 100 + 1;
  kit::expectMatchesReference(*image, referencePath(name), budget);
}

// The parameters of an "OAuth ..." header, decoded.
std::map<std::string, std::string> oauthFields(const std::string& header) {
  std::map<std::string, std::string> out;
  std::string rest = header.substr(header.find(' ') + 1);
  std::stringstream in(rest);
  for (std::string item; std::getline(in, item, ',');) {
    item.erase(0, item.find_first_not_of(' '));
    auto eq = item.find('=');
    if (eq == std::string::npos) continue;
    std::string value = item.substr(eq + 1);
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
      value = value.substr(1, value.size() - 2);
    // The back end's HTTP library may have decoded the header already; a
    // "+" of a signature is no blank.
    out[item.substr(0, eq)] =
        value.find('%') == std::string::npos ? value : services::oauth::formDecode(value);
  }
  return out;
}

// Whether a signed Twitter-style request carries the signature its
// method, address and parameters give with the device's credentials.
::testing::AssertionResult validlySigned(const backend::RecordedRequest& r,
                                         const std::string& baseURL) {
  const std::string header = r.header("Authorization");
  if (header.rfind("OAuth ", 0) != 0) return ::testing::AssertionFailure() << "no OAuth header";
  auto fields = oauthFields(header);
  for (const char* name : {"oauth_consumer_key", "oauth_nonce", "oauth_signature",
                           "oauth_signature_method", "oauth_timestamp", "oauth_token",
                           "oauth_version"})
    if (!fields.contains(name)) return ::testing::AssertionFailure() << "no " << name;
  if (fields["oauth_consumer_key"] != "kvt-sample-key" || fields["oauth_token"] != "sample-token" ||
      fields["oauth_signature_method"] != "HMAC-SHA1")
    return ::testing::AssertionFailure() << "wrong credentials: " << header;
  const std::string url = baseURL + r.target;
  services::oauth::Parameters params = services::oauth::queryParameters(url);
  for (const auto& [name, value] : fields)
    if (name != "oauth_signature") params.emplace_back(name, value);
  if (r.header("Content-Type").rfind("application/x-www-form-urlencoded", 0) == 0)
    for (auto& p : services::oauth::parseForm(r.body)) params.push_back(p);
  const std::string expected = services::oauth::hmacSHA1Signature(
      services::oauth::signatureBaseString(r.method, url, params), "kvt-sample-secret",
      "sample-token-secret");
  if (expected != fields["oauth_signature"])
    return ::testing::AssertionFailure() << "bad signature on " << r.method << " " << r.target
                                         << " (" << header << "; " << r.header("Content-Type")
                                         << ")";
  return ::testing::AssertionSuccess();
}

std::string formField(const std::string& body, const std::string& name) {
  for (auto& [key, value] : services::oauth::parseForm(body))
    if (key == name) return value;
  return {};
}

class ShowNightRunTest : public apptest::DeviceRunTest<::testing::TestWithParam<bool>> {};

// A short show night, the README's in small: every request each client
// library made is well formed, none left this machine, and the screens
// look as they did.
TEST_P(ShowNightRunTest, AShortShowNightSpeaksWellFormedRequestsOnlyToThisMachine) {
  const bool pad = GetParam();
  app::DeviceOptions o;
  o.manualClock = true;
  o.idiom = pad ? base::Idiom::Tablet : base::Idiom::Phone;
  o.scriptPath = (kit::sourceDir() / "tests/app/scripts/show_night_short.txt").string();
  o.sandboxDir = (dir_.path() / "sandbox").string();
  o.screenshotsDir = (dir_.path() / "out").string();
  app::DeviceRunner runner(o, KVTMain);
  std::ostringstream out, err;
  ASSERT_EQ(runner.run(out, err), app::kExitOK) << err.str();
  auto* backend = runner.embeddedBackend();
  ASSERT_NE(backend, nullptr);
  const std::string base = backend->baseURL();

  // The device log: the vote by text message (the phone's), the purchase
  // tweeted and its album opened in the store.
  const auto log = lines(runner.deviceLogPath());
  auto has = [&log](const std::string& text) {
    return std::find(log.begin(), log.end(), text) != log.end();
  };
  EXPECT_EQ(has("message sent to=99777 body=LUMI01"), !pad) << ::testing::PrintToString(log);
  EXPECT_TRUE(has("socialRequest POST " + base + "/twitter/1.1/statuses/update.json"))
      << ::testing::PrintToString(log);
  EXPECT_TRUE(has("openURL https://music.lumina.example/album/salt-and-silver"))
      << ::testing::PrintToString(log);

  // Every request was answered without a client error.
  const auto all = backend->requests();
  ASSERT_FALSE(all.empty());
  for (const auto& r : all)
    EXPECT_LT(r.status, 400) << r.method << " " << r.target << " answered " << r.status;

  // Analytics: collection hits with the protocol's required parameters.
  auto hits = backend->requestsFor("/collect");
  ASSERT_FALSE(hits.empty());
  for (const auto& hit : hits) {
    for (const char* name : {"v", "tid", "cid", "t"})
      EXPECT_NE(formField(hit.body, name), "") << name << " missing in " << hit.body;
    EXPECT_EQ(formField(hit.body, "v"), "1");
  }

  // Push: the device registered its token and id with the push service.
  auto registrations = backend->requestsFor("/r/KVTPUSH0000a0001");
  ASSERT_FALSE(registrations.empty());
  EXPECT_EQ(registrations[0].method, "POST");
  EXPECT_EQ(registrations[0].status, 200);
  EXPECT_EQ(formField(registrations[0].body, "dt").size(), 64u);
  EXPECT_NE(formField(registrations[0].body, "di"), "");

  // Friendnet: each Graph call carries the session's token; the purchase
  // was posted to the wall.
  bool posted = false;
  for (const auto& r : all) {
    if (r.path.rfind("/graph/", 0) != 0 || r.path.rfind("/graph/dialog/", 0) == 0) continue;
    EXPECT_TRUE(r.target.find("access_token=") != std::string::npos ||
                r.body.find("access_token") != std::string::npos)
        << r.method << " " << r.target;
    if (r.method == "POST" && r.path == "/graph/me/feed") posted = true;
  }
  EXPECT_TRUE(posted);

  // Twitter: every call signed with the device's account.
  size_t signedCalls = 0;
  for (const auto& r : all) {
    if (r.path.rfind("/twitter/", 0) != 0) continue;
    EXPECT_TRUE(validlySigned(r, base));
    ++signedCalls;
  }
  EXPECT_GE(signedCalls, 2u);  // the account's details, the tweet

  // The timeline's feed, with its access token.
  auto feed = backend->requestsFor("/feed/xml/latest");
  ASSERT_FALSE(feed.empty());
  for (const auto& r : feed) EXPECT_NE(r.target.find("_="), std::string::npos) << r.target;

  // Nothing left the machine.
  const auto peers = net::connectedAddresses();
  ASSERT_FALSE(peers.empty());
  for (const auto& peer : peers) EXPECT_TRUE(net::isLoopbackHost(peer)) << peer;

  const fs::path shots = runner.outputDir();
  const std::string idiom = pad ? "tablet" : "phone";
  expectLooksLikeReference(shots / "countdown.png", "show_night_countdown_" + idiom + ".png");
  expectLooksLikeReference(shots / "scoreboard-later.png",
                           "show_night_scoreboard_" + idiom + ".png");
  // The scoreboard changed between two reveals.
  auto earlier = gfx::Image::withContentsOfFile((shots / "scoreboard.png").string());
  auto later = gfx::Image::withContentsOfFile((shots / "scoreboard-later.png").string());
  ASSERT_TRUE(earlier && later);
  EXPECT_GT(ui::countDifferentPixels(*earlier, *later, 24), 100u);
  EXPECT_GT(apptest::colours(shots / "semi-final-vote.png"), 8u);
}

INSTANTIATE_TEST_SUITE_P(PhoneAndTablet, ShowNightRunTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Tablet" : "Phone"; });

}  // namespace
