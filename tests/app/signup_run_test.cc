#include <gtest/gtest.h>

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

}  // namespace
