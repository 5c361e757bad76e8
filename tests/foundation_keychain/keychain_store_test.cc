/*
 * Runs KeychainStore's static calls against whatever default keychain the test installs: an
 * in-memory one from the fixture, or one built on a sec::KeychainBackend that fails on demand.
 * Errors come back through an optional base::Error out-parameter, which stays untouched on
 * success, and KeychainStore::errorWithCode turns a status into that error. Argument checks run
 * before any keychain access, so a missing argument gives -1001 even over a failing backend.
 * TearDown clears the default so no keychain outlives its test.
 */
#include "foundation/keychain/keychain_store.h"

#include <gtest/gtest.h>

namespace {

// Every test runs against its own in-memory keychain.
class KeychainStoreTest : public ::testing::Test {
 protected:
  void SetUp() override { sec::setDefaultKeychain(keychain_); }
  void TearDown() override { sec::setDefaultKeychain(nullptr); }
  // Each test object creates its own keychain before SetUp installs it.
  std::shared_ptr<sec::Keychain> keychain_ = sec::Keychain::inMemory();
};

// A keychain that fails every call, to show that argument checks come first.
class BrokenBackend : public sec::KeychainBackend {
 public:
  // Fails both calls. The test below shows this failure surfaces to callers as -25291.
  sec::Status load(base::Data*) override { return sec::kNotAvailable; }
  sec::Status save(const base::Data&) override { return sec::kNotAvailable; }
};

// Storing under the same service and account again replaces the value instead of adding a second
// item.
TEST_F(KeychainStoreTest, StoringTwiceKeepsOneItemWithTheSecondValue) {
  ASSERT_TRUE(KeychainStore::setPassword("first", "KVT", "KVTEmail"));
  base::Error error;
  ASSERT_TRUE(KeychainStore::setPassword("second", "KVT", "KVTEmail", &error));
  EXPECT_EQ(error.code(), 0);  // untouched
  EXPECT_EQ(KeychainStore::passwordForService("KVT", "KVTEmail"), "second");
  auto accounts = KeychainStore::accountsForService("KVT");
  ASSERT_TRUE(accounts);
  ASSERT_EQ(accounts->size(), 1u);
  // Each account entry is a map of attributes keyed by the sec attribute names.
  EXPECT_EQ((*accounts)[0][sec::kAttrAccount].string(), "KVTEmail");
  EXPECT_EQ((*accounts)[0][sec::kAttrService].string(), "KVT");
}

TEST_F(KeychainStoreTest, ListsByServiceOrAll) {
  KeychainStore::setPassword("a", "KVT", "KVTEmail");
  KeychainStore::setPassword("b", "KVT", "KVTToken");
  KeychainStore::setPassword("c", "Other", "x");
  EXPECT_EQ(KeychainStore::accountsForService("KVT")->size(), 2u);
  EXPECT_EQ(KeychainStore::allAccounts()->size(), 3u);
  base::Error error;
  // A service with no items gives an empty result and the not-found status -25300, not an empty
  // list.
  EXPECT_FALSE(KeychainStore::accountsForService("None", &error));
  EXPECT_EQ(error.code(), -25300);
}

// Reads and deletes of an absent item all fail. The error has KeychainStore's own domain, status
// -25300 and its matching description.
TEST_F(KeychainStoreTest, ReadingWhatWasNeverStored) {
  base::Error error;
  EXPECT_FALSE(KeychainStore::passwordForService("KVT", "KVTToken", &error));
  EXPECT_EQ(error.domain(), KeychainStore::kErrorDomain);
  EXPECT_EQ(error.code(), -25300);
  EXPECT_EQ(error.localizedDescription(), "The specified item could not be found in the keychain");
  EXPECT_FALSE(KeychainStore::passwordDataForService("KVT", "KVTToken"));
  EXPECT_FALSE(KeychainStore::deletePasswordForService("KVT", "KVTToken", &error));
  EXPECT_EQ(error.code(), -25300);
}

// Each call misses one argument and is rejected with -1001 before the broken backend is reached.
// The backend's own answer, -25291, appears only once every argument is present.
TEST_F(KeychainStoreTest, MissingArgumentsReachNoKeychain) {
  sec::setDefaultKeychain(std::make_shared<sec::Keychain>(std::make_unique<BrokenBackend>()));
  const std::optional<std::string> none;
  struct Case {
    const char* name;
    std::function<bool(base::Error*)> call;
  };
  const Case cases[] = {
      {"read, no service",
       [&](base::Error* e) { return !!KeychainStore::passwordForService(none, "a", e); }},
      {"read, no account",
       [&](base::Error* e) { return !!KeychainStore::passwordDataForService("s", none, e); }},
      {"delete",
       [&](base::Error* e) { return KeychainStore::deletePasswordForService(none, "a", e); }},
      {"store, no password",
       [&](base::Error* e) { return KeychainStore::setPassword(none, "s", "a", e); }},
      {"store, no account",
       [&](base::Error* e) { return KeychainStore::setPasswordData(base::Data{1}, "s", none, e); }},
  };
  for (const auto& c : cases) {
    base::Error error;
    EXPECT_FALSE(c.call(&error)) << c.name;
    EXPECT_EQ(error.code(), -1001) << c.name;
    EXPECT_EQ(error.localizedDescription(), "Some of the arguments were invalid") << c.name;
  }
  // With arguments, the broken keychain answers.
  base::Error error;
  EXPECT_FALSE(KeychainStore::setPassword("p", "s", "a", &error));
  EXPECT_EQ(error.code(), -25291);
}

// Keeps what it is given until told to refuse writes, as a full disk would.
class RefusingBackend : public sec::KeychainBackend {
 public:
  // Hands back the last blob that was accepted and always succeeds.
  sec::Status load(base::Data* blob) override {
    *blob = blob_;
    return sec::kSuccess;
  }
  sec::Status save(const base::Data& blob) override {
    // While refusing, the stored blob stays as it was.
    if (refuse) return sec::kNotAvailable;
    blob_ = blob;
    return sec::kSuccess;
  }
  bool refuse = false;

