#include "platform/security/keychain.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <thread>

#include "platform/base/device_settings.h"
#include "platform/base/write_failure.h"
#include "tests/kit/files.h"
#include "tests/kit/own_tmpfs.h"
#include "tests/kit/temp_dir.h"
#include "tests/security/security_fixtures.h"

namespace {

using sec::ItemClass;
using sec::Keychain;
using sec::Match;
using sec::Query;

base::Data bytes(std::string_view s) { return base::Data(s.begin(), s.end()); }

Query password(std::string service, std::string account) {
  Query q;
  q.itemClass = ItemClass::GenericPassword;
  q.service = std::move(service);
  q.account = std::move(account);
  return q;
}

Query withData(Query q, std::string_view data) {
  q.data = bytes(data);
  return q;
}

base::Data readData(Keychain& kc, Query q) {
  q.returnData = true;
  std::vector<Match> m;
  if (kc.copyMatching(q, &m) != sec::kSuccess) return bytes("<none>");
  return m.at(0).data;
}

TEST(KeychainTest, GenericPasswordLifecycle) {
  auto kc = Keychain::inMemory();
  ASSERT_EQ(kc->add(withData(password("KVT", "KVTEmail"), "a@b.c")), sec::kSuccess);
  EXPECT_EQ(kc->add(withData(password("KVT", "KVTEmail"), "other")), sec::kDuplicateItem);
  ASSERT_EQ(kc->add(withData(password("KVT", "KVTToken"), "tok")), sec::kSuccess);
  ASSERT_EQ(kc->add(withData(password("Other", "KVTEmail"), "x")), sec::kSuccess);
  EXPECT_EQ(readData(*kc, password("KVT", "KVTEmail")), bytes("a@b.c"));

  Query all;
  all.service = "KVT";
  all.matchAll = true;
  all.returnAttributes = true;
  std::vector<Match> found;
  ASSERT_EQ(kc->copyMatching(all, &found), sec::kSuccess);
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0].attributes[sec::kAttrAccount].string(), "KVTEmail");
  EXPECT_EQ(found[1].attributes[sec::kAttrService].string(), "KVT");
  EXPECT_TRUE(found[0].data.empty());  // not asked for

  Query change;
  change.data = bytes("new@b.c");
  change.accessible = sec::Accessibility::AfterFirstUnlock;
  ASSERT_EQ(kc->update(password("KVT", "KVTEmail"), change), sec::kSuccess);
  EXPECT_EQ(readData(*kc, password("KVT", "KVTEmail")), bytes("new@b.c"));
  Query rename;
  rename.account = "KVTToken";
  EXPECT_EQ(kc->update(password("KVT", "KVTEmail"), rename), sec::kDuplicateItem);
  EXPECT_EQ(kc->update(password("KVT", "missing"), change), sec::kItemNotFound);

  ASSERT_EQ(kc->remove(password("KVT", "KVTEmail")), sec::kSuccess);
  EXPECT_EQ(kc->remove(password("KVT", "KVTEmail")), sec::kItemNotFound);
  std::vector<Match> none;
  EXPECT_EQ(kc->copyMatching(password("KVT", "KVTEmail"), &none), sec::kItemNotFound);
  EXPECT_EQ(readData(*kc, password("Other", "KVTEmail")), bytes("x"));
}

TEST(KeychainTest, MalformedRequestsAreParameterErrors) {
  auto kc = Keychain::inMemory();
  std::vector<Match> m;
  EXPECT_EQ(kc->add(password("s", "a")), sec::kParam);  // no data
  Query keyWithService;
  keyWithService.itemClass = ItemClass::Key;
  keyWithService.service = "s";
  EXPECT_EQ(kc->copyMatching(keyWithService, &m), sec::kParam);
  Query badKey;
  badKey.itemClass = ItemClass::Key;
  badKey.data = bytes("not a key");
  EXPECT_EQ(kc->add(badKey), sec::kDecode);
  Query identityWithoutRef;
  identityWithoutRef.itemClass = ItemClass::Identity;
  EXPECT_EQ(kc->add(identityWithoutRef), sec::kParam);
}

