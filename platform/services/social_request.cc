/*
 * Builds HTTP requests from a URL, a parameter dictionary and optional multipart parts, and signs
 * them with an OAuth Authorization header when an account is set. signedURLRequest first lays out
 * the request: parameters go into the query, a form body or form-data parts. Only with an account
 * does it then check the account type, the URL's origin against the configured API origin, the
 * consumer key and secret, and the account's stored token before signing.
 * performRequestWithHandler signs on the caller's thread, then on a global queue drives one
 * connection on that thread's run loop through a Transfer delegate and hands the collected result
 * to the handler.
 */
#include "platform/services/social_request.h"

#include "platform/base/url.h"
#include "platform/net/url_connection.h"
#include "platform/net/url_error.h"
#include "platform/runloop/clock.h"
#include "platform/runloop/dispatch_queue.h"
#include "platform/runloop/run_loop.h"
#include "platform/services/device_effects.h"
#include "platform/services/oauth.h"
#include "platform/services/settings.h"

namespace services {

namespace {

// Maps the method to its HTTP verb; a value outside the enum falls back to GET.
const char* methodName(SocialRequestMethod m) {
  switch (m) {
    case SocialRequestMethod::GET:
      return "GET";
    case SocialRequestMethod::POST:
      return "POST";
    case SocialRequestMethod::DELETE:
      return "DELETE";
  }
  return "GET";
}

std::string origin(std::string_view url) {
  // The base string URI carries scheme, host and a non-default port.
  std::string uri = oauth::baseStringURI(url);
  auto slash = uri.find('/', uri.find("://") + 3);
  return slash == std::string::npos ? uri : uri.substr(0, slash);
}

// Joins percent-encoded name=value pairs with '&' in the order given; no parameters give an empty
// string. The same text serves as a query and as a form body.
std::string encodeForm(const oauth::Parameters& params) {
  std::string out;
  for (const auto& [name, value] : params) {
    if (!out.empty()) out += '&';
    out += oauth::percentEncode(name) + "=" + oauth::percentEncode(value);
  }
  return out;
}

// Collects one transfer on the calling thread's loop. The signed header
// never follows a redirect to another origin.
class Transfer : public net::URLConnectionDelegate {
 public:
  // origin_ is the origin of the request as first sent; each redirect is compared with it.
  explicit Transfer(std::string origin) : origin_(std::move(origin)) {}
  // Called before a redirect is followed. A target on another origin loses the Authorization
  // header, a same-origin one keeps it, and returning the request lets the redirect go ahead
  // either way.
  std::optional<net::URLRequest> willSendRequest(net::URLConnection&, net::URLRequest request,
                                                 const net::URLResponse&) override {
    if (origin(request.url()) != origin_) request.removeHTTPHeaderField("Authorization");
    return request;
  }
  // A new response restarts the body, so only the data after the last response is kept.
  void didReceiveResponse(net::URLConnection&, const net::URLResponse& response) override {
    response_ = response;
    body_.clear();
  }
  void didReceiveData(net::URLConnection&, const base::Data& data) override {
    body_.insert(body_.end(), data.begin(), data.end());
  }
  void didFinishLoading(net::URLConnection&) override { done_ = true; }
  // Both a finish and a failure set done_, which ends the worker's run-loop loop; error_ stays
  // empty on success.
  void didFailWithError(net::URLConnection&, const base::Error& error) override {
    error_ = error;
    done_ = true;
  }

  // Written only by the delegate callbacks on the worker's loop and read by the worker once done_
  // is set.
  bool done_ = false;
  base::Data body_;
  net::URLResponse response_;
  std::optional<base::Error> error_;

