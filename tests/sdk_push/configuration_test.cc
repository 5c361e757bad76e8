/*
 * Tests how PushHubManager reads its configuration from files written into the test bundle: the
 * provisioning profile that sets the build type, the primary and debug JSON config files and their
 * API keys, the choice of JSON reader, and the shipped resource files. Each case writes or removes
 * files, then builds a new shared manager through fresh() so that it reads them again. Results are
 * checked through the manager's getters and through the log lines the PushTest fixture captures.
 */
#include "platform/base/json.h"
#include "tests/sdk_push/push_fixture.h"

namespace pushtest {
namespace {

class ConfigurationTest : public PushTest {
 protected:
  // A profile: `lead` bytes of signature, then the property list, then more signature.
  void writeProfile(std::size_t lead, const std::string& apsEnvironment) {
    // The aps-environment value is the only part of the plist the build-type cases vary; an empty
    // value still writes the key, holding an empty string.
    std::string plist =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
        "<key>Name</key><string>KVT</string><key>Entitlements</key><dict>"
        "<key>aps-environment</key><string>" +
        apsEnvironment + "</string></dict></dict></plist>";
    // Filler before the plist; the build-type cases expect it to be found after 40, 120 or 235
    // bytes of this, but not after 39 or 236.
    std::string bytes(lead, '\x01');
    bytes += plist;
    // The plist is followed by 300 bytes of non-text data, so it sits inside binary content on
    // both sides.
    bytes += std::string(300, '\x02');
    writeFile("embedded.mobileprovision", bytes);
  }
  // Dropping the shared instance makes the next sharedInstance() build a new manager that reads
  // the bundle's files again; without this every case would see the first configuration.
  std::shared_ptr<PushHubManager> fresh() {
    PushHubManager::resetSharedInstanceForTesting();
    return PushHubManager::sharedInstance();
  }
};

TEST_F(ConfigurationTest, TheProfileTellsTheBuildType) {
  struct Case {
    std::size_t lead;
    std::string aps;
    int type;
  };
  // A lead of 0 writes no profile, giving the App Store type. Otherwise aps-environment picks ad
  // hoc or debug, matched regardless of case ("PRODUCTION" gives ad hoc). An empty value, or a
  // lead outside the accepted range, gives kPushNotConfigured.
  for (const Case& c : std::vector<Case>{{0, "", kAppStoreBuildPushConfigured},
                                         {40, "PRODUCTION", kAdHocBuildPushConfigured},
                                         {120, "development", kDebugBuildPushConfigured},
                                         {60, "", kPushNotConfigured},
                                         {39, "production", kPushNotConfigured},
                                         {235, "production", kAdHocBuildPushConfigured},
                                         {236, "production", kPushNotConfigured}}) {
    // The previous case's profile is removed first, so that a lead of 0 really means there is no
    // file.
    std::filesystem::remove(bundle() / "embedded.mobileprovision");
    if (c.lead) writeProfile(c.lead, c.aps);
    EXPECT_EQ(fresh()->buildType(), c.type) << c.lead << " " << c.aps;
  }
  EXPECT_EQ(PushHubManager::buildTypeDesc(kAdHocBuildPushConfigured),
            "AD_HOC_BUILD_PUSH_CONFIGURED");
  // A value with no name is described by its number.
  EXPECT_EQ(PushHubManager::buildTypeDesc(9), "9");
}

TEST_F(ConfigurationTest, TheAPIKeyIsJudgedByItsTwelfthCharacter) {
  struct Case {
    std::string key;
    std::string stored;
    std::string line;
  };
  // The twelfth character decides: "TESTKEY0000s" has 's' there and is kept; an 11-character key
  // is too short; an 'x' there marks another platform; the sample project's key is refused. Every
  // refused key leaves apiKey empty.
  for (const Case& c : std::vector<Case>{
           {"TESTKEY0000s", "TESTKEY0000s", ""},
           {"TESTKEY0000", "", "pushhub_config.json has too-short API key TESTKEY0000."},
           {"TESTKEY0000x5678", "", "has API key for non-iOS platform TESTKEY0000x5678."},
           {kPushHubSampleAPIKey, "", "configuration from the PushHub sample project"}}) {
    writeConfig("pushhub_config", c.key);
    EXPECT_EQ(fresh()->apiKey(), c.stored) << c.key;
    // Only the refused keys are expected to log a line.
    if (!c.line.empty()) {
      EXPECT_TRUE(logged(c.line)) << c.line;
    }
  }
  // Valid JSON that lacks the pushhub key gives an empty key and its own log line.
  writeFile("pushhub_config.json", "{\"other\": {}}");
  EXPECT_EQ(fresh()->apiKey(), "");
  EXPECT_TRUE(logged("[PushHubManager] pushhub_config.json seems to be missing a pushhub key."));
  std::filesystem::remove(bundle() / "pushhub_config.json");
  // With the file gone, building a manager logs the corrupt-or-not-found line.
  fresh();
  EXPECT_TRUE(logged("[PushHubManager] pushhub_config.json was corrupt or not found"));
}

TEST_F(ConfigurationTest, ADevelopmentBuildNeedsADevelopmentKey) {
  writeProfile(40, "development");
  base::Dictionary payload{{"aps", base::Value(base::Dictionary{{"alert", "x"}})}, {"ei", "E1"}};
  // Fixing the random source at 27 makes the report delay checked further down exact.
  PushHubManager::setRandomSourceForTesting([] { return 27u; });

  // No debug file: registrations are refused and engagements dropped.
  auto manager = launch(&payload);
  // The development profile makes this a debug build. With no debug config file, usingDebugConfig
  // stays false, registration is blocked and no request reaches the server.
  EXPECT_EQ(manager->buildType(), kDebugBuildPushConfigured);
  EXPECT_FALSE(manager->usingDebugConfig());
  drain();
  EXPECT_TRUE(server_.requests().empty());
  EXPECT_EQ(manager->regRetryCount(), 4) << "no retry follows a refusal";
  EXPECT_TRUE(logged("Blocking push registration call, reason: Running in debug"));

  // A debug file with a production key is refused as well.
  writeConfig("pushhub_config_debug", "TESTKEY0000a9999");
  // The debug file's key has 'a' as its twelfth character, so it is refused and the primary file's
  // kAPIKey stays in force.
  EXPECT_FALSE(fresh()->usingDebugConfig());
  EXPECT_EQ(PushHubManager::sharedInstance()->apiKey(), kAPIKey);
  EXPECT_TRUE(logged("is not a development API key"));

  // With a development key the debug file overlays the primary one.
  std::string devKey = "TESTKEY0000s9999";
  // Handlers for the development key's registration and engagement paths must exist before the
  // relaunch sends to them.
  server_.on("*", "/r/" + devKey, kit::TestServer::text("ok"));
  server_.on("*", "/e/" + devKey, kit::TestServer::text("ok"));
  writeConfig("pushhub_config_debug", devKey);
  // The manager and the application singleton are reset and start_ is moved to now, so the
  // relaunch acts as a first launch and elapsed() counts from it.
  PushHubManager::resetSharedInstanceForTesting();
  ui::Application::resetSharedApplication();
  start_ = clock_.now();
  manager = launch(&payload);
  EXPECT_TRUE(manager->usingDebugConfig());
  EXPECT_EQ(manager->apiKey(), devKey);
  ASSERT_TRUE(
      rl::RunLoop::main().runUntil([&] { return server_.countOf("/e/" + devKey) == 1; }, 10));
  // With random value 27, this development build is expected to send the engagement report exactly
  // 2.0 s after the relaunch.
  EXPECT_NEAR(elapsed(), 2.0, 1e-6) << "a development build spreads reports over 5 s";
  drain();
  EXPECT_EQ(server_.countOf("/r/" + devKey), 1);
}

TEST_F(ConfigurationTest, WithoutThePlatformsReaderTheFallBacksAreTriedInOrder) {
  auto manager = fresh();
  manager->setDebugLevel(3);
  // Restore puts the normal reader selection back when the test ends, so later tests do not
  // inherit a replaced reader.
  struct Restore {
    ~Restore() { PushHubManager::setJSONReadersForTesting(std::nullopt); }
  } restore;
  const PushHubJSONReaders::Reader reader = [](const base::Data& data) {
    return base::JSONSerialization::JSONObjectWithData(data);
  };
  const PushHubJSONReaders::Reader broken = [](const base::Data&) { return base::Value(); };
  struct Case {
    PushHubJSONReaders readers;
    std::string line;
    std::string key;
  };
  // In every case the first reader is null. The first non-null reader in order is used, so broken
  // is never called in the first case. With no reader at all the config cannot be read and apiKey
  // stays empty.
  const std::vector<Case> cases{
      {{nullptr, reader, broken}, "Using third party JSON parser for JSONValue call.", kAPIKey},
      {{nullptr, nullptr, reader},
       "Using third party JSON parser for dictionaryWithJSONData call.",
       kAPIKey},
      {{},
       "WARNING: Could not detect NSJSONSerialization or a fallback JSON library, unable to read "
       "config file.  PushHub not active.",
       ""},
  };
  for (const Case& c : cases) {
    {
      // lines_ is guarded by mutex_. It is cleared for each case so that every logged() check sees
      // only that case's output.
      std::lock_guard lock(mutex_);
      lines_.clear();
    }
    PushHubManager::setJSONReadersForTesting(c.readers);
    manager->readConfigVersion(false);
    EXPECT_TRUE(
        logged("[PushHubManager] NSJSONSerialization does not have "
               "JSONObjectWithData:options:error: signature, looking for other parsers."));
    EXPECT_TRUE(logged("[PushHubManager] " + c.line)) << c.line;
    EXPECT_FALSE(logged("NSJSONSerialization detected.")) << c.line;
    EXPECT_EQ(manager->apiKey(), c.key) << c.line;
  }
  // The lines were last cleared for the case with no readers, so this missing-key line comes from
  // that pass.
  EXPECT_TRUE(logged("pushhub_config.json seems to be missing a pushhub key."));

  // nullopt restores the normal selection, which finds the platform's reader again.
  PushHubManager::setJSONReadersForTesting(std::nullopt);
  manager->readConfigVersion(false);
  EXPECT_TRUE(logged("[PushHubManager] NSJSONSerialization detected."));
  EXPECT_EQ(manager->apiKey(), kAPIKey);
}

TEST_F(ConfigurationTest, AnotherApplicationsConfigurationIsReportedButUsed) {
  // A bundleId that differs from kBundleID is only logged: configbundleID takes the file's value,
  // and registration still reaches the server named by apiHost.
  writeFile("pushhub_config.json",
            "{\"pushhub\": {\"bundleId\": \"org.other.app\", \"apiKey\": \"" +
                std::string(kAPIKey) +
                "\", \"apiHost\": \"127.0.0.1:" + std::to_string(server_.port()) + "\"}}");
  auto manager = launch();
  EXPECT_EQ(manager->configbundleID(), "org.other.app");
  EXPECT_TRUE(logged("bundleId value org.other.app does not match your application bundle ID " +
                     std::string(kBundleID)));
  EXPECT_TRUE(waitFor("r", 1));
}

}  // namespace
}  // namespace pushtest

