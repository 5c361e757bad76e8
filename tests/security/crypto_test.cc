#include "platform/security/crypto.h"

#include <gtest/gtest.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

#include "tests/kit/temp_dir.h"
#include "tests/security/security_fixtures.h"

namespace {

using sec::Key;
using sec::KeyClass;

TEST(KeyTest, Pkcs1RoundTripKeepsTheModulus) {
  auto priv = Key::generateRSA(2048, 65537);
  ASSERT_TRUE(priv);
  EXPECT_EQ(priv->sizeInBits(), 2048);
  auto pub = priv->publicKey();
  ASSERT_TRUE(pub);
  EXPECT_EQ(pub->keyClass(), KeyClass::Public);

  base::Data privDer = priv->pkcs1();
  base::Data pubDer = pub->pkcs1();
  // RSAPrivateKey starts with version 0; RSAPublicKey directly with the modulus.
  ASSERT_GT(privDer.size(), 1000u);
  EXPECT_EQ(privDer[0], 0x30);
  auto privAgain = Key::fromPKCS1(privDer, KeyClass::Private);
  auto pubAgain = Key::fromPKCS1(pubDer, KeyClass::Public);
  ASSERT_TRUE(privAgain && pubAgain);
  EXPECT_EQ(privAgain->modulus(), priv->modulus());
  EXPECT_EQ(pubAgain->modulus(), priv->modulus());
  EXPECT_EQ(pubAgain->publicKeyHash(), priv->publicKeyHash());
  EXPECT_EQ(priv->modulus().size(), 256u);
}

TEST(KeyTest, Pkcs1IsWhatTheCommandLineToolReads) {
  kit::TempDir dir;
  auto priv = Key::generateRSA(1024);
  ASSERT_TRUE(priv);
  auto path = dir.path() / "pub.der";
  base::Data der = priv->publicKey()->pkcs1();
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(der.data()), static_cast<std::streamsize>(der.size()));
  std::string cmd =
      "openssl rsa -RSAPublicKey_in -inform DER -in '" + path.string() + "' -noout 2>/dev/null";
  EXPECT_EQ(std::system(cmd.c_str()), 0);
}

TEST(KeyTest, RejectsWhatIsNotPkcs1) {
  auto priv = Key::generateRSA(1024);
  ASSERT_TRUE(priv);
  base::Data pubDer = priv->publicKey()->pkcs1();
  base::Data truncated(pubDer.begin(), pubDer.end() - 3);
  base::Data trailing = pubDer;
  trailing.push_back(0);
  EXPECT_FALSE(Key::fromPKCS1({}, KeyClass::Public));
  EXPECT_FALSE(Key::fromPKCS1(truncated, KeyClass::Public));
  EXPECT_FALSE(Key::fromPKCS1(trailing, KeyClass::Public));
  EXPECT_FALSE(Key::fromPKCS1(pubDer, KeyClass::Private));
  EXPECT_FALSE(Key::fromPKCS1(priv->der(), KeyClass::Private));  // PKCS#8 is not PKCS#1
  EXPECT_FALSE(Key::generateRSA(2048, 4));
}

TEST(KeyTest, PemForms) {
  auto priv = Key::generateRSA(1024);
  ASSERT_TRUE(priv);
  EXPECT_EQ(priv->pem().rfind("-----BEGIN PRIVATE KEY-----", 0), 0u);
  EXPECT_EQ(priv->publicKey()->pem().rfind("-----BEGIN PUBLIC KEY-----", 0), 0u);
}

TEST(CertificateTest, ReadsChainsAndMatchesKeys) {
  auto ca = fixtures::makeCertificate("Test CA", fixtures::testKey(1), nullptr, 1);
  auto leafKey = fixtures::testKey(0);
  auto leaf = fixtures::makeCertificate("Leaf", leafKey, &ca, 2);
  std::string chain = "junk\n" + leaf.certificate->pem() + ca.certificate->pem();
  auto certs = sec::Certificate::fromPEM(chain);
  ASSERT_EQ(certs.size(), 2u);
  EXPECT_EQ(certs[0]->subjectSummary(), "Leaf");
  EXPECT_EQ(certs[1]->subjectSummary(), "Test CA");
  EXPECT_EQ(certs[0]->issuer(), certs[1]->subject());
  EXPECT_TRUE(certs[0]->matches(*leafKey));
  EXPECT_FALSE(certs[1]->matches(*leafKey));
  EXPECT_FALSE(certs[0]->matches(*leafKey->publicKey()));
  EXPECT_EQ(sec::Certificate::fromDER(certs[0]->der())->der(), certs[0]->der());
  EXPECT_TRUE(sec::Certificate::fromPEM("no certificates here").empty());
  EXPECT_FALSE(sec::Certificate::fromDER({0x30, 0x03, 0x01}));

  EXPECT_TRUE(sec::Identity::make(certs[0], leafKey));
  EXPECT_FALSE(sec::Identity::make(certs[1], leafKey));
}

