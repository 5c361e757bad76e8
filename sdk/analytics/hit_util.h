#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/date.h"
#include "platform/base/locale.h"
#include "platform/base/value.h"
#include "sdk/analytics/hit_model.h"

// Turns a tracker's model into one hit. Stateless; any thread (the model
// must not be used concurrently).
class ANAHitBuilder {
 public:
  ANAHitBuilder() = delete;
  // URL parameter -> value, or none when required parameters are missing.
  // The model's temporary values are cleared either way.
  static std::optional<base::Dictionary> hitWithType(const std::string& hitType, ANAModel& model);
  static std::vector<std::string> requiredParametersForHitType(const std::string& hitType);
  // The missing model keys in required order, or none.
  static std::optional<std::vector<std::string>> check(const base::Dictionary& params,
                                                       const std::vector<std::string>& required,
                                                       const ANAModel& model);
};

// Device facts for hits. Any thread.
class ANAHitUtil {
 public:
  ANAHitUtil() = delete;
  static std::string systemLanguageFromLanguages(const std::vector<std::string>& languages);
  static std::string systemLanguage();
  static std::optional<std::string> systemCountryFromLocale(const base::Locale& locale);
  static std::optional<std::string> systemCountry();
  static std::string systemScreenResolution();
  static std::string systemScreenColorDepth() { return "24-bit"; }
  static std::string userAgentStringWithProduct(
      const std::string& product, const std::string& version, const std::string& deviceModel,
      const std::string& systemName, const std::string& systemVersion,
      const std::string& systemLanguage, const std::string& systemCountry);
  static std::string userAgentString();
  static std::int64_t millisecondsElapsedFrom(base::Date from, base::Date to);
};

// Wire formats of text. Any thread.
class ANAStringUtil {
 public:
  ANAStringUtil() = delete;
  static std::string trim(const std::string& text);
  static std::string intString(std::int64_t value);
  static std::string uintString(std::uint64_t value);
  static std::string decimalString(double value, int decimals);
  static std::string currencyMicrosString(std::int64_t micros);
  // Form style: letters, digits and "-_.~" stay, space becomes "+", every
  // other byte "%XX".
  static std::string percentEncode(const std::string& text);
  // "+" becomes a space, then UTF-8 escapes are decoded; none when invalid.
  static std::optional<std::string> percentDecode(const std::string& text);
  static base::Dictionary decodeParametersFromQuery(const std::string& query);
  static std::optional<base::Dictionary> decodeParametersFromUrl(const std::string& url);
};
