/*
 * Holds the SDK's shared helpers: URL query parsing and percent encoding and decoding with UTF-8
 * checks, permission classification, time and randomness helpers, JSON wrappers, advertising and
 * attribution lookups, and table-view centring. The SDK resource bundle is looked up lazily once
 * per process under a mutex. resetForTesting clears that cached lookup so the next call searches
 * again.
 */
#include "sdk/friendnet/utility.h"

#include <mutex>

#include "platform/base/bundle.h"
#include "platform/base/format.h"
#include "platform/base/uuid.h"
#include "platform/runloop/clock.h"
#include "platform/services/advertising_identifier.h"
#include "platform/services/pasteboard.h"
#include "platform/ui/device.h"
#include "platform/ui/table_view.h"
#include "platform/ui/view.h"
#include "sdk/friendnet/graph_object.h"
#include "sdk/friendnet/json/json.h"
#include "sdk/friendnet/logger.h"

namespace {

// Returns -1 for any non-hex character, which the decoder treats as a broken escape.
int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Reads the sequence length from each lead byte and then checks the continuation bytes. Lead bytes
// 0xC0, 0xC1 and those above 0xF4 are rejected, as are overlong forms, code points above 0x10FFFF
// and surrogates. For example "\xE0\x80\x80" decodes to 0, which is below 0x800, so it is
// rejected.
bool isValidUTF8(const std::string& s) {
  std::size_t i = 0;
  while (i < s.size()) {
    auto b = static_cast<unsigned char>(s[i]);
    std::size_t len = b < 0x80                   ? 1
                      : (b >= 0xC2 && b <= 0xDF) ? 2
                      : (b >= 0xE0 && b <= 0xEF) ? 3
                      : (b >= 0xF0 && b <= 0xF4) ? 4
                                                 : 0;
    if (len == 0 || i + len > s.size()) return false;
    std::uint32_t cp = len == 1 ? b : len == 2 ? (b & 0x1F) : len == 3 ? (b & 0x0F) : (b & 0x07);
    for (std::size_t k = 1; k < len; ++k) {
      auto c = static_cast<unsigned char>(s[i + k]);
      if ((c & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (c & 0x3F);
    }
    if ((len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) ||
        (cp >= 0xD800 && cp <= 0xDFFF)) {
      return false;
    }
    i += len;
  }
  return true;
}

// resolved stays true even when no bundle was found, so a missing bundle is searched for only
// once; the mutex guards both fields.
struct BundleState {
  std::mutex mutex;
  bool resolved = false;
  std::shared_ptr<base::Bundle> bundle;
};

// A function-local static is built once, safely, on its first use from any thread.
BundleState& bundleState() {
  static BundleState s;
  return s;
}

}  // namespace

base::Dictionary FNUtility::dictionaryByParsingURLQueryPart(std::string_view query) {
  base::Dictionary result;
  std::size_t start = 0;
  // Looping while start <= size also handles the last piece after the final '&'. For "a=1&b" the
  // pieces are "a=1" and then "b"; an empty query gives one empty piece and an empty dictionary.
  while (start <= query.size()) {
    std::size_t amp = query.find('&', start);
    if (amp == std::string_view::npos) amp = query.size();
    std::string_view piece = query.substr(start, amp - start);
    start = amp + 1;
    // Empty pieces, as in "a&&b" or a trailing '&', are skipped.
    if (piece.empty()) continue;
    // Splits at the first '=' only, so "a=b=c" gives key "a" and value "b=c".
    std::size_t eq = piece.find('=');
    std::string_view rawKey = eq == std::string_view::npos ? piece : piece.substr(0, eq);
    std::string_view rawValue =
        eq == std::string_view::npos ? std::string_view() : piece.substr(eq + 1);
    auto key = stringByURLDecodingString(rawKey);
    auto value = stringByURLDecodingString(rawValue);
    if (!key || !value) continue;
    // set replaces an earlier value, so a repeated key keeps its last value.
    result.set(*key, base::Value(std::move(*value)));
  }
  return result;
}

std::optional<std::string> FNUtility::stringByURLDecodingString(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    // '+' turns into a space before escapes are read, so "%2B" still decodes to a literal '+'.
    if (c == '+') {
      out.push_back(' ');
    } else if (c == '%') {
      // An escape needs two characters after '%'. A trailing "%" or "%4" fails the whole string.
      if (i + 2 >= text.size()) return std::nullopt;
      int hi = hexValue(text[i + 1]);
      int lo = hexValue(text[i + 2]);
      if (hi < 0 || lo < 0) return std::nullopt;
      out.push_back(static_cast<char>(hi * 16 + lo));
      i += 2;
    } else {
      out.push_back(c);
    }
  }
  // Validity is checked only after all the bytes are joined, so multi-byte escapes such as
  // "%C3%A9" decode correctly.
  if (!isValidUTF8(out)) return std::nullopt;
  return out;
}

std::string FNUtility::stringByURLEncodingString(std::string_view text) {
  static const char* kHex = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size() * 3);
  for (char ch : text) {
    auto b = static_cast<unsigned char>(ch);
    // Only the unreserved characters pass through, so a space becomes "%20", never '+'. For
    // example byte 0xC3 becomes "%C3".
    bool keep = (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') ||
                b == '-' || b == '_' || b == '.' || b == '~';
    if (keep) {
      out.push_back(ch);
    } else {
      out.push_back('%');
      out.push_back(kHex[b >> 4]);
      out.push_back(kHex[b & 0xF]);
    }
  }
  return out;
}

std::string FNUtility::stringFNIDFromObject(const base::Value& object) {
  if (object.isDictionary() && object["id"].isString()) return object["id"].string();
  return base::objectDescription(object);
}

std::string FNUtility::stringFNIDFromObject(const FNGraphObject& object) {
  return stringFNIDFromObject(object.jsonValue());
}

std::string FNUtility::stringAppBaseUrlFromAppId(
    const std::optional<std::string>& appID, const std::optional<std::string>& urlSchemeSuffix) {
  return "fn" + appID.value_or("") + urlSchemeSuffix.value_or("") + "://authorize";
}

std::optional<base::Date> FNUtility::expirationDateFromExpirationTimeString(
    const std::optional<std::string>& expirationTime) {
  if (!expirationTime) return std::nullopt;
  long long seconds = base::Value(*expirationTime).integerValue();
  // A value that parses to 0 counts as no expiry; "3600" gives now plus one hour.
  if (seconds == 0) return std::nullopt;
  return rl::now().addingTimeInterval(static_cast<double>(seconds));
}

unsigned long FNUtility::currentTimeInMilliseconds() {
  double t = rl::currentClock()->timeIntervalSince1970();
  auto seconds = static_cast<unsigned long>(t);
  // Splits the time into whole seconds and a microsecond fraction. For example 12.3456 s gives 12
  // × 1000 + 345 = 12345 ms.
  auto micros = static_cast<unsigned long>((t - static_cast<double>(seconds)) * 1e6);
  return seconds * 1000 + micros / 1000;
}

double FNUtility::randomTimeInterval(double minValue, double maxValue) {
  // Dividing by 2^32 − 1 maps the random value onto 0 through 1 with both ends included. A min of
  // 2, a max of 4 and a mid-range random value give about 3.
  return minValue + (maxValue - minValue) * base::random32() / 4294967295.0;
}

bool FNUtility::isPublishPermission(std::string_view permission) {
  // Prefix matching also catches names such as "publish_actions" and "manage_pages".
  return permission.starts_with("publish") || permission.starts_with("manage") ||
         permission == "ads_management" || permission == "create_event" ||
         permission == "rsvp_event";
}

bool FNUtility::areAllPermissionsReadPermissions(const std::vector<std::string>& permissions) {
  // An empty list counts as all-read.
  for (const auto& p : permissions) {
    if (isPublishPermission(p)) return false;
  }
  return true;
}

std::vector<std::string> FNUtility::addBasicInfoPermission(
    const std::vector<std::string>& permissions) {
  for (const auto& p : permissions) {
    if (p == "email") return permissions;
  }
  // The input is returned unchanged when "email" is already in it; otherwise "email" is added to a
  // copy, at the end.
  std::vector<std::string> out = permissions;
  out.push_back("email");
  return out;
}

std::shared_ptr<base::Bundle> FNUtility::friendnetSDKBundle() {
  BundleState& s = bundleState();
  // The lock covers the search, so concurrent first calls find the bundle only once.
  std::lock_guard lock(s.mutex);
  if (!s.resolved) {
    s.resolved = true;
    std::string path =
        base::Bundle::mainBundle()->pathForResource("FriendnetSDKResources", "bundle");
    if (!path.empty()) s.bundle = base::Bundle::bundleWithPath(path);
  }
  return s.bundle;
}

std::string FNUtility::localizedStringForKey(std::string_view key, std::string_view defaultValue) {
  return localizedStringForKey(key, defaultValue, friendnetSDKBundle());
}

std::string FNUtility::localizedStringForKey(std::string_view key, std::string_view defaultValue,
                                             const std::shared_ptr<base::Bundle>& bundle) {
  if (!bundle) return std::string(defaultValue);
  return bundle->localizedStringForKey(key, defaultValue);
}

std::optional<std::string> FNUtility::attributionID() {
  auto pasteboard = services::Pasteboard::pasteboardWithName("fn_app_attribution", false);
  if (!pasteboard) return std::nullopt;
  return pasteboard->string();
}

std::optional<std::string> FNUtility::advertiserID() {
  auto manager = services::AdvertisingIdentifierManager::sharedManager();
  if (!manager) return std::nullopt;
  return manager->advertisingIdentifier().string();
}

FNAdvertisingTrackingStatus FNUtility::advertisingTrackingStatus() {
  auto manager = services::AdvertisingIdentifierManager::sharedManager();
  if (!manager) return FNAdvertisingTrackingStatus::Unspecified;
  return manager->isAdvertisingTrackingEnabled() ? FNAdvertisingTrackingStatus::Allowed
                                                 : FNAdvertisingTrackingStatus::Disallowed;
}

std::optional<std::string> FNUtility::simpleJSONEncode(const base::Value& object) {
  FNJSON writer;
  base::Error error;
  // The fragment form accepts scalars as well as containers; the error detail is not logged.
  auto text = writer.stringWithFragment(object, &error);
  if (!text) FNLogger::consoleLog("FNConditionalLog: Shouldn't get a JSON encoding error");
  return text;
}

std::optional<base::Value> FNUtility::simpleJSONDecode(std::optional<std::string_view> text) {
  // A missing text returns nullopt without logging.
  if (!text) return std::nullopt;
  FNJSON parser;
  base::Error error;
  auto value = parser.fragmentWithString(text, &error);
  if (!value) FNLogger::consoleLog("FNConditionalLog: Shouldn't get a JSON decoding error");
  return value;
}

std::shared_ptr<FNGraphObject> FNUtility::graphObjectInArray(
    const std::vector<std::shared_ptr<FNGraphObject>>& array,
    const std::shared_ptr<FNGraphObject>& item) {
  for (const auto& candidate : array) {
    // Returns the first match, or null for an empty array or no match.
    if (FNGraphObject::isGraphObjectID(candidate, item)) return candidate;
  }
  return nullptr;
}

void FNUtility::centerView(ui::View& view, const ui::TableView& tableView) {
  gfx::Rect bounds = tableView.bounds();
  double h = tableView.rowHeight();
  // n is the number of whole rows that fit, and the point is the middle of row n/2. For example
  // height 440 and row height 44 give n = 10 and y = 22 + 44 × 5 = 242. A row height of 0 or less
  // gives y = h/2.
  long n = h > 0 ? static_cast<long>(bounds.size.height / h) : 0;
  gfx::Point point{bounds.midX(), h * 0.5 + h * static_cast<double>(n / 2)};
  ui::View* superview = view.superview();
  if (!superview) {
    view.setCenter(gfx::Point{0, 0});
    return;
  }
  // A centre is given in the superview's coordinates, so the point is converted there; a view with
  // no superview is centred on the origin instead.
  view.setCenter(tableView.convertPointTo(point, superview));
}

// Only a scale of exactly 2.0 returns true.
bool FNUtility::isRetinaDisplay() { return ui::Screen::mainScreen().scale() == 2.0; }

void FNUtility::resetForTesting() {
  std::lock_guard lock(bundleState().mutex);
  bundleState().resolved = false;
  bundleState().bundle.reset();
}
