#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/value.h"

// The parameters the social network puts in the fragment of a deep link
// into the application: the address meant, the story's action types, where
// the link was shown and its referral tags. The properties may be read and
// set from any thread.
class FNContentLink {
 public:
  // Reads the URL's fragment only; the query is not looked at.
  explicit FNContentLink(const std::string& url);

  std::optional<std::string> targetURL() const;
  void setTargetURL(std::optional<std::string> url);
  std::optional<std::vector<std::string>> actionTypes() const;
  void setActionTypes(std::optional<std::vector<std::string>> types);
  std::optional<std::string> source() const;
  void setSource(std::optional<std::string> source);
  std::optional<std::vector<std::string>> ref() const;
  void setRef(std::optional<std::vector<std::string>> ref);
  base::Dictionary originalQueryParameters() const;
  void setOriginalQueryParameters(base::Dictionary parameters);

 private:
  mutable std::mutex mutex_;
  std::optional<std::string> targetURL_;
  std::optional<std::vector<std::string>> actionTypes_;
  std::optional<std::string> source_;
  std::optional<std::vector<std::string>> ref_;
  base::Dictionary originalQueryParameters_;
};
