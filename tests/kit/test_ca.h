#pragma once

#include <filesystem>
#include <string>

namespace kit {

// A throwaway certificate authority made at test time, with a server
// certificate for 127.0.0.1 and localhost and a client certificate, all
// written as PEM files (and the client also as PKCS#12) into a folder.
struct TestCA {
  explicit TestCA(const std::filesystem::path& dir);

  std::filesystem::path caCert;
  std::filesystem::path caKey;  // for tests that issue certificates of their own
  std::filesystem::path serverCert;
  std::filesystem::path serverKey;
  std::filesystem::path clientCert;
  std::filesystem::path clientKey;
  std::filesystem::path clientP12;  // client certificate and key, password kP12Password
  static constexpr const char* kP12Password = "test";
};

}  // namespace kit