TEST(CertificateRequestTest, SignedRequestVerifiesWithItsKey) {
  auto priv = fixtures::testKey(0);
  sec::CertificateRequest csr;
  EXPECT_EQ(csr.pem(), "");  // nothing before signing
  ASSERT_TRUE(csr.setPublicKey(*priv->publicKey()));
  ASSERT_TRUE(csr.addSubjectEntry("emailAddress", "support@example.org"));
  ASSERT_TRUE(csr.addSubjectEntry("CN", "Voting cert"));
  ASSERT_TRUE(csr.addSubjectEntry("C", "DE"));
  EXPECT_FALSE(csr.addSubjectEntry("NoSuchField", "x"));
  EXPECT_FALSE(csr.sign(*priv->publicKey()));
  ASSERT_TRUE(csr.sign(*priv, sec::Digest::SHA1));

  std::string pem = csr.pem();
  EXPECT_EQ(pem.rfind("-----BEGIN CERTIFICATE REQUEST-----\n", 0), 0u);
  BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
  X509_REQ* req = PEM_read_bio_X509_REQ(bio, nullptr, nullptr, nullptr);
  ASSERT_TRUE(req);
  EXPECT_EQ(X509_REQ_verify(req, priv->native()), 1);
  EXPECT_EQ(X509_REQ_get_signature_nid(req), NID_sha1WithRSAEncryption);
  char line[256];
  X509_NAME_oneline(X509_REQ_get_subject_name(req), line, sizeof line);
  EXPECT_STREQ(line, "/emailAddress=support@example.org/CN=Voting cert/C=DE");
  X509_REQ_free(req);
  BIO_free(bio);
}

TEST(Pkcs12Test, CommandLineBundleImportsIntoAnIdentity) {
  kit::TempDir dir;
  auto key = fixtures::testKey(0);
  auto ca = fixtures::makeCertificate("Test CA", fixtures::testKey(1), nullptr, 1);
  auto leaf = fixtures::makeCertificate("Client", key, &ca, 7);
  auto write = [&](const char* name, const std::string& text) {
    std::ofstream(dir.path() / name) << text;
  };
  write("key.pem", key->pem());
  write("cert.pem", leaf.certificate->pem());
  write("ca.pem", ca.certificate->pem());
  std::string cmd = "cd '" + dir.path().string() +
                    "' && openssl pkcs12 -export -inkey key.pem -in cert.pem -certfile ca.pem "
                    "-name 'Client label' -passout pass:s3cret -out bundle.p12 2>/dev/null";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  std::ifstream in(dir.path() / "bundle.p12", std::ios::binary);
  base::Data bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());

  sec::PKCS12Contents contents;
  ASSERT_EQ(sec::importPKCS12(bytes, "s3cret", &contents), sec::kSuccess);
  ASSERT_TRUE(contents.identity);
  EXPECT_EQ(contents.identity->certificate()->der(), leaf.certificate->der());
  EXPECT_EQ(contents.identity->privateKey()->modulus(), key->modulus());
  EXPECT_EQ(contents.label, "Client label");
  ASSERT_EQ(contents.certificates.size(), 1u);
  EXPECT_EQ(contents.certificates[0]->subjectSummary(), "Test CA");

  EXPECT_EQ(sec::importPKCS12(bytes, "wrong", &contents), sec::kAuthFailed);
  EXPECT_EQ(sec::importPKCS12({1, 2, 3}, "s3cret", &contents), sec::kDecode);
}

TEST(Pkcs12Test, ExportCarriesEveryCertificate) {
  auto key = fixtures::testKey(0);
  auto ca1 = fixtures::makeCertificate("CA one", fixtures::testKey(1), nullptr, 1);
  auto ca2 = fixtures::makeCertificate("CA two", fixtures::testKey(1), nullptr, 2);
  auto leaf = fixtures::makeCertificate("Client", key, &ca1, 3);
  auto identity = sec::Identity::make(leaf.certificate, key);
  ASSERT_TRUE(identity);
  base::Data bytes;
  ASSERT_EQ(
      sec::exportPKCS12(*identity, {ca1.certificate, ca2.certificate}, "token", "Friendly", &bytes),
      sec::kSuccess);
  sec::PKCS12Contents contents;
  ASSERT_EQ(sec::importPKCS12(bytes, "token", &contents), sec::kSuccess);
  EXPECT_EQ(contents.label, "Friendly");
  EXPECT_EQ(contents.identity->certificate()->der(), leaf.certificate->der());
  ASSERT_EQ(contents.certificates.size(), 2u);
}

}  // namespace
