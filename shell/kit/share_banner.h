#pragma once

#include <optional>
#include <string>

namespace screen_kit {

// How long a banner stays before it slides away, in seconds.
inline constexpr double kBannerSeconds = 2.5;

// What a banner shows: a bundle picture, the key of its title and a text.
struct BannerContent {
  const char* image;
  const char* titleKey;
  std::string text;
};

enum class ShareNetwork { twitter, friendnet };

// The banner after a share on `network`: its success, or its failure with
// the failure's message.
BannerContent shareResultBanner(ShareNetwork network, const std::optional<std::string>& failure);

// The banner of a push notice received while the application runs.
BannerContent pushNoticeBanner(const std::string& text);

}  // namespace screen_kit
