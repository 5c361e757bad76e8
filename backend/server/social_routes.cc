/*
 * Imitates two social network APIs under /twitter and /graph for the sample back end. routes()
 * builds table rows that all call serve(), which splits on the prefix and hands the rest of the
 * path to serveTwitter or serveGraph. Answers read users, the Graph user and permissions from
 * content_, which load() fills from social.json after replacing {{base}}. nextId_ is shared by
 * every handler and advances for each created post, retweet, photo or dialog result, so ids rise
 * across both APIs. A Graph batch is answered by running graphAnswer once per entry.
 */
#include "backend/server/social_routes.h"

#include <httplib.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <regex>
#include <sstream>

#include "backend/server/sample_backend.h"

namespace backend {
namespace {

constexpr const char* kTwitterPrefix = "/twitter";
constexpr const char* kGraphPrefix = "/graph";
// Requests in one batch, as the network takes them.
constexpr std::size_t kMaxBatchEntries = 50;

void answerSocial(httplib::Response& res, int status, const nlohmann::json& body) {
  answerJSON(res, status, body);
}

// Every Graph failure uses this shape, both as a direct answer and inside a batch entry's body.
nlohmann::json graphError(const std::string& message, int code) {
  return {{"error", {{"message", message}, {"type", "OAuthException"}, {"code", code}}}};
}

// One text field of a multipart body, closed or not by its last delimiter.
std::string multipartField(const std::string& body, const std::string& name) {
  // Finds the first part naming the field, then takes what follows the blank line ending its
  // headers, up to the next CRLF-- or the end of the body. For example, "batch" with content
  // `[{}]\r\n--XYZ` gives `[{}]`. A missing field gives empty, which callers treat as absent.
  const std::string marker = "name=\"" + name + "\"";
  auto at = body.find(marker);
  if (at == std::string::npos) return {};
  auto start = body.find("\r\n\r\n", at);
  if (start == std::string::npos) return {};
  start += 4;
  auto end = body.find("\r\n--", start);
  return body.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

std::string queryParam(const std::string& query, const std::string& key) {
  // Prefixing & lets the first key be found like later ones: "a=1&access_token=x%20y" becomes
  // "&a=1&access_token=x%20y", at skips the key plus "&" and "=", and "x%20y" decodes to "x y".
  std::string q = "&" + query;
  auto at = q.find("&" + key + "=");
  if (at == std::string::npos) return {};
  at += key.size() + 2;
  // With no & after the value, find gives npos, the length passed to substr is huge and the value
  // runs to the end.
  return httplib::detail::decode_url(q.substr(at, q.find('&', at) - at), true);
}

}  // namespace

base::Expected<void> SocialRoutes::load(const std::string& contentDir, const std::string& base) {
  // Optional: a content folder without it has no users.
  auto text = readFile(contentDir + "/social.json");
  // A read failure still returns success and leaves content_ and the secret maps unchanged.
  if (!text) return {};
  std::string content = *text;
  // The next search starts after the inserted address, so an address that itself holds {{base}}
  // cannot loop; 8 is the length of "{{base}}".
  for (auto at = content.find("{{base}}"); at != std::string::npos;
       at = content.find("{{base}}", at + base.size())) {
    content.replace(at, 8, base);
  }
  // Parsing without exceptions: a syntax error gives a discarded value, refused like a non-object.
  auto parsed = nlohmann::json::parse(content, nullptr, false);
  if (parsed.is_discarded() || !parsed.is_object())
    return base::Unexpected(contentDir + "/social.json is no JSON object");
  content_ = std::move(parsed);
  // Only string values enter the two maps; values of other types are skipped.
  for (const char* kind : {"consumers", "tokens"}) {
    const auto& found = content_["twitter"].value(kind, nlohmann::json::object());
    auto& into = std::string(kind) == "consumers" ? twitterSecrets_.consumers : twitterSecrets_.tokens;
    for (const auto& [key, secret] : found.items())
      if (secret.is_string()) into[key] = secret.get<std::string>();
  }
  // Both variables must be set; the pair is added after the file's consumers, so it wins over a
  // file entry with the same key.
  const char* key = std::getenv("KVT_TWITTER_CONSUMER_KEY");
  const char* secret = std::getenv("KVT_TWITTER_CONSUMER_SECRET");
  if (key && secret) twitterSecrets_.consumers[key] = secret;
  return {};
}

base::Expected<void> SocialRoutes::checkTwitterSignature(const httplib::Request& req,
                                                         const std::string& body, double now1970) {
  return checkOAuthSignature(req, body, twitterSecrets_, now1970, twitterNonces_);
}

std::vector<Route> SocialRoutes::routes(SocialRoutes* self) {
  auto serve = [self](const httplib::Request& req, const std::string& body, httplib::Response& res) {
    self->serve(req, body, res);
  };
  const std::string t = kTwitterPrefix, g = kGraphPrefix;
  auto literal = [&](const char* method, const std::string& path) {
    return Route{method, path, literalPath(path), serve};
  };
  // Rows with a placeholder such as "{id}" carry a regex for matching and the display path for
  // listing. The retweet row takes any id segment, but serveTwitter accepts only 1 to 20 digits
  // and answers 404 for the rest.
  return {literal("GET", t + "/1.1/users/show.json"),
          literal("POST", t + "/1.1/statuses/update.json"),
          {"POST", t + "/1.1/statuses/retweet/{id}.json",
           std::regex(t + R"(/1\.1/statuses/retweet/[^/]+\.json)"), serve},
          literal("GET", g + "/me"),
          literal("GET", g + "/me/permissions"),
          literal("POST", g + "/me/feed"),
          literal("POST", g + "/me/photos"),
          {"GET", g + "/{app id}", std::regex(g + R"(/\d+)"), serve},
          {"POST", g + "/{app id}/activities", std::regex(g + R"(/\d+/activities)"), serve},
          {"POST", g + " (a batch)", std::regex(g + "/?"), serve},
          literal("GET", g + "/method/auth.extendSSOAccessToken"),
          {"GET", g + "/dialog/{oauth|feed|apprequests}", std::regex(g + "/dialog/[^/]+"), serve},
          // Other paths of the two APIs get their own "not found".
          {"", "", std::regex(t + "(/.*)?"), serve, true},
          {"", "", std::regex(g + "(/.*)?"), serve, true}};
}

void SocialRoutes::serve(const httplib::Request& req, const std::string& body,
                         httplib::Response& res) {
  const std::string twitter = kTwitterPrefix;
  // Only the two prefixes' rows reach here, so whatever is not under /twitter is a /graph path.
  if (req.path.rfind(twitter, 0) == 0) {
    serveTwitter(req, req.path.substr(twitter.size()), res);
  } else {
    // "/graph/me/feed" becomes "me/feed"; both "/graph" and "/graph/" become "", the batch
    // endpoint.
    std::string path = req.path.substr(std::string(kGraphPrefix).size());
    if (!path.empty() && path[0] == '/') path = path.substr(1);
    serveGraph(req, body, path, res);
  }
}

// --- Twitter ---

void SocialRoutes::serveTwitter(const httplib::Request& req, const std::string& path,
                                httplib::Response& res) {
  // Every call is signed with a device account; the signature itself is
  // the device's business.
  if (req.get_header_value("Authorization").rfind("OAuth ", 0) != 0) {
    // A missing Authorization header reads as empty and is refused here too.
    answerSocial(res, 401, {{"errors", {{{"code", 32}, {"message", "Could not authenticate you."}}}}});
    return;
  }
  const auto& content = content_;
  // The captured digits are echoed back as the retweeted status's id.
  static const std::regex retweet(R"(/1\.1/statuses/retweet/(\d{1,20})\.json)");
  std::smatch m;
  if (path == "/1.1/users/show.json" && req.method == "GET") {
    const std::string name = req.get_param_value("screen_name");
    const auto& users = content["twitter"]["users"];
    if (!users.contains(name)) {
      answerSocial(res, 404, {{"errors", {{{"code", 50}, {"message", "User not found."}}}}});
      return;
    }
    nlohmann::json user = users[name];
    user["screen_name"] = name;
    // The id is the name's hash cut to at most 8 digits, so a name keeps its id within a process;
    // std::hash values may differ between builds.
    user["id_str"] = std::to_string(std::hash<std::string>{}(name) % 100000000);
    answerSocial(res, 200, user);
  } else if (std::regex_match(path, m, retweet) && req.method == "POST") {
    answerSocial(res, 200, {{"id_str", std::to_string(nextId_++)},
                      {"retweeted_status", {{"id_str", m[1].str()}}}});
  } else if (path == "/1.1/statuses/update.json" && req.method == "POST") {
    // The text comes from a multipart part when there is one, otherwise from the query or form
    // parameters.
    std::string status = req.has_file("status") ? req.get_file_value("status").content
                                                : req.get_param_value("status");
    if (status.empty()) {
      answerSocial(res, 403, {{"errors", {{{"code", 170}, {"message", "Missing required parameter: status."}}}}});
      return;
    }
    answerSocial(res, 200, {{"id_str", std::to_string(nextId_++)}, {"text", status}});
  } else {
    // Known paths asked with the wrong method also land here.
    answerSocial(res, 404, {{"errors", {{{"code", 34}, {"message", "Sorry, that page does not exist."}}}}});
  }
}

// --- Graph ---

// The mobile web dialogs: a page whose links go to the dialog's return
// address, as the network's own pages do once the user has chosen.
void SocialRoutes::serveDialog(const std::string& name, httplib::Response& res) {
  const auto& content = content_;
  const std::string user = content["friendnet"]["me"].value("name", "");
  std::string done;
  std::string title;
  if (name == "oauth") {
    title = "Log in to use your Friendnet account with this application.";
    // Log-in returns a fresh token "dialog-N" in the fragment, N being the next shared id.
    done = "fnconnect://success#access_token=dialog-" + std::to_string(nextId_++) +
           "&expires_in=5184000";
  } else if (name == "feed" || name == "apprequests") {
    title = name == "feed" ? "Post to your wall" : "Send a request to your friends";
    // A post id joins the user's id and the next shared id: "42_7" for user 42 with nextId_ at 7,
    // or "0_7" when the user has no id.
    done = "fnconnect://success?post_id=" + content["friendnet"]["me"].value("id", "0") + "_" +
           std::to_string(nextId_++);
  } else {
    res.status = 404;
    res.set_content("<html><body><p>This dialog does not exist.</p></body></html>",
                    "text/html; charset=utf-8");
    return;
  }
  // Title, name and return address go into HTML text and an href, so each is escaped.
  const auto escape = escapeHTML;
  res.status = 200;
  res.set_content("<html><head><meta name=\"viewport\" content=\"width=device-width\"></head>"
                  "<body><h3>Friendnet</h3><p>" + escape(title) + "</p><p>" + escape(user) +
                      "</p><p><a href=\"" + escape(done) + "\">" +
                      (name == "oauth" ? "Log In" : "Share") +
                      "</a></p><p><a href=\"fnconnect://cancel\">Cancel</a></p></body></html>",
                  "text/html; charset=utf-8");
}

std::string SocialRoutes::graphAnswer(const std::string& method, const std::string& path,
                                      const std::string& token, int* status) {
  const auto& content = content_;
  const auto& me = content["friendnet"]["me"];
  // regex_match must cover the whole path, so "123" is the app settings but "123/x" is not.
  static const std::regex appSettings(R"(\d+)");
  static const std::regex activities(R"(\d+/activities)");
  *status = 200;
  // These two calls are answered before the token check, so they work without a token.
  if (std::regex_match(path, appSettings) && method == "GET") {
    return nlohmann::json{{"supports_attribution", false}, {"supports_implicit_sdk_logging", false}}
        .dump();
  }
  if (std::regex_match(path, activities) && method == "POST") return "true";
  // Every other path, unknown ones included, needs a token; without one the answer is 400, not
  // 404.
  if (token.empty()) {
    *status = 400;
    return graphError("An active access token must be used to query information about the "
                      "current user.",
                      2500)
        .dump();
  }
  if (path == "me" && method == "GET") return me.dump();
  // The legacy REST method the SDK piggybacks to extend a token: the same
  // token for another 60 days.
  if (path == "method/auth.extendSSOAccessToken") {
    // Any method is accepted here; the expiry is absolute seconds since 1970, read from the system
    // clock.
    const auto now = std::chrono::duration_cast<std::chrono::seconds>(
                         std::chrono::system_clock::now().time_since_epoch())
                         .count();
    return nlohmann::json{{"access_token", token}, {"expires_at", now + 60 * 24 * 3600}}.dump();
  }
  if (path == "me/permissions" && method == "GET") {
    nlohmann::json granted = nlohmann::json::object();
    // Each listed permission name becomes a member set to 1.
    for (const auto& p : content["friendnet"]["permissions"]) granted[p.get<std::string>()] = 1;
    return nlohmann::json{{"data", {granted}}}.dump();
  }
  if ((path == "me/feed" || path == "me/photos") && method == "POST") {
    // A photo takes two shared ids: with nextId_ at 7 its post_id is "<me id>_7" and its own id
    // "8"; a feed post takes only the first.
    const std::string id = me.value("id", "0") + "_" + std::to_string(nextId_++);
    return path == "me/feed" ? nlohmann::json{{"id", id}}.dump()
                             : nlohmann::json{{"id", std::to_string(nextId_++)}, {"post_id", id}}
                                   .dump();
  }
  *status = 404;
  // The path is shown with the leading slash serve() removed.
  return graphError("Unknown path components: /" + path, 2500).dump();
}

void SocialRoutes::serveGraph(const httplib::Request& req, const std::string& body,
                              const std::string& path, httplib::Response& res) {
  // Dialogs are HTML pages needing no token, so they come before the token lookup; substr(7) drops
  // "dialog/".
  if (path.rfind("dialog/", 0) == 0 && req.method == "GET") {
    serveDialog(path.substr(7), res);
    return;
  }
  // A query or form token comes first; the multipart body's access_token field is the fallback.
  std::string token = req.get_param_value("access_token");
  if (token.empty()) token = multipartField(body, "access_token");
  if (path.empty() && req.method == "POST") {
    // A batch: one answer per entry, in order.
    auto batch = nlohmann::json::parse(multipartField(body, "batch"), nullptr, false);
    if (!batch.is_array()) {
      answerSocial(res, 400, graphError("The batch parameter must be a JSON array.", 100));
      return;
    }
    if (batch.size() > kMaxBatchEntries) {
      answerSocial(res, 400, graphError("A batch may hold at most " +
                                            std::to_string(kMaxBatchEntries) + " requests.",
                                        100));
      return;
    }
    // Every entry is checked before graphAnswer runs, so a malformed entry refuses the whole batch
    // with no partial answers and no shared ids taken.
    for (const auto& entry : batch) {
      const bool wellFormed = entry.is_object() &&
                              (!entry.contains("method") || entry["method"].is_string()) &&
                              (!entry.contains("relative_url") || entry["relative_url"].is_string());
      if (!wellFormed) {
        answerSocial(res, 400, graphError("Each batch entry must be a JSON object whose "
                                          "\"method\" and \"relative_url\" are texts.",
                                          100));
        return;
      }
    }
    nlohmann::json out = nlohmann::json::array();
    for (const auto& entry : batch) {
      // An entry defaults to GET and an empty path, which graphAnswer treats like any unknown
      // path.
      const std::string url = entry.value("relative_url", "");
      const auto q = url.find('?');
      const std::string entryPath = url.substr(0, q);
      const std::string query = q == std::string::npos ? "" : url.substr(q + 1);
      // A token in the entry's own query wins: "me?access_token=abc" is answered with abc whatever
      // the request carried.
      std::string entryToken = queryParam(query, "access_token");
      if (entryToken.empty()) entryToken = token;
      int status = 0;
      std::string answerBody =
          graphAnswer(entry.value("method", "GET"), entryPath, entryToken, &status);
      // Each answer stays a JSON text inside its entry, so the batch as a whole is 200 even when
      // entries fail.
      out.push_back({{"code", status}, {"headers", nlohmann::json::array()}, {"body", answerBody}});
    }
    answerSocial(res, 200, out);
    return;
  }
  int status = 0;
  std::string answerBody = graphAnswer(req.method, path, token, &status);
  res.status = status;
  // A direct answer keeps graphAnswer's status and is sent as JavaScript text rather than through
  // answerSocial.
  res.set_content(answerBody, "text/javascript; charset=UTF-8");
}

}  // namespace backend