 private:
  base::Data blob_;
};

TEST_F(KeychainStoreTest, FailedStoreKeepsTheOldPassword) {
  auto backend = std::make_unique<RefusingBackend>();
  // Ownership moves into the Keychain. The raw pointer still reaches the backend because that
  // keychain stays installed as the default for the rest of the test.
  RefusingBackend* raw = backend.get();
  sec::setDefaultKeychain(std::make_shared<sec::Keychain>(std::move(backend)));
  ASSERT_TRUE(KeychainStore::setPassword("old", "KVT", "KVTToken"));
  raw->refuse = true;
  base::Error error;
  EXPECT_FALSE(KeychainStore::setPassword("new", "KVT", "KVTToken", &error));
  EXPECT_EQ(error.code(), -25291);
  // The refused write leaves the earlier password readable.
  EXPECT_EQ(KeychainStore::passwordForService("KVT", "KVTToken"), "old");
}

// An empty password stores fine, but the string read returns nothing while the data read returns
// empty data. Binary data that is not UTF-8 reads back only as data, while UTF-8 text round-trips
// as a string.
TEST_F(KeychainStoreTest, EmptyAndBinaryPasswords) {
  ASSERT_TRUE(KeychainStore::setPassword("", "s", "empty"));
  EXPECT_FALSE(KeychainStore::passwordForService("s", "empty"));
  EXPECT_EQ(KeychainStore::passwordDataForService("s", "empty"), base::Data{});
  ASSERT_TRUE(KeychainStore::setPasswordData(base::Data{0xff, 0x00, 0xfe}, "s", "bin"));
  EXPECT_FALSE(KeychainStore::passwordForService("s", "bin"));  // not UTF-8
  EXPECT_EQ(KeychainStore::passwordDataForService("s", "bin"), (base::Data{0xff, 0x00, 0xfe}));
  ASSERT_TRUE(KeychainStore::setPassword("Grüße", "s", "text"));
  EXPECT_EQ(KeychainStore::passwordForService("s", "text"), "Grüße");
}

TEST_F(KeychainStoreTest, DeleteRemovesOnlyThatItem) {
  KeychainStore::setPassword("a", "KVT", "KVTEmail");
  KeychainStore::setPassword("b", "KVT", "KVTToken");
  EXPECT_TRUE(KeychainStore::deletePasswordForService("KVT", "KVTEmail"));
  EXPECT_FALSE(KeychainStore::passwordForService("KVT", "KVTEmail"));
  EXPECT_EQ(KeychainStore::passwordForService("KVT", "KVTToken"), "b");
}

// The accessibility setting is applied when an item is created. Resetting it to Default afterwards
// leaves the stored item's attribute unchanged and leaves the global setting as other tests
// expect.
TEST_F(KeychainStoreTest, AccessibilityIsGivenToNewItems) {
  KeychainStore::setAccessibilityType(sec::Accessibility::AfterFirstUnlockThisDeviceOnly);
  EXPECT_EQ(KeychainStore::accessibilityType(), sec::Accessibility::AfterFirstUnlockThisDeviceOnly);
  KeychainStore::setPassword("a", "s", "acc");
  KeychainStore::setAccessibilityType(sec::Accessibility::Default);
  auto accounts = KeychainStore::accountsForService("s");
  ASSERT_TRUE(accounts);
  EXPECT_EQ((*accounts)[0][sec::kAttrAccessible].string(), "afterFirstUnlockThisDeviceOnly");
}

// errorWithCode always keeps the status as the code. Each listed status gets its own text, while
// -1 gets a generic referral instead.
TEST(KeychainStoreErrors, DescriptionsByStatus) {
  const std::pair<int, const char*> table[] = {
      {-4, "Function or operation not implemented"},
      {-50, "One or more parameters passed to a function were not valid"},
      {-108, "Failed to allocate memory"},
      {-1001, "Some of the arguments were invalid"},
      {-25291, "No keychain is available. You may need to restart your computer"},
      {-25293, "The user name or passphrase you entered is not correct"},
      {-25299, "The specified item already exists in the keychain"},
      {-25300, "The specified item could not be found in the keychain"},
      {-25308, "User interaction is not allowed"},
      {-26275, "Unable to decode the provided data"},
      {-1, "Refer to SecBase.h for description"},
  };
  for (const auto& [status, text] : table) {
    base::Error e = KeychainStore::errorWithCode(status);
    EXPECT_EQ(e.code(), status);
    EXPECT_EQ(e.localizedDescription(), text);
  }
}

}  // namespace
