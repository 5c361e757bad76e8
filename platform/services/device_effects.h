#pragma once

#include <string>

namespace services {

// Categories of the device-log lines the services write: one line per
// outside effect, "<category> <text>". The application object writes
// "openURL", "call", "badge" and "pushRegistration" lines itself.
inline constexpr const char* kLogMessage =
    "message";  // "composed to=<a,b> body=<text>", then "sent" / "cancelled" / "failed"
inline constexpr const char* kLogTweet =
    "tweet";  // "sent text=<text> urls=<a b> images=<n>" or "cancelled"
inline constexpr const char* kLogPost = "post";  // the same for the other social network's sheet
inline constexpr const char* kLogSocialRequest = "socialRequest";  // "<METHOD> <url>"
inline constexpr const char* kLogVideo = "video";                  // "play <url>", "stop <url>"
inline constexpr const char* kLogNotification =
    "notification";                                        // "delivered state=<state> alert=<text>"
inline constexpr const char* kLogPushToken = "pushToken";  // "issued" or "failed <error>"
inline constexpr const char* kLogLocation =
    "location";  // "fix <lat>,<lon>", "authorization <status>"

// Appends one line to the device log. Any thread.
void logEffect(const char* category, const std::string& text);

}  // namespace services
