#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "platform/base/value.h"

namespace base {

enum class Idiom { Phone, Tablet };

// A certificate authority the device trusts for one server alone, as a
// tester installs a test server's authority for that server.
struct HostTrustAnchor {
  std::string host;  // as in the URL, lower case
  int port = 0;      // as connected to (443 for an HTTPS URL without one)
  // The authority's certificate(s), PEM text; one copy for all the
  // servers it is trusted for.
  std::shared_ptr<const std::string> pem;
};

// What a phone's settings would hold. Every platform area reads the current
// settings; the device program and tests replace them. Safe from any thread:
// readers get an immutable snapshot.
struct DeviceSettings {
  Idiom idiom = Idiom::Phone;
  std::string systemVersion = "6.1";
  std::string model = "iPhone";
  std::string name = "Simulated device";
  // Preferred languages, first is the device language ("en", "de", "ru", ...).
  std::vector<std::string> languages = {"en"};
  std::string region = "US";          // country code of the region format
  std::string timeZone = "UTC";       // IANA name
  std::string backendURL = "http://127.0.0.1:8080";
  bool offline = false;               // forces every connection to fail as not connected
  std::vector<std::string> trustAnchors;  // extra CA certificate files (PEM)
  std::vector<HostTrustAnchor> hostTrustAnchors;
  Value accounts = Array{};           // the device's social accounts
  std::string sandboxRoot;            // the application's sandbox directory
  std::string bundlePath;             // the application bundle (resources) directory
  std::string deviceDirectory;        // outside the sandbox: keychain and device state
  double screenScale = 2;             // pixels per point of the screen (2 on retina models)
  // Images whose decoded pixels (and decoder buffers) would need more bytes are refused.
  std::size_t imageDecodeBudget = std::size_t(64) << 20;
  // The most bytes of a reply body (after decoding) that a request takes when
  // it sets no limit of its own; a longer reply fails the load.
  std::size_t replyByteLimit = std::size_t(4) << 20;

  std::string language() const { return languages.empty() ? "en" : languages.front(); }
  // "en_US" style identifier from language and region.
  std::string localeIdentifier() const { return language() + "_" + region; }
};

// The current settings.
std::shared_ptr<const DeviceSettings> device();
void setDevice(DeviceSettings settings);

}  // namespace base