 private:
  std::string origin_;
};

// A null error pointer means the caller does not want the details; the return value still reports
// the failure.
void setError(base::Error* error, std::int64_t code, const std::string& text) {
  if (error) *error = base::Error::withDescription(kAccountErrorDomain, code, text);
}

}  // namespace

SocialRequest::SocialRequest(std::string url, base::Dictionary parameters,
                             SocialRequestMethod method)
    : url_(std::move(url)), parameters_(std::move(parameters)), method_(method) {}

// Parts keep the order they were added in; having any turns a POST into a multipart body.
void SocialRequest::addMultipartData(base::Data data, std::string name, std::string type) {
  parts_.push_back(Part{std::move(data), std::move(name), std::move(type)});
}

std::string SocialRequest::apiURL(const std::string& path) {
  std::string base = serviceSettings()->twitterAPIBaseURL;
  while (!base.empty() && base.back() == '/') base.pop_back();
  return base + path;
}

std::optional<net::URLRequest> SocialRequest::signedURLRequest(base::Error* error) const {
  // An empty base string URI marks a URL that is not a usable http(s) URL; nothing else is built.
  if (oauth::baseStringURI(url_).empty()) {
    if (error)
      *error = base::Error::withDescription(base::kURLErrorDomain, net::kURLErrorBadURL,
                                            "The request's URL is not an http(s) URL.");
    return std::nullopt;
  }

  oauth::Parameters params;
  for (const auto& [name, value] : parameters_) params.emplace_back(name, value.stringValue());

  std::string url = url_;
  // Only a form-encoded POST body enters the signature. GET and DELETE parameters are signed as
  // part of the URL's query, and multipart parts are not signed at all.
  oauth::Parameters signedBody;
  net::URLRequest request;
  request.setHTTPMethod(methodName(method_));
  request.setHTTPShouldHandleCookies(false);
  if (method_ != SocialRequestMethod::POST) {
    if (!params.empty())
      url += (url.find('?') == std::string::npos ? "?" : "&") + encodeForm(params);
  } else if (parts_.empty()) {
    signedBody = params;
    std::string body = encodeForm(params);
    request.setHTTPBody(base::Data(body.begin(), body.end()));
    request.setValue("application/x-www-form-urlencoded", "Content-Type");
  } else {
    // A fresh nonce per request makes the boundary differ from request to request.
    std::string boundary = "kvt-" + oauth::makeNonce();
    base::Data body;
    auto append = [&body](std::string_view s) { body.insert(body.end(), s.begin(), s.end()); };
    auto appendPart = [&](const std::string& name, const std::string& type, const base::Data& d) {
      append("--" + boundary + "\r\n");
      append("Content-Disposition: form-data; name=\"" + name + "\"\r\n");
      if (!type.empty()) append("Content-Type: " + type + "\r\n");
      append("\r\n");
      body.insert(body.end(), d.begin(), d.end());
      append("\r\n");
    };
    for (const auto& [name, value] : params)
      appendPart(name, "text/plain; charset=utf-8", base::Data(value.begin(), value.end()));
    for (const auto& part : parts_) appendPart(part.name, part.type, part.data);
    append("--" + boundary + "--\r\n");
    request.setHTTPBody(std::move(body));
    request.setValue("multipart/form-data; boundary=" + boundary, "Content-Type");
  }
  request.setURL(url);

  // Without an account the request goes out unsigned and none of the credential checks below
  // apply.
  if (!account_) return request;

  auto settings = serviceSettings();
  if (!account_->accountType() ||
      account_->accountType()->identifier() != kAccountTypeIdentifierTwitter) {
    setError(error, kAccountErrorAccountTypeInvalid, "The account cannot sign this request.");
    return std::nullopt;
  }
  // apiURL("/") yields the configured origin, so the account's token is only attached to requests
  // for that scheme, host and port.
  if (origin(url) != origin(apiURL("/"))) {
    setError(error, kAccountErrorAuthenticationFailed,
             "The account's credentials are only sent to the configured API address.");
    return std::nullopt;
  }
  if (settings->twitterConsumerKey.empty() || settings->twitterConsumerSecret.empty()) {
    setError(error, kAccountErrorAuthenticationFailed,
             "The application's consumer key and secret are not configured.");
    return std::nullopt;
  }
  auto secrets = DeviceAccounts::secretsFor(account_->identifier());
  if (!secrets || secrets->token.empty()) {
    setError(error, kAccountErrorAuthenticationFailed,
             "The device holds no credential for the account.");
    return std::nullopt;
  }
  oauth::Credentials credentials{settings->twitterConsumerKey, settings->twitterConsumerSecret,
                                 secrets->token, secrets->secret};
  // Whole seconds since 1970 from the run loop's current clock, passed as the OAuth timestamp.
  auto timestamp = static_cast<long long>(rl::currentClock()->timeIntervalSince1970());
  request.setValue(oauth::authorizationHeader(methodName(method_), url, signedBody, credentials,
                                              oauth::makeNonce(), std::to_string(timestamp)),
                   "Authorization");
  return request;
}

// Signing happens here, on the calling thread, so the account and settings are read at call time;
// a signing failure is carried into the queued block as the handler's error.
void SocialRequest::performRequestWithHandler(Handler handler) const {
  base::Error error;
  auto request = signedURLRequest(&error);
  std::optional<base::Error> failure;
  if (!request) failure = error;
  rl::globalQueue()->async(
      [request = std::move(request), failure, method = method_, handler = std::move(handler)]() {
        if (!request) {
          // Signing failed: the handler gets empty data, an empty response and the account or URL
          // error.
          if (handler) handler({}, net::URLResponse(), failure);
          return;
        }
        logEffect(kLogSocialRequest,
                  std::string(methodName(method)) + " " + oauth::baseStringURI(request->url()));
        auto transfer = std::make_shared<Transfer>(origin(request->url()));
        rl::RunLoop& loop = rl::RunLoop::current();
        // The connection is scheduled on this worker thread's run loop before it starts, so its
        // delegate callbacks arrive on the loop turned below.
        auto connection = net::URLConnection::make(*request, transfer, false);
        connection->scheduleInRunLoop(loop, rl::kDefaultMode);
        connection->start();
        while (!transfer->done_) loop.runInMode(rl::kDefaultMode, 60, true);
        if (handler) handler(transfer->body_, transfer->response_, transfer->error_);
      });
}

}  // namespace services
