/*
 * Chooses a banner's picture, title key and text. A share failure shows the alert icon with the
 * network's error title and the failure message; a success shows the network's picture with an
 * empty text.
 */
#include "shell/kit/share_banner.h"

namespace screen_kit {

BannerContent shareResultBanner(ShareNetwork network, const std::optional<std::string>& failure) {
  const bool twitter = network == ShareNetwork::twitter;
  if (failure)
    return {"ic_alert.png", twitter ? "twitter_error_title" : "friendnet_error_title", *failure};
  if (twitter) return {"news_twitter_inactiv.png", "twitter_successful_send_title", ""};
  return {"news_friendnet_inactiv.png", "friendnet_successful_send_title", ""};
}

BannerContent pushNoticeBanner(const std::string& text) {
  return {"ic_app_77.png", "push_notification_title", text};
}

}  // namespace screen_kit