namespace pushtest {
namespace {

TEST_F(ConfigurationTest, TheShippedConfigurationsAreValid) {
  // The real resource files overwrite whatever the fixture put in the bundle, so the files that
  // ship are the ones that get parsed.
  for (const char* file : {"pushhub_config.json", "pushhub_config_debug.json"})
    std::filesystem::copy_file(kit::sourceDir() / "resources" / file, bundle() / file,
                               std::filesystem::copy_options::overwrite_existing);
  auto manager = fresh();
  EXPECT_EQ(manager->apiKey(), "KVTPUSH0000a0001");
  EXPECT_EQ(manager->configbundleID(), kBundleID);
  EXPECT_EQ(manager->pushHubAPIHost(), "127.0.0.1:8443");
  // A development profile switches the manager to the debug file and its 's' key.
  writeProfile(40, "development");
  manager = fresh();
  EXPECT_TRUE(manager->usingDebugConfig());
  EXPECT_EQ(manager->apiKey(), "KVTPUSH0000s0001");
  // lines_ is read under mutex_, the same lock held when it is cleared above.
  std::lock_guard lock(mutex_);
  for (const auto& line : lines_) EXPECT_EQ(line.find("ERROR"), std::string::npos) << line;
}

}  // namespace
}  // namespace pushtest
