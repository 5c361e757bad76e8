/*
 * Builds hits from a tracker's model and supplies the device facts and text formats they carry.
 * hitWithType stamps the hit type, screen size and language into the model, reads its
 * URL-parameter dictionary, checks it against the keys the hit type requires, then clears the
 * model's temporary values. The ANAHitUtil functions read the locale, screen and device; each
 * system-reading function delegates to a pure variant that takes its inputs as arguments. The
 * ANAStringUtil functions format numbers and percent-encode and decode query text.
 */
#include "sdk/analytics/hit_util.h"

#include <cinttypes>
#include <cmath>
#include <cstdio>

#include "platform/base/text.h"
#include "platform/base/url.h"
#include "platform/ui/device.h"
#include "sdk/analytics/ana_log.h"

namespace {

constexpr const char* kBuilderUnit = "ANAHitBuilder";

// ASCII-only lowering; bytes outside A-Z, including UTF-8 sequences, pass through unchanged.
std::string lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

std::string join(const std::vector<std::string>& parts, const char* separator) {
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i) out += separator;
    out += parts[i];
  }
  return out;
}

}  // namespace

// The three values are set before paramsWithValues so they appear in this hit.
std::optional<base::Dictionary> ANAHitBuilder::hitWithType(const std::string& hitType,
                                                           ANAModel& model) {
  model.setValue(base::Value(hitType), "hitType");
  model.setValue(base::Value(ANAHitUtil::systemScreenResolution()), "screenResolution");
  model.setValue(base::Value(ANAHitUtil::systemLanguage()), "language");
  base::Dictionary params = model.paramsWithValues();
  auto missing = check(params, requiredParametersForHitType(hitType), model);
  // Temporary values are cleared after the dictionary is read and before the result is checked, so
  // they apply to this one hit whether or not it is sent.
  model.clearTemporaryValues();
  if (missing) {
    ANA_ERROR(kBuilderUnit, "Missing parameter(s): " + join(*missing, ", "));
    return std::nullopt;
  }
  return params;
}

// The type-specific keys come first and the five common keys are appended. For example, "item"
// gives transactionId, itemName, apiVersion, trackingId, clientId, appName and hitType.
std::vector<std::string> ANAHitBuilder::requiredParametersForHitType(const std::string& hitType) {
  std::vector<std::string> required;
  if (hitType == "appview") {
    required = {"description"};
  } else if (hitType == "social") {
    required = {"socialNetwork", "socialAction"};
  } else if (hitType == "tran") {
    required = {"transactionId"};
  } else if (hitType == "item") {
    required = {"transactionId", "itemName"};
  } else if (hitType != "event" && hitType != "exception" && hitType != "timing") {
    ANA_DEBUG(kBuilderUnit, "Unknown hit type: " + hitType);
  }
  for (const char* k : {"apiVersion", "trackingId", "clientId", "appName", "hitType"})
    required.emplace_back(k);
  return required;
}

std::optional<std::vector<std::string>> ANAHitBuilder::check(
    const base::Dictionary& params, const std::vector<std::string>& required,
    const ANAModel& model) {
  std::vector<std::string> missing;
  for (const auto& key : required) {
    // The required names are model keys, so each one is mapped to its URL parameter through the
    // model's meta model. A key with no descriptor counts as missing.
    ANAMetaInfoPtr info = model.metaModel()->metaInfoForKey(key);
    if (!info || !params.contains(info->urlParameter())) missing.push_back(key);
  }
  if (missing.empty()) return std::nullopt;
  return missing;
}

std::string ANAHitUtil::systemLanguageFromLanguages(const std::vector<std::string>& languages) {
  // Falls back to "en" when the platform reports no preferred language; otherwise the first entry
  // wins.
  if (languages.empty()) return "en";
  return lower(languages.front());
}

std::string ANAHitUtil::systemLanguage() {
  return systemLanguageFromLanguages(base::Locale::preferredLanguages());
}

std::optional<std::string> ANAHitUtil::systemCountryFromLocale(const base::Locale& locale) {
  std::string country = locale.countryCode();
  // An empty country code becomes none rather than an empty string.
  if (country.empty()) return std::nullopt;
  return lower(country);
}

std::optional<std::string> ANAHitUtil::systemCountry() {
  return systemCountryFromLocale(base::Locale::current());
}

std::string ANAHitUtil::systemScreenResolution() {
  ui::Rect bounds = ui::Screen::mainScreen().bounds();
  // Fractional sizes are truncated, so a 375.0 by 667.5 screen gives "375x667".
  return std::to_string(static_cast<int>(bounds.size.width)) + "x" +
         std::to_string(static_cast<int>(bounds.size.height));
}

std::string ANAHitUtil::userAgentStringWithProduct(
    const std::string& product, const std::string& version, const std::string& deviceModel,
    const std::string& systemName, const std::string& systemVersion,
    const std::string& systemLanguage, const std::string& systemCountry) {
  // For example, product "P", version "1.0", model "M", system "OS" "9", language "en" and country
  // "us" give "P/1.0 (M; U; CPU OS 9 like Mac OS X; en-us)". With an empty country the text ends
  // in "en-)".
  return product + "/" + version + " (" + deviceModel + "; U; CPU " + systemName + " " +
         systemVersion + " like Mac OS X; " + systemLanguage + "-" + systemCountry + ")";
}

