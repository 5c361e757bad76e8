/*
 * Parses a deep link's fragment as query parameters and pulls out the target address, the action
 * types, the source and the referral tags. The list values are split on commas. Every property is
 * guarded by one mutex, and each getter returns a copy, so callers on any thread never share
 * storage with the link.
 */
#include "sdk/friendnet/content_link.h"

#include "platform/base/text.h"
#include "sdk/friendnet/utility.h"

namespace {

// A missing key and a non-string value are both reported as absent.
std::optional<std::string> stringEntry(const base::Dictionary& d, const char* key) {
  const base::Value* v = d.find(key);
  if (!v || !v->isString()) return std::nullopt;
  return v->string();
}

}  // namespace

FNContentLink::FNContentLink(const std::string& url) {
  // Only the text after the first '#' is read. A URL without one parses an empty fragment, which
  // leaves every property unset.
  std::size_t hash = url.find('#');
  std::string fragment = hash == std::string::npos ? std::string() : url.substr(hash + 1);
  base::Dictionary params = FNUtility::dictionaryByParsingURLQueryPart(fragment);
  targetURL_ = stringEntry(params, "target_url");
  // Example: "like,share" becomes ["like", "share"].
  if (auto types = stringEntry(params, "fn_action_types")) actionTypes_ = base::split(*types, ",");
  source_ = stringEntry(params, "fn_source");
  if (auto r = stringEntry(params, "fn_ref")) ref_ = base::split(*r, ",");
  // Keeps every parsed parameter, including the four read above.
  originalQueryParameters_ = std::move(params);
}

std::optional<std::string> FNContentLink::targetURL() const {
  std::lock_guard lock(mutex_);
  return targetURL_;
}
void FNContentLink::setTargetURL(std::optional<std::string> url) {
  std::lock_guard lock(mutex_);
  targetURL_ = std::move(url);
}
std::optional<std::vector<std::string>> FNContentLink::actionTypes() const {
  std::lock_guard lock(mutex_);
  return actionTypes_;
}
void FNContentLink::setActionTypes(std::optional<std::vector<std::string>> types) {
  std::lock_guard lock(mutex_);
  actionTypes_ = std::move(types);
}
std::optional<std::string> FNContentLink::source() const {
  std::lock_guard lock(mutex_);
  return source_;
}
void FNContentLink::setSource(std::optional<std::string> source) {
  std::lock_guard lock(mutex_);
  source_ = std::move(source);
}
std::optional<std::vector<std::string>> FNContentLink::ref() const {
  std::lock_guard lock(mutex_);
  return ref_;
}
void FNContentLink::setRef(std::optional<std::vector<std::string>> ref) {
  std::lock_guard lock(mutex_);
  ref_ = std::move(ref);
}
base::Dictionary FNContentLink::originalQueryParameters() const {
  std::lock_guard lock(mutex_);
  return originalQueryParameters_;
}
void FNContentLink::setOriginalQueryParameters(base::Dictionary parameters) {
  std::lock_guard lock(mutex_);
  originalQueryParameters_ = std::move(parameters);
}
