#include <gtest/gtest.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>

#include "app/device/device_runner.h"
#include "liveshow/signup/kvt_signup_module.h"
#include "platform/base/text.h"
#include "platform/base/user_defaults.h"
#include "platform/gfx/font.h"
#include "platform/gfx/image.h"
#include "platform/security/crypto.h"
#include "platform/ui/application.h"
#include "platform/ui/device_log.h"
#include "sdk/analytics/ana.h"
#include "sdk/push/push_hub_manager.h"
#include "shell/app/kvt_main.h"
#include "shell/model/kvt_modules.h"
#include "tests/kit/app/app_sandbox.h"
#include "tests/kit/sandbox.h"
#include "tests/kit/temp_dir.h"

namespace {

namespace fs = std::filesystem;

// The device program adds its modules before launch; so does this suite.
const bool kModulesAdded = [] {
  KVTAddModule(KVTSignupModule());
  return true;
}();

class SignupRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(kModulesAdded);
    sandbox_.emplace();
    ASSERT_TRUE(kit::resetDeviceRun(*sandbox_));
  }
  void TearDown() override { sandbox_.reset(); }

  // How many colours a screenshot shows (at most `enough` are counted).
  static size_t colours(const fs::path& png, size_t enough = 16) {
    std::ifstream in(png, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), {});
    auto image = gfx::Image::withData(base::Data(bytes.begin(), bytes.end()));
    if (!image || !image->bitmap()) return 0;
    const auto& bitmap = *image->bitmap();
    std::set<std::uint32_t> seen;
    for (int y = 0; y < bitmap.height() && seen.size() < enough; y += 3)
      for (int x = 0; x < bitmap.width() && seen.size() < enough; x += 3)
        seen.insert(bitmap.row(y)[x]);
    return seen.size();
  }

  std::optional<kit::Sandbox> sandbox_;
  kit::TempDir dir_;  // the run's own folders
};

// The road of the sign-up on the embedded back end: the screen opens the
// platform's pages, the device registers, makes its key and request, and
// keeps the certificate the platform issues.
TEST_F(SignupRunTest, TheDeviceSignsUpWithTheSampleVotingPlatform) {
  auto script = dir_.path() / "signup.txt";
  std::ofstream(script) << "wait 2\n"
                           "show KVTSignupViewController\n"
                           "wait 2\n"
                           "screenshot signup-welcome\n"
                           "tap \"Register this device\"\n"
                           "wait 5\n"
                           "screenshot signup-done\n"
                           "quit\n";
  app::DeviceOptions o;
  o.manualClock = true;
  o.region = "DE";
  o.scriptPath = script.string();
  o.sandboxDir = (dir_.path() / "sandbox").string();
  o.screenshotsDir = (dir_.path() / "out").string();
  app::DeviceRunner runner(o, KVTMain);
  std::ostringstream out, err;
  ASSERT_EQ(runner.run(out, err), app::kExitOK) << err.str();

  // The platform saw the first visit, the registration and the request.
  auto* backend = runner.embeddedBackend();
  ASSERT_NE(backend, nullptr);
  auto pages = backend->requestsFor("/signup/");
  ASSERT_FALSE(pages.empty());
  EXPECT_EQ(pages[0].target, "/signup/?country=DE&email=&token=");
  auto registered = backend->requestsFor("/signup/register");
  ASSERT_EQ(registered.size(), 1u);
  EXPECT_EQ(registered[0].target, "/signup/register?country=DE");
  auto csr = backend->requestsFor("/signup/csr");
  ASSERT_EQ(csr.size(), 1u);
  EXPECT_EQ(csr[0].method, "POST");
  EXPECT_EQ(csr[0].status, 200);
  EXPECT_NE(csr[0].body.find("csr=-----BEGIN%20CERTIFICATE%20REQUEST-----%0A"), std::string::npos)
      << csr[0].body;

  // The identity's two certificate files are in the sandbox.
  fs::path support = fs::path(o.sandboxDir) / "Application/Library/Application Support";
  bool client = false, root = false;
  for (const auto& entry : fs::recursive_directory_iterator(support)) {
    client |= entry.path().filename() == "tmp_kvt_c_file";
    root |= entry.path().filename() == "tmp_kvt_r_file";
  }
  EXPECT_TRUE(client && root);

  // Nothing of the sign-up left the application (no browser, no call).
  std::ifstream log(runner.deviceLogPath());
  for (std::string line; std::getline(log, line);) {
    EXPECT_EQ(line.find("signup"), std::string::npos) << line;
  }

  for (const char* name : {"signup-welcome.png", "signup-done.png"}) {
    EXPECT_GT(colours(fs::path(runner.outputDir()) / name), 4u) << name;
  }
}

