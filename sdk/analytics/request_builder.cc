/*
 * Turns a stored hit into a form-encoded POST. The hit's parameters are encoded in dictionary
 * order with the cache buster held back. Then hit time, queue time when positive, and the cache
 * buster are appended, joined with '&' and set as the body. The URL parameter names for these come
 * from the hit format's meta information, looked up on every call.
 */
#include "sdk/analytics/request_builder.h"

#include <cinttypes>

#include "platform/base/format.h"
#include "platform/runloop/clock.h"
#include "sdk/analytics/ana_log.h"
#include "sdk/analytics/data_store.h"
#include "sdk/analytics/hit_model.h"
#include "sdk/analytics/hit_util.h"

namespace {

// Yields an empty string when the hit format has no meta information for the key.
std::string parameterOf(const char* modelKey) {
  ANAMetaInfoPtr info = ANAHitFormat::metaInfoForKey(modelKey);
  return info ? info->urlParameter() : std::string();
}

}  // namespace

ANARequestBuilder::ANARequestBuilder() : userAgent_(ANAHitUtil::userAgentString()) {}

std::string ANARequestBuilder::encodeParameter(const std::string& name,
                                               const std::string& value) const {
  // For example name "sr" with an empty value gives just "sr", with no '='.
  if (value.empty()) return name;
  return name + "=" + ANAStringUtil::percentEncode(value);
}

std::vector<std::string> ANARequestBuilder::encodeParameters(
    const base::Dictionary& parameters) const {
  const std::string cacheBuster = parameterOf("cacheBuster");
  std::vector<std::string> pairs;
  for (const auto& [name, value] : parameters) {
    if (name == cacheBuster) continue;
    // String values are used as they are; any other value goes through its string conversion
    // before encoding.
    pairs.push_back(encodeParameter(name, value.isString() ? value.string() : value.stringValue()));
  }
  return pairs;
}

std::optional<net::URLRequest> ANARequestBuilder::requestForHit(const ANAHit& hit) const {
  base::Dictionary parameters = hit.parameters().value_or(base::Dictionary());
  const std::string cacheBuster = parameterOf("cacheBuster");
  const base::Value& buster = parameters[cacheBuster];
  std::optional<std::string> busterValue;
  if (!buster.isAbsent()) busterValue = buster.isString() ? buster.string() : buster.stringValue();

  std::vector<std::string> pairs = encodeParameters(parameters);
  base::Date timestamp = hit.timestamp();
  // Seconds since 1970 times 1000, truncated to whole milliseconds: a timestamp 1.5 seconds after
  // 1970 gives 1500.
  auto hitTime = static_cast<std::uint64_t>(
      static_cast<std::int64_t>(timestamp.timeIntervalSince1970() * 1000.0));
  pairs.push_back(encodeParameter(parameterOf("hitTime"), base::printfString("%" PRIu64, hitTime)));
  std::int64_t queueTime = ANAHitUtil::millisecondsElapsedFrom(timestamp, rl::now());
  // Left out unless the hit's timestamp lies strictly before now.
  if (queueTime > 0)
    pairs.push_back(
        encodeParameter(parameterOf("queueTime"),
                        base::printfString("%" PRIu64, static_cast<std::uint64_t>(queueTime))));
  // Appended after the time parameters, and only when the hit carried a cache buster.
  if (busterValue) pairs.push_back(encodeParameter(cacheBuster, *busterValue));

  std::string body;
  for (std::size_t i = 0; i < pairs.size(); ++i) {
    if (i) body += '&';
    body += pairs[i];
  }
  net::URLRequest request(hit.dispatchUrl(),
                          net::CachePolicy::ReloadIgnoringLocalAndRemoteCacheData);
  request.setHTTPMethod("POST");
  request.setHTTPBody(base::Data(body.begin(), body.end()));
  // The length is the byte count of the body set just above.
  request.setValue(base::printfString("%d", static_cast<int>(body.size())), "Content-Length");
  request.setValue("application/x-www-form-urlencoded; charset=UTF-8", "Content-Type");
  request.setValue(userAgent_, "User-Agent");
  return request;
}