TEST(KeychainTest, KeysMatchTheirTagByteForByte) {
  auto kc = Keychain::inMemory();
  // Two tags of 40 and 41 bytes, the longer one the shorter plus a NUL.
  std::string tag40 = "org.example.kvt.voting.publickey.tag.012";
  ASSERT_EQ(tag40.size(), 40u);
  base::Data shortTag = bytes(tag40);
  base::Data longTag = shortTag;
  longTag.push_back(0);

  Keychain::KeyPairParameters params;
  params.bits = 1024;
  params.publicTag = shortTag;
  params.privateTag = longTag;
  std::shared_ptr<const sec::Key> pub, priv;
  ASSERT_EQ(kc->generateKeyPair(params, &pub, &priv), sec::kSuccess);

  auto keyQuery = [](base::Data tag) {
    Query q;
    q.itemClass = ItemClass::Key;
    q.applicationTag = std::move(tag);
    q.returnData = true;
    q.returnAttributes = true;
    return q;
  };
  std::vector<Match> m;
  ASSERT_EQ(kc->copyMatching(keyQuery(shortTag), &m), sec::kSuccess);
  EXPECT_EQ(m[0].attributes[sec::kAttrKeyClass].string(), "public");
  EXPECT_EQ(m[0].data, pub->pkcs1());
  EXPECT_EQ(m[0].attributes[sec::kAttrKeySizeInBits].intValue(), 1024);
  ASSERT_EQ(kc->copyMatching(keyQuery(longTag), &m), sec::kSuccess);
  EXPECT_EQ(m[0].attributes[sec::kAttrKeyClass].string(), "private");
  EXPECT_EQ(m[0].data, priv->pkcs1());
  base::Data otherTag = longTag;
  otherTag.push_back(0);
  EXPECT_EQ(kc->copyMatching(keyQuery(otherTag), &m), sec::kItemNotFound);

  // A second pair under the same tags stays beside the first.
  ASSERT_EQ(kc->generateKeyPair(params, nullptr, nullptr), sec::kSuccess);
  Query both = keyQuery(longTag);
  both.matchAll = true;
  ASSERT_EQ(kc->copyMatching(both, &m), sec::kSuccess);
  EXPECT_EQ(m.size(), 2u);

  // Adding the same key under the same tag twice is a duplicate.
  Query add;
  add.itemClass = ItemClass::Key;
  add.key = priv;
  add.applicationTag = longTag;
  EXPECT_EQ(kc->add(add), sec::kDuplicateItem);

  Query relabel;
  relabel.label = "signing key";
  Query byTag;
  byTag.itemClass = ItemClass::Key;
  byTag.applicationTag = longTag;
  ASSERT_EQ(kc->update(byTag, relabel), sec::kSuccess);
  Query byLabel;
  byLabel.itemClass = ItemClass::Key;
  byLabel.label = "signing key";
  byLabel.matchAll = true;
  ASSERT_EQ(kc->copyMatching(byLabel, &m), sec::kSuccess);
  EXPECT_EQ(m.size(), 2u);  // both private keys, not the public ones
  Query badChange;
  badChange.data = bytes("x");
  EXPECT_EQ(kc->update(byTag, badChange), sec::kParam);

  ASSERT_EQ(kc->remove(byTag), sec::kSuccess);
  EXPECT_EQ(kc->copyMatching(keyQuery(longTag), &m), sec::kItemNotFound);
  EXPECT_EQ(kc->copyMatching(keyQuery(shortTag), &m), sec::kSuccess);
}

TEST(KeychainTest, NonPermanentKeysAreNotStored) {
  auto kc = Keychain::inMemory();
  Keychain::KeyPairParameters params;
  params.bits = 1024;
  params.permanent = false;
  std::shared_ptr<const sec::Key> pub, priv;
  ASSERT_EQ(kc->generateKeyPair(params, &pub, &priv), sec::kSuccess);
  ASSERT_TRUE(pub && priv);
  Query q;
  q.itemClass = ItemClass::Key;
  std::vector<Match> m;
  EXPECT_EQ(kc->copyMatching(q, &m), sec::kItemNotFound);
}

TEST(KeychainTest, CertificatesAddFindUpdateDelete) {
  auto kc = Keychain::inMemory();
  auto issued = fixtures::makeCertificate("Someone", fixtures::testKey(2), nullptr, 9);
  Query add;
  add.itemClass = ItemClass::Certificate;
  add.data = issued.certificate->der();
  add.returnPersistentRef = true;
  Match added;
  ASSERT_EQ(kc->add(add, &added), sec::kSuccess);
  EXPECT_FALSE(added.persistentRef.empty());
  EXPECT_EQ(kc->add(add), sec::kDuplicateItem);

  Query find;
  find.itemClass = ItemClass::Certificate;
  find.subject = issued.certificate->subject();
  find.returnRef = true;
  find.returnAttributes = true;
  std::vector<Match> m;
  ASSERT_EQ(kc->copyMatching(find, &m), sec::kSuccess);
  EXPECT_EQ(m[0].attributes[sec::kAttrLabel].string(), "Someone");  // subject by default
  ASSERT_TRUE(m[0].certificate);
  EXPECT_EQ(m[0].certificate->der(), issued.certificate->der());

  Query relabel;
  relabel.label = "Renamed";
  ASSERT_EQ(kc->update(find, relabel), sec::kSuccess);
  Query byLabel;
  byLabel.itemClass = ItemClass::Certificate;
  byLabel.label = "Renamed";
  ASSERT_EQ(kc->copyMatching(byLabel, &m), sec::kSuccess);

  Query byRef;
  byRef.itemClass = ItemClass::Certificate;
  byRef.persistentRef = added.persistentRef;
  ASSERT_EQ(kc->remove(byRef), sec::kSuccess);
  EXPECT_EQ(kc->copyMatching(find, &m), sec::kItemNotFound);
}