// "Not you? Register this device" gives another registration; the platform
// forgets its registrations at each start and counts its serials from the
// same number again, so a device signed up before registers anew. Each
// registration gets a certificate of its own.
TEST_F(SignupRunTest, ASecondRegistrationAndARestartedPlatformEachGetACertificate) {
  auto script = dir_.path() / "signup.txt";
  const std::string signUp =
      "show KVTSignupViewController\n"
      "wait 2\n"
      "tap \"Register this device\"\n"
      "wait 5\n";
  app::DeviceOptions o;
  o.manualClock = true;
  o.region = "DE";
  o.scriptPath = script.string();
  o.sandboxDir = (dir_.path() / "sandbox").string();
  // The client certificate kept in the sandbox: its serial and its issuer's
  // key, which a restarted platform makes anew.
  auto kept = [&] {
    fs::path file;
    for (const auto& entry : fs::recursive_directory_iterator(o.sandboxDir))
      if (entry.path().filename() == "tmp_kvt_c_file") file = entry.path();
    std::ifstream in(file, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), {});
    return sec::Certificate::fromDER(base::Data(bytes.begin(), bytes.end()));
  };
  auto signedBy = [](const std::shared_ptr<const sec::Certificate>& cert,
                     const std::string& authorityPEM) {
    std::unique_ptr<BIO, decltype(&BIO_free)> in(
        BIO_new_mem_buf(authorityPEM.data(), static_cast<int>(authorityPEM.size())), BIO_free);
    std::unique_ptr<X509, decltype(&X509_free)> authority(
        PEM_read_bio_X509(in.get(), nullptr, nullptr, nullptr), X509_free);
    return cert && authority && X509_verify(cert->native(), X509_get0_pubkey(authority.get())) == 1;
  };

  // Sign-ups a launch, and the serial of the certificate kept after it: the
  // second registration's (4), then one issued after a restart to a device
  // holding another serial, then one holding the same.
  const struct {
    int signUps;
    unsigned char serial;
  } launches[] = {{2, 4}, {1, 3}, {1, 3}};
  for (const auto& launch : launches) {
    const int n = static_cast<int>(&launch - launches);
    std::ofstream lines(o.scriptPath);
    lines << "wait 2\n";
    for (int i = 0; i < launch.signUps; ++i) lines << signUp;
    lines << "quit\n";
    lines.close();
    o.screenshotsDir = (dir_.path() / ("out" + std::to_string(n))).string();
    app::DeviceRunner runner(o, KVTMain);
    std::ostringstream out, err;
    ASSERT_EQ(runner.run(out, err), app::kExitOK) << err.str();
    ui::Application::resetSharedApplication();

    auto* backend = runner.embeddedBackend();
    ASSERT_NE(backend, nullptr);
    auto csr = backend->requestsFor("/signup/csr");
    ASSERT_EQ(csr.size(), static_cast<size_t>(launch.signUps)) << "launch " << n;
    for (const auto& request : csr) EXPECT_EQ(request.status, 200) << "launch " << n;
    if (n > 0) {
      // It came with the user of the launch before, unknown now.
      EXPECT_NE(backend->requestsFor("/signup/")[0].target.find("email=viewer"), std::string::npos);
    }
    auto client = kept();
    ASSERT_TRUE(client) << "launch " << n;
    EXPECT_TRUE(signedBy(client, backend->voting().authorityPEM())) << "launch " << n;
    EXPECT_EQ(client->serialNumber(), base::Data({0x02, 0x01, launch.serial})) << "launch " << n;
  }
}

}  // namespace