std::string ANAHitUtil::userAgentString() {
  ui::Device& device = ui::Device::currentDevice();
  return userAgentStringWithProduct(kANAProductName, kANAVersion, device.model(),
                                    device.systemName(), device.systemVersion(), systemLanguage(),
                                    systemCountry().value_or(""));
}

std::int64_t ANAHitUtil::millisecondsElapsedFrom(base::Date from, base::Date to) {
  // The interval is in seconds. The cast truncates toward zero, so 1.2345 s gives 1234, and the
  // result is negative when to is earlier than from.
  return static_cast<std::int64_t>(to.timeIntervalSinceDate(from) * 1000.0);
}

std::string ANAStringUtil::trim(const std::string& text) {
  return base::trimWhitespaceAndNewlines(text);
}

std::string ANAStringUtil::intString(std::int64_t value) { return std::to_string(value); }

std::string ANAStringUtil::uintString(std::uint64_t value) { return std::to_string(value); }

std::string ANAStringUtil::decimalString(double value, int decimals) {
  char buffer[512];
  // printf rounds to the requested number of decimals before the zeros are stripped.
  std::snprintf(buffer, sizeof buffer, "%.*f", decimals, value);
  std::string text = buffer;
  // Zeros are stripped only after a decimal point, so integers such as "100" stay intact. For
  // example, 2.50 with 2 decimals gives "2.5", and 3.0 gives "3".
  if (text.find('.') != std::string::npos) {
    while (!text.empty() && text.back() == '0') text.pop_back();
    if (!text.empty() && text.back() == '.') text.pop_back();
  }
  return text;
}

std::string ANAStringUtil::currencyMicrosString(std::int64_t micros) {
  const char* sign = micros < 0 ? "-" : "";
  // Negated in unsigned arithmetic so the most negative value is safe.
  std::uint64_t n =
      micros < 0 ? 0 - static_cast<std::uint64_t>(micros) : static_cast<std::uint64_t>(micros);
  // For example, -1500000 gives n = 1500000, whole 1 and fraction 500000, which becomes "-1.5".
  std::uint64_t whole = n / 1000000, fraction = n % 1000000;
  if (fraction == 0) return sign + std::to_string(whole);
  char digits[8];
  // Zero-padding to six digits keeps the fraction's place value, so a fraction of 5 becomes
  // "000005". The fraction is below 1000000, so it fits the buffer.
  std::snprintf(digits, sizeof digits, "%06u", static_cast<unsigned>(fraction));
  std::string f = digits;
  while (f.back() == '0') f.pop_back();
  // No leading zero is written, so 250000 micros gives ".25".
  if (whole == 0) return std::string(sign) + "." + f;
  return sign + std::to_string(whole) + "." + f;
}

std::string ANAStringUtil::percentEncode(const std::string& text) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  // Three output bytes per input byte is the worst case, when every byte is escaped.
  out.reserve(text.size() * 3);
  for (unsigned char c : text) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
        c == '_' || c == '.' || c == '~') {
      out += static_cast<char>(c);
    } else if (c == ' ') {
      out += '+';
    } else {
      out += '%';
      // The high nibble is written first, so "/" becomes "%2F".
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

std::optional<std::string> ANAStringUtil::percentDecode(const std::string& text) {
  std::string plus = text;
  // Plus signs are replaced before unescaping, so an encoded "%2B" still decodes to a literal "+"
  // rather than a space.
  for (char& c : plus)
    if (c == '+') c = ' ';
  return base::percentUnescaped(plus);
}

base::Dictionary ANAStringUtil::decodeParametersFromQuery(const std::string& query) {
  base::Dictionary out;
  std::size_t start = 0;
  for (;;) {
    std::size_t end = query.find('&', start);
    std::string part =
        query.substr(start, end == std::string::npos ? std::string::npos : end - start);
    // The part is split at the first "=" only, so a value may itself contain "=".
    std::size_t eq = part.find('=');
    if (eq == std::string::npos) {
      // A part without "=" becomes a key with an empty value.
      if (auto key = percentDecode(part)) out.set(*key, std::string());
    } else {
      auto key = percentDecode(part.substr(0, eq));
      auto value = percentDecode(part.substr(eq + 1));
      // A pair whose key or value fails to decode is dropped without error.
      if (key && value) out.set(*key, *value);
    }
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return out;
}

std::optional<base::Dictionary> ANAStringUtil::decodeParametersFromUrl(const std::string& url) {
  auto parsed = base::URL::fromString(url);
  if (!parsed) return std::nullopt;
  const auto& query = parsed->query();
  // An absent or empty query yields an empty dictionary, and only an unparsable URL yields none.
  if (query && !query->empty()) return decodeParametersFromQuery(*query);
  return base::Dictionary();
}