TEST(KeychainTest, IdentityNeedsItsPrivateKey) {
  auto kc = Keychain::inMemory();
  base::Data tag = bytes("org.example.private");
  tag.push_back(0);
  auto key = fixtures::testKey(0);
  auto cert = fixtures::makeCertificate("Client", key, nullptr, 5).certificate;

  Query addCert;
  addCert.itemClass = ItemClass::Certificate;
  addCert.certificate = cert;
  ASSERT_EQ(kc->add(addCert), sec::kSuccess);

  Query find;
  find.itemClass = ItemClass::Identity;
  find.applicationTag = tag;
  find.returnRef = true;
  find.returnPersistentRef = true;
  std::vector<Match> m;
  EXPECT_EQ(kc->copyMatching(find, &m), sec::kItemNotFound);  // certificate alone

  Query addKey;
  addKey.itemClass = ItemClass::Key;
  addKey.data = key->pkcs1();
  addKey.keyClass = sec::KeyClass::Private;
  addKey.applicationTag = tag;
  ASSERT_EQ(kc->add(addKey), sec::kSuccess);
  ASSERT_EQ(kc->copyMatching(find, &m), sec::kSuccess);
  ASSERT_TRUE(m[0].identity);
  EXPECT_EQ(m[0].identity->certificate()->der(), cert->der());
  EXPECT_EQ(m[0].identity->privateKey()->modulus(), key->modulus());
  EXPECT_NE(m[0].identity->privateKeyPEM().find("PRIVATE KEY"), std::string::npos);

  // Deleting the identity by its persistent reference takes both halves.
  Query byRef;
  byRef.persistentRef = m[0].persistentRef;
  ASSERT_EQ(kc->remove(byRef), sec::kSuccess);
  EXPECT_EQ(kc->copyMatching(find, &m), sec::kItemNotFound);
  Query anyCert;
  anyCert.itemClass = ItemClass::Certificate;
  EXPECT_EQ(kc->copyMatching(anyCert, &m), sec::kItemNotFound);
}

TEST(KeychainTest, AddingAnIdentityReusesTheStoredKey) {
  auto kc = Keychain::inMemory();
  base::Data tag = bytes("private-tag");
  auto key = fixtures::testKey(1);
  Query addKey;
  addKey.itemClass = ItemClass::Key;
  addKey.key = key;
  addKey.applicationTag = tag;
  ASSERT_EQ(kc->add(addKey), sec::kSuccess);

  // As a PKCS#12 import gives it: the same key in a new object, no tag.
  auto identity = sec::Identity::make(fixtures::makeCertificate("Me", key, nullptr, 3).certificate,
                                      sec::Key::fromPKCS1(key->pkcs1(), sec::KeyClass::Private));
  Query add;
  add.itemClass = ItemClass::Identity;
  add.identity = identity;
  add.label = "Voting";
  add.returnPersistentRef = true;
  Match added;
  ASSERT_EQ(kc->add(add, &added), sec::kSuccess);
  EXPECT_FALSE(added.persistentRef.empty());
  EXPECT_EQ(kc->add(add), sec::kDuplicateItem);

  Query find;
  find.itemClass = ItemClass::Identity;
  find.applicationTag = tag;
  find.returnPersistentRef = true;
  find.returnAttributes = true;
  std::vector<Match> m;
  ASSERT_EQ(kc->copyMatching(find, &m), sec::kSuccess);
  EXPECT_EQ(m[0].persistentRef, added.persistentRef);
  EXPECT_EQ(m[0].attributes[sec::kAttrLabel].string(), "Voting");

  Query relabel;
  relabel.label = "Renamed";
  ASSERT_EQ(kc->update(find, relabel), sec::kSuccess);
  ASSERT_EQ(kc->copyMatching(find, &m), sec::kSuccess);
  EXPECT_EQ(m[0].attributes[sec::kAttrLabel].string(), "Renamed");
  Query keys;
  keys.itemClass = ItemClass::Key;
  keys.matchAll = true;
  ASSERT_EQ(kc->copyMatching(keys, &m), sec::kSuccess);
  EXPECT_EQ(m.size(), 1u);
}

class KeychainFileTest : public ::testing::Test {
 protected:
  std::filesystem::path db() const { return dir_.path() / "keychain.db"; }
  std::filesystem::path keyFile() const { return dir_.path() / "keychain.key"; }
  kit::TempDir dir_;
};

