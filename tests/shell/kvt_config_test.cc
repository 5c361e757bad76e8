/*
 * Tests the KVTConfig entity on its own, created in the default store context: how eventName is
 * derived from secondScreenMode, and the exact text of description().
 */
#include "shell/model/kvt_config.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "foundation/persistence/managed_object_context_store_stack.h"
#include "foundation/persistence/managed_object_store_stack.h"
#include "tests/shell/shell_fixture.h"

namespace shelltest {
namespace {

class KVTConfigTest : public ShellTest {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    useStore();
  }
  std::shared_ptr<KVTConfig> make() {
    return std::dynamic_pointer_cast<KVTConfig>(
        ST_createInContext(KVTConfig::kEntityName, ST_defaultContext()));
  }
};

// eventName is the first known prefix secondScreenMode starts with: "sf2_voting_open" gives "sf2",
// "final" gives "fin", "pre-eventually" gives "pre-event". Matching is case-sensitive, so "SF1"
// fails; "pre" is too short; an empty or unset value gives nullopt.
TEST_F(KVTConfigTest, EventNameIsTheFirstMatchingPrefix) {
  const std::vector<std::pair<std::optional<std::string>, std::optional<std::string>>> cases = {
      {"sf1", "sf1"},
      {"sf2_voting_open", "sf2"},
      {"final", "fin"},
      {"pre-event", "pre-event"},
      {"pre-eventually", "pre-event"},
      {"pre", std::nullopt},
      {"SF1", std::nullopt},
      {"", std::nullopt},
      {std::nullopt, std::nullopt},
  };
  for (const auto& [mode, expected] : cases) {
    auto config = make();
    ASSERT_TRUE(config);
    // A nullopt mode leaves the attribute unset on the fresh row.
    if (mode) config->setValue("secondScreenMode", *mode);
    EXPECT_EQ(config->eventName(), expected) << mode.value_or("(none)");
  }
}

// The description is matched character for character, labels and order included. Unset attributes
// print as (null), and booleans print as 0 or 1.
TEST_F(KVTConfigTest, DescriptionListsEveryAttributeInOrder) {
  auto config = make();
  ASSERT_TRUE(config);
  config->setValue("etag", "v1");
  config->setValue("secondScreenMode", "fin");
  config->setValue("de_DE_TwitterAccount", "de_account");
  config->setValue("allowConnectRegistration", true);
  EXPECT_EQ(config->description(),
            "etag: v1, secondScreenWinnerURI: (null), secondScreenModeOpt: fin, heartbeatURI: "
            "(null), connectPlatform: (null), greenroom: (null), votingGateway: (null), "
            "allowMusicShop: 0, allowConnectRegistration: 1, defaultTwitterAccount: (null), "
            "de_DE_TwitterAccounts: de_account, sv_SE_TwitterAccount: (null), "
            "nl_NL_TwitterAccount: (null), final: (null), semiFinal1: (null), semiFinal2 (null)");
}

}  // namespace
}  // namespace shelltest
