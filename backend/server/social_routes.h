#pragma once

#include <atomic>

#include "backend/server/http_kit.h"
#include "backend/server/oauth_check.h"
#include <string>
#include <vector>

namespace httplib {
struct Request;
struct Response;
}  // namespace httplib

namespace backend {

// The Twitter-style REST API under "/twitter" and the Friendnet Graph API
// under "/graph", answered from the content folder's social.json: user
// details, retweets and status updates (signed requests only), and the
// feed, photos, me, permissions, application settings, activities and
// batch calls of the Graph (with an access token). Any thread.
class SocialRoutes {
 public:
  // Loads social.json when the folder has one; fails when it is no JSON
  // object. `base` is the back end's address, for its placeholders.
  base::Expected<void> load(const std::string& contentDir, const std::string& base);
  // The routes answered by `self` (null: only to list them).
  static std::vector<Route> routes(SocialRoutes* self);
  // Why a microblog request's OAuth signature does not hold against the
  // content's consumers and tokens (and the device's consumer from
  // KVT_TWITTER_CONSUMER_KEY/_SECRET when set). A request signed too far
  // from `now1970`, or replayed, fails too.
  base::Expected<void> checkTwitterSignature(const httplib::Request& req, const std::string& body,
                                             double now1970);
  // Answers a request of these families; the body as received (the Graph
  // SDK's multipart bodies arrive raw).
  void serve(const httplib::Request& req, const std::string& body, httplib::Response& res);

 private:
  void serveTwitter(const httplib::Request& req, const std::string& path, httplib::Response& res);
  void serveDialog(const std::string& name, httplib::Response& res);
  void serveGraph(const httplib::Request& req, const std::string& body, const std::string& path,
                  httplib::Response& res);
  std::string graphAnswer(const std::string& method, const std::string& path,
                          const std::string& token, int* status);

  // Parsed once: every call reads it.
  nlohmann::json content_ = nlohmann::json::parse(
      R"({"twitter": {"users": {}}, "friendnet": {"me": {}, "permissions": []}})");
  std::atomic<long> nextId_{1000};
  OAuthSecrets twitterSecrets_;
  OAuthNonces twitterNonces_;
};

}  // namespace backend