TEST_F(KeychainFileTest, SurvivesReopeningAndIsSealed) {
  {
    auto kc = Keychain::inDirectory(dir_.path());
    ASSERT_EQ(kc->add(withData(password("KVT", "KVTToken"), "secret-token-value")), sec::kSuccess);
  }
  struct stat st {};
  ASSERT_EQ(::stat(keyFile().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat(db().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  std::ifstream in(db(), std::ios::binary);
  std::string raw((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(raw.find("secret-token-value"), std::string::npos);
  EXPECT_EQ(raw.find("KVTToken"), std::string::npos);

  auto again = Keychain::inDirectory(dir_.path());
  EXPECT_EQ(readData(*again, password("KVT", "KVTToken")), bytes("secret-token-value"));
}

TEST_F(KeychainFileTest, UnreadableWithoutItsKeyAndNeverOverwritten) {
  ASSERT_EQ(Keychain::inDirectory(dir_.path())->add(withData(password("s", "a"), "v")),
            sec::kSuccess);
  std::filesystem::rename(keyFile(), dir_.path() / "elsewhere");
  auto kc = Keychain::inDirectory(dir_.path());
  std::vector<Match> m;
  EXPECT_EQ(kc->copyMatching(password("s", "a"), &m), sec::kDecode);
  EXPECT_EQ(kc->add(withData(password("s", "b"), "v")), sec::kDecode);
  EXPECT_FALSE(std::filesystem::exists(keyFile()));  // no new key hides the loss

  // With the key back, everything is there.
  std::filesystem::rename(dir_.path() / "elsewhere", keyFile());
  EXPECT_EQ(readData(*kc, password("s", "a")), bytes("v"));
}

TEST_F(KeychainFileTest, AnyFlippedByteIsRefused) {
  ASSERT_EQ(Keychain::inDirectory(dir_.path())->add(withData(password("s", "a"), "v")),
            sec::kSuccess);
  std::ifstream in(db(), std::ios::binary);
  base::Data original((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  in.close();
  // Header, nonce, body and tag.
  for (std::size_t at :
       {std::size_t{0}, std::size_t{7}, original.size() / 2, original.size() - 1}) {
    base::Data flipped = original;
    flipped[at] ^= 0x01;
    std::ofstream(db(), std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(flipped.data()),
               static_cast<std::streamsize>(flipped.size()));
    auto kc = Keychain::inDirectory(dir_.path());
    std::vector<Match> m;
    EXPECT_EQ(kc->copyMatching(password("s", "a"), &m), sec::kDecode) << "byte " << at;
    EXPECT_EQ(kc->remove(password("s", "a")), sec::kDecode);
  }
  std::ofstream(db(), std::ios::binary | std::ios::trunc).write("KV", 2);
  std::vector<Match> m;
  EXPECT_EQ(Keychain::inDirectory(dir_.path())->copyMatching(password("s", "a"), &m), sec::kDecode);
}

TEST_F(KeychainFileTest, DefaultKeychainFollowsTheDeviceDirectory) {
  auto saved = *base::device();
  base::DeviceSettings settings = saved;
  settings.deviceDirectory = (dir_.path() / "device").string();
  base::setDevice(settings);
  ASSERT_EQ(sec::defaultKeychain()->add(withData(password("s", "a"), "v")), sec::kSuccess);
  EXPECT_TRUE(std::filesystem::exists(dir_.path() / "device" / "keychain.db"));

  settings.deviceDirectory.clear();
  base::setDevice(settings);
  std::vector<Match> m;
  EXPECT_EQ(sec::defaultKeychain()->copyMatching(password("s", "a"), &m), sec::kNotAvailable);

  auto memory = Keychain::inMemory();
  sec::setDefaultKeychain(memory);
  EXPECT_EQ(sec::defaultKeychain(), memory);
  sec::setDefaultKeychain(nullptr);
  base::setDevice(saved);
}

TEST_F(KeychainFileTest, ConcurrentUseFromEightThreads) {
  auto kc = Keychain::inDirectory(dir_.path());
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([kc, t] {
      for (int i = 0; i < 10; ++i) {
        std::string account = std::to_string(t) + "-" + std::to_string(i);
        EXPECT_EQ(kc->add(withData(password("svc", account), account)), sec::kSuccess);
        EXPECT_EQ(readData(*kc, password("svc", account)), bytes(account));
        if (i % 2) {
          EXPECT_EQ(kc->remove(password("svc", account)), sec::kSuccess);
        }
      }
    });
  }
  for (auto& th : threads) th.join();
  Query all;
  all.service = "svc";
  all.matchAll = true;
  std::vector<Match> m;
  ASSERT_EQ(Keychain::inDirectory(dir_.path())->copyMatching(all, &m), sec::kSuccess);
  EXPECT_EQ(m.size(), 40u);
}

class KeychainModeTest : public KeychainFileTest, public ::testing::WithParamInterface<unsigned> {};

TEST_P(KeychainModeTest, FolderAndFilesAreTheUsersAloneWhateverTheUmask) {
  kit::UmaskScope umask(GetParam());
  auto folder = dir_.path() / "device" / "keys";
  ASSERT_EQ(Keychain::inDirectory(folder)->add(withData(password("s", "a"), "v")), sec::kSuccess);
  EXPECT_EQ(kit::modeOf(dir_.path() / "device"), 0700);
  EXPECT_EQ(kit::modeOf(folder), 0700);
  for (const char* name : {"keychain.db", "keychain.key", "keychain.lock"})
    EXPECT_EQ(kit::modeOf(folder / name), 0600) << name;
}

TEST_F(KeychainFileTest, AnOpenFolderThatExistsIsClosedToOthers) {
  auto folder = dir_.path() / "device";
  std::filesystem::create_directories(folder);
  ASSERT_EQ(::chmod(folder.c_str(), 0755), 0);
  const int parent = kit::modeOf(dir_.path());
  ASSERT_EQ(Keychain::inDirectory(folder)->add(withData(password("s", "a"), "v")), sec::kSuccess);
  EXPECT_EQ(kit::modeOf(folder), 0700);
  EXPECT_EQ(kit::modeOf(dir_.path()), parent) << "only the keychain's own folder changes";
}

INSTANTIATE_TEST_SUITE_P(Umasks, KeychainModeTest, ::testing::Values(0000u, 0022u));

TEST_F(KeychainFileTest, PlantedLinkAtTheTemporaryFileIsNotFollowed) {
  auto target = dir_.path() / "victim";
  std::ofstream(target) << "keep me";
  std::filesystem::create_symlink(target, dir_.path() / "keychain.db.tmp");
  ASSERT_EQ(Keychain::inDirectory(dir_.path())->add(withData(password("s", "a"), "v")),
            sec::kSuccess);
  std::ifstream in(target);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text, "keep me");
  EXPECT_FALSE(std::filesystem::is_symlink(db()));
  EXPECT_EQ(readData(*Keychain::inDirectory(dir_.path()), password("s", "a")), bytes("v"));
}

TEST_F(KeychainFileTest, LooseOrForeignKeyFileIsRefused) {
  ASSERT_EQ(Keychain::inDirectory(dir_.path())->add(withData(password("s", "a"), "v")),
            sec::kSuccess);
  ASSERT_EQ(::chmod(keyFile().c_str(), 0640), 0);
  std::vector<Match> m;
  EXPECT_EQ(Keychain::inDirectory(dir_.path())->copyMatching(password("s", "a"), &m),
            sec::kNotAvailable);
  EXPECT_EQ(Keychain::inDirectory(dir_.path())->add(withData(password("s", "b"), "v")),
            sec::kNotAvailable);
  ASSERT_EQ(::chmod(keyFile().c_str(), 0600), 0);
  EXPECT_EQ(readData(*Keychain::inDirectory(dir_.path()), password("s", "a")), bytes("v"));

  // A link, even to a good key, is never followed: the file beside it
  // cannot be read (and may be set aside).
  std::filesystem::rename(keyFile(), dir_.path() / "real.key");
  std::filesystem::create_symlink(dir_.path() / "real.key", keyFile());
  EXPECT_EQ(Keychain::inDirectory(dir_.path())->copyMatching(password("s", "a"), &m), sec::kDecode);
  std::filesystem::remove(keyFile());
  std::filesystem::rename(dir_.path() / "real.key", keyFile());

  if (::geteuid() != 0) GTEST_SKIP() << "needs to hand the key file to another user";
  ASSERT_EQ(::chown(keyFile().c_str(), 65534, 65534), 0);
  EXPECT_EQ(Keychain::inDirectory(dir_.path())->copyMatching(password("s", "a"), &m),
            sec::kNotAvailable);
}

TEST_F(KeychainFileTest, EmptyKeyFileIsReplacedOnlyWithoutData) {
  // What a crash during the very first save leaves: an empty key, no data.
  std::ofstream(keyFile()).close();
  ::chmod(keyFile().c_str(), 0600);
  ASSERT_EQ(Keychain::inDirectory(dir_.path())->add(withData(password("s", "a"), "v")),
            sec::kSuccess);
  EXPECT_EQ(std::filesystem::file_size(keyFile()), 32u);
  EXPECT_EQ(readData(*Keychain::inDirectory(dir_.path()), password("s", "a")), bytes("v"));

  // Beside data, an empty key is an error and the data is left alone.
  std::ifstream in(db(), std::ios::binary);
  std::string before((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  in.close();
  std::ofstream(keyFile(), std::ios::trunc).close();
  auto kc = Keychain::inDirectory(dir_.path());
  std::vector<Match> m;
  EXPECT_EQ(kc->copyMatching(password("s", "a"), &m), sec::kDecode);
  EXPECT_EQ(kc->add(withData(password("s", "b"), "v")), sec::kDecode);
  EXPECT_EQ(std::filesystem::file_size(keyFile()), 0u);
  std::ifstream again(db(), std::ios::binary);
  std::string after((std::istreambuf_iterator<char>(again)), std::istreambuf_iterator<char>());
  EXPECT_EQ(after, before);
}

TEST_F(KeychainFileTest, TwoKeychainsOnOneFolderKeepEachOthersItems) {
  auto first = Keychain::inDirectory(dir_.path());
  auto second = Keychain::inDirectory(dir_.path());
  // Both have read the (empty) store before either writes.
  std::vector<Match> m;
  EXPECT_EQ(first->copyMatching(password("s", "a"), &m), sec::kItemNotFound);
  EXPECT_EQ(second->copyMatching(password("s", "b"), &m), sec::kItemNotFound);
  ASSERT_EQ(first->add(withData(password("s", "a"), "one")), sec::kSuccess);
  ASSERT_EQ(second->add(withData(password("s", "b"), "two")), sec::kSuccess);
  EXPECT_EQ(first->add(withData(password("s", "b"), "dup")), sec::kDuplicateItem);
  EXPECT_EQ(readData(*first, password("s", "b")), bytes("two"));
  ASSERT_EQ(first->remove(password("s", "a")), sec::kSuccess);
  EXPECT_EQ(second->copyMatching(password("s", "a"), &m), sec::kItemNotFound);

  // And from threads, each with its own keychain object.
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([this, t] {
      auto kc = Keychain::inDirectory(dir_.path());
      for (int i = 0; i < 5; ++i) {
        std::string account = std::to_string(t) + "-" + std::to_string(i);
        EXPECT_EQ(kc->add(withData(password("svc", account), account)), sec::kSuccess);
      }
    });
  }
  for (auto& th : threads) th.join();
  Query all;
  all.service = "svc";
  all.matchAll = true;
  ASSERT_EQ(first->copyMatching(all, &m), sec::kSuccess);
  EXPECT_EQ(m.size(), 20u);
}

// Anything but a regular file where the keychain file or its key belongs
// cannot be read, as a file that fails to decode: it is set aside as it is
// (a link moved, never followed) together with the other file, under a name
// nothing has, and a new keychain starts.
TEST_F(KeychainFileTest, WhatIsNotARegularFileIsSetAsideAsItIs) {
  namespace fs = std::filesystem;
  const fs::path outside = dir_.path() / "outside";
  std::ofstream(outside) << "not ours";
  struct Kind {
    const char* name;
    std::function<void(const fs::path&)> make;
    std::function<bool(const fs::path&)> is;
  } kinds[] = {
      {"folder", [](const fs::path& p) { fs::create_directory(p); },
       [](const fs::path& p) { return fs::is_directory(fs::symlink_status(p)); }},
      {"pipe", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); },
       [](const fs::path& p) { return fs::is_fifo(fs::symlink_status(p)); }},
      {"dangling link", [&](const fs::path& p) { fs::create_symlink(dir_.path() / "nowhere", p); },
       [&](const fs::path& p) {
         return fs::is_symlink(p) && fs::read_symlink(p) == dir_.path() / "nowhere";
       }},
      {"link to a file", [&](const fs::path& p) { fs::create_symlink(outside, p); },
       [&](const fs::path& p) { return fs::is_symlink(p) && fs::read_symlink(p) == outside; }},
  };
  int n = 0;
  for (const char* name : {"keychain.db", "keychain.key"}) {
    for (const auto& kind : kinds) {
      SCOPED_TRACE(std::string(name) + " as a " + kind.name);
      const fs::path folder = dir_.path() / std::to_string(++n);
      ASSERT_EQ(Keychain::inDirectory(folder)->add(withData(password("s", "a"), "v")),
                sec::kSuccess);
      fs::remove(folder / name);
      kind.make(folder / name);

      auto kc = Keychain::inDirectory(folder);
      std::vector<Match> m;
      EXPECT_EQ(kc->copyMatching(password("s", "a"), &m), sec::kDecode);
      EXPECT_EQ(kc->add(withData(password("s", "b"), "v")), sec::kDecode);
      EXPECT_TRUE(kind.is(folder / name)) << "written over";
      std::string file, movedTo, error;
      ASSERT_EQ(kc->setAsideIfDamaged(&file, &movedTo, &error), sec::kSuccess) << error;
      EXPECT_EQ(file, (folder / "keychain.db").string());
      EXPECT_EQ(movedTo, (folder / "keychain.db.damaged").string());
      EXPECT_TRUE(kind.is(folder / (std::string(name) + ".damaged")));
      const std::string other = name == std::string("keychain.db") ? "keychain.key" : "keychain.db";
      EXPECT_TRUE(fs::is_regular_file(folder / (other + ".damaged")));
      EXPECT_FALSE(fs::exists(dir_.path() / "nowhere"));
      EXPECT_EQ(kit::readFile(outside), "not ours");

      ASSERT_EQ(kc->add(withData(password("s", "b"), "new")), sec::kSuccess);
      EXPECT_EQ(readData(*Keychain::inDirectory(folder), password("s", "b")), bytes("new"));
    }
  }

  // A key in the way of the very first file goes aside alone.
  const fs::path first = dir_.path() / "first";
  fs::create_directories(first / "keychain.key");
  auto kc = Keychain::inDirectory(first);
  EXPECT_EQ(kc->add(withData(password("s", "a"), "v")), sec::kDecode);
  std::string file, movedTo, error;
  ASSERT_EQ(kc->setAsideIfDamaged(&file, &movedTo, &error), sec::kSuccess) << error;
  EXPECT_EQ(file, (first / "keychain.key").string());
  EXPECT_EQ(movedTo, (first / "keychain.key.damaged").string());
  EXPECT_TRUE(fs::is_directory(first / "keychain.key.damaged"));
  EXPECT_EQ(kc->add(withData(password("s", "a"), "v")), sec::kSuccess);

  // A name taken by an earlier set-aside is never reused.
  fs::remove(first / "keychain.db");
  fs::create_directory(first / "keychain.db");
  ASSERT_EQ(kc->setAsideIfDamaged(&file, &movedTo, &error), sec::kSuccess) << error;
  EXPECT_EQ(movedTo, (first / "keychain.db.damaged-2").string());
  EXPECT_TRUE(fs::is_directory(first / "keychain.key.damaged"));
  EXPECT_TRUE(fs::is_regular_file(first / "keychain.key.damaged-2"));
}

// A damaged file that cannot be moved (a folder this user may not change)
// is named with the system's reason, and nothing moves.
TEST_F(KeychainFileTest, ADamagedFileThatCannotBeMovedIsNamedWithWhy) {
  namespace fs = std::filesystem;
  ASSERT_EQ(Keychain::inDirectory(dir_.path())->add(withData(password("s", "a"), "v")),
            sec::kSuccess);
  fs::remove(db());
  fs::create_directory(db());
  ASSERT_EQ(::chmod(dir_.path().c_str(), 0500), 0);
  std::string file, movedTo, error;
  sec::Status status;
  {
    kit::PermissionsHold hold;
    status = Keychain::inDirectory(dir_.path())->setAsideIfDamaged(&file, &movedTo, &error);
  }
  ASSERT_EQ(::chmod(dir_.path().c_str(), 0700), 0);
  EXPECT_EQ(status, sec::kNotAvailable);
  EXPECT_EQ(file, db().string());
  EXPECT_EQ(error, std::strerror(EACCES));
  EXPECT_TRUE(movedTo.empty());
  EXPECT_TRUE(fs::is_directory(db()));
  EXPECT_TRUE(fs::is_regular_file(keyFile()));
  EXPECT_FALSE(fs::exists(dir_.path() / "keychain.db.damaged"));
  EXPECT_FALSE(fs::exists(dir_.path() / "keychain.key.damaged"));
}

// A save that fails for want of room or write access is noted, naming the
// file it could not write; the keychain as it was stays.
TEST_F(KeychainFileTest, ASaveWithoutRoomOrAccessIsNotedNamingTheFile) {
  namespace fs = std::filesystem;
  const fs::path full = dir_.path() / "full";
  // Room for the key, none for the file it seals.
  auto run = kit::runOnOwnTmpfs(full, "size=4k", [&] {
    base::takeWriteFailure();
    const auto status = Keychain::inDirectory(full)->add(withData(password("s", "a"), "v"));
    auto failed = base::takeWriteFailure();
    if (!failed) return "nothing noted, status " + std::to_string(status);
    return failed->what + " " + failed->path + ": " + failed->message +
           (fs::exists(full / "keychain.db.tmp") ? " | the temporary file left" : "");
  });
  if (run.refused.empty()) {
    EXPECT_EQ(run.result,
              "the keychain " + (full / "keychain.db").string() + ": " + std::strerror(ENOSPC));
  }

  // A folder that cannot be written, its lock made before, has no room for
  // the key.
  std::ofstream(dir_.path() / "keychain.lock").close();
  ASSERT_EQ(::chmod(dir_.path().c_str(), 0500), 0);
  base::takeWriteFailure();
  sec::Status status;
  {
    kit::PermissionsHold hold;
    status = Keychain::inDirectory(dir_.path())->add(withData(password("s", "a"), "v"));
  }
  ASSERT_EQ(::chmod(dir_.path().c_str(), 0700), 0);
  EXPECT_EQ(status, sec::kNotAvailable);
  auto failed = base::takeWriteFailure();
  ASSERT_TRUE(failed);
  EXPECT_EQ(failed->what + " " + failed->path + ": " + failed->message,
            "the keychain " + keyFile().string() + ": " + std::strerror(EACCES));
  if (!run.refused.empty()) GTEST_SKIP() << run.refused;
}

// Something else where the lock or the temporary file belongs holds nothing
// of the keychain and is not its to move: the keychain file is named with
// what is wrong, and nothing moves.
TEST_F(KeychainFileTest, ALockOrTemporaryFileThatIsNoFileIsNamedAndNothingMoves) {
  namespace fs = std::filesystem;
  ASSERT_EQ(Keychain::inDirectory(dir_.path())->add(withData(password("s", "a"), "v")),
            sec::kSuccess);
  const fs::path lock = dir_.path() / "keychain.lock";
  const fs::path temp = dir_.path() / "keychain.db.tmp";
  struct Case {
    fs::path path;
    bool pipe;
    std::string problem;
  } cases[] = {
      {lock, false, "cannot be used: its lock file " + lock.string() + " is a folder"},
      {lock, true, "cannot be used: its lock file " + lock.string() + " is a pipe"},
      {temp, false, "cannot be written: its temporary file " + temp.string() + " is a folder"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.problem);
    fs::remove(c.path);
    if (c.pipe)
      ASSERT_EQ(::mkfifo(c.path.c_str(), 0600), 0);
    else
      ASSERT_TRUE(fs::create_directory(c.path));
    std::string file, movedTo, error, problem;
    EXPECT_EQ(
        Keychain::inDirectory(dir_.path())->setAsideIfDamaged(&file, &movedTo, &error, &problem),
        sec::kNotAvailable);
    EXPECT_EQ(file, db().string());
    EXPECT_EQ(problem, c.problem);
    EXPECT_TRUE(movedTo.empty());
    EXPECT_TRUE(error.empty());
    EXPECT_FALSE(fs::exists(dir_.path() / "keychain.db.damaged"));
    EXPECT_FALSE(fs::exists(dir_.path() / "keychain.key.damaged"));
    fs::remove(c.path);
    EXPECT_EQ(readData(*Keychain::inDirectory(dir_.path()), password("s", "a")), bytes("v"));
  }
}

// A key that others could read or change may have been read or replaced:
// what it seals is set aside with it, the key closed to others there, and a
// new keychain starts. So is such a key before any file.
TEST_F(KeychainFileTest, AKeyOthersCouldReadGoesAsideWithItsFile) {
  namespace fs = std::filesystem;
  ASSERT_EQ(Keychain::inDirectory(dir_.path())->add(withData(password("s", "a"), "v")),
            sec::kSuccess);
  ASSERT_EQ(::chmod(keyFile().c_str(), 0644), 0);
  auto kc = Keychain::inDirectory(dir_.path());
  std::string file, movedTo, error, problem;
  ASSERT_EQ(kc->setAsideIfDamaged(&file, &movedTo, &error, &problem), sec::kSuccess) << error;
  EXPECT_EQ(file, db().string());
  EXPECT_EQ(movedTo, db().string() + ".damaged");
  EXPECT_EQ(problem, "cannot be trusted: its key " + keyFile().string() +
                         " can be read or changed by other users");
  EXPECT_TRUE(fs::is_regular_file(db().string() + ".damaged"));
  EXPECT_EQ(kit::modeOf(keyFile().string() + ".damaged"), 0600);
  EXPECT_FALSE(fs::exists(keyFile()));
  std::vector<Match> m;
  EXPECT_EQ(kc->copyMatching(password("s", "a"), &m), sec::kItemNotFound);
  ASSERT_EQ(kc->add(withData(password("s", "b"), "new")), sec::kSuccess);
  EXPECT_EQ(kit::modeOf(keyFile()), 0600);

  // A loose key alone.
  const fs::path alone = dir_.path() / "alone";
  fs::create_directory(alone);
  std::ofstream(alone / "keychain.key") << std::string(32, 'k');
  ASSERT_EQ(::chmod((alone / "keychain.key").c_str(), 0604), 0);
  ASSERT_EQ(Keychain::inDirectory(alone)->setAsideIfDamaged(&file, &movedTo, &error, &problem),
            sec::kSuccess)
      << error;
  EXPECT_EQ(file, (alone / "keychain.key").string());
  EXPECT_EQ(movedTo, (alone / "keychain.key.damaged").string());
  EXPECT_EQ(problem, "cannot be trusted: it can be read or changed by other users");

  if (::geteuid() != 0) GTEST_SKIP() << "needs to hand the key file to another user";
  ASSERT_EQ(::chown(keyFile().c_str(), 65534, 65534), 0);
  ASSERT_EQ(kc->setAsideIfDamaged(&file, &movedTo, &error, &problem), sec::kSuccess) << error;
  EXPECT_EQ(movedTo, db().string() + ".damaged-2");
  EXPECT_EQ(problem,
            "cannot be trusted: its key " + keyFile().string() + " belongs to another user");
}

}  // namespace
