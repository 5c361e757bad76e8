/*
 * Sends a voting code to the gateway in the stored configuration. submitVoteForDDI checks the
 * code, the HTTPS address and the credential, packs the identity as a PKCS#12 bundle and starts a
 * form POST. The connection callbacks gather the reply, turn a redirect into a failure once the
 * load ends, and report to the delegate after clearing the loading flag, the connection and the
 * activity indicator.
 */
#include "liveshow/signup/kvt_voting_poster.h"

#include "foundation/util/application_network_activity.h"
#include "liveshow/signup/kvt_signup_support.h"
#include "platform/base/text.h"
#include "platform/net/url_error.h"
#include "platform/net/url_parts.h"
#include "platform/ui/application.h"
#include "shell/kit/stored.h"

namespace {

void networkActivity(bool on) {
  auto app = ui::Application::sharedApplication();
  if (!app) return;
  if (on) {
    showNetworkActivityIndicator(*app);
  } else {
    hideNetworkActivityIndicator(*app);
  }
}

}  // namespace

std::string KVTVotingPoster::votingURL() {
  auto config = screen_kit::storedConfig();
  if (!config) return {};
  return config->votingGateway().value_or("");
}

net::ClientIdentity KVTVotingPoster::clientIdentityFor(const KVTURLCredential& credential) {
  net::ClientIdentity out;
  if (!credential.identity) return out;
  std::vector<std::shared_ptr<const sec::Certificate>> chain;
  base::Data own = credential.identity->certificate()->der();
  // The chain sent with the identity leaves out null entries and the identity's own certificate,
  // matched by DER bytes.
  for (const auto& cert : credential.certificates) {
    if (cert && cert->der() != own) chain.push_back(cert);
  }
  // The bundle lives only in this request; its password is throwaway.
  base::Data random = sec::randomBytes(16);
  // 16 random bytes give a 32-character hex password.
  std::string password = base::hexEncode(random);
  base::Data bundle;
  if (sec::exportPKCS12(*credential.identity, chain, password, "KVT Voting Certificate", &bundle) ==
      sec::kSuccess) {
    out.pkcs12 = std::move(bundle);
    out.pkcs12Password = std::move(password);
  }
  return out;
}

void KVTVotingPoster::submitVoteForDDI(const std::string& ddi,
                                       std::shared_ptr<const KVTURLCredential> credential) {
  // While a vote is in flight, a second call does nothing, and the delegate hears nothing of it.
  if (loading_) return;
  if (!credential || ddi.empty()) {
    failWith(base::Error(kKVTErrorDomain, 500));
    return;
  }
  // The code and the client identity never go out in the clear.
  std::string url = votingURL();
  auto parts = net::splitURL(url);
  // An unparseable or non-HTTPS gateway, including the "" returned without a configuration, fails
  // before any credential is exported.
  if (!parts.valid || parts.scheme != "https") {
    failWith(base::Error(base::kURLErrorDomain, net::kURLErrorSecureConnectionRequired));
    return;
  }
  net::ClientIdentity identity = clientIdentityFor(*credential);
  if (identity.empty()) {
    failWith(base::Error(kKVTErrorDomain, 500));
    return;
  }
  // Per-vote state resets before the connection starts, so a previous reply or redirect flag
  // cannot carry over.
  loadedData_.clear();
  redirected_ = false;
  credential_ = std::move(credential);
  // Strict escaping keeps an "&" or "=" in the code from adding form fields; Content-Length is
  // this body's byte count, so code 1234 gives "ddi=1234" and 8.
  std::string body = "ddi=" + base::percentEscapedStrict(ddi);
  net::URLRequest request(url);
  request.setHTTPMethod("POST");
  request.setHTTPBody(base::Data(body.begin(), body.end()));
  request.setValue(std::to_string(body.size()), "Content-Length");
  request.setValue("application/x-www-form-urlencoded", "Content-Type");
  request.setClientIdentity(std::move(identity));
  connection_ = getConnection(request);
  loading_ = true;
  networkActivity(true);
}

std::shared_ptr<net::URLConnection> KVTVotingPoster::getConnection(
    const net::URLRequest& request) {
  return net::URLConnection::make(request, shared_from_this());
}

std::optional<net::URLRequest> KVTVotingPoster::willSendRequest(net::URLConnection&,
                                                                net::URLRequest,
                                                                const net::URLResponse& response) {
  // Refused, the redirect's own reply ends the load; it is no answer.
  redirected_ = true;
  redirectedFrom_ = response.url();
  return std::nullopt;
}

void KVTVotingPoster::didReceiveData(net::URLConnection&, const base::Data& data) {
  loadedData_.insert(loadedData_.end(), data.begin(), data.end());
}

void KVTVotingPoster::didFinishLoading(net::URLConnection& connection) {
  // A refused redirect still finishes with the redirect's own reply, so it becomes a
  // bad-server-response failure naming the redirecting address.
  if (redirected_) {
    didFailWithError(connection,
                     net::urlError(net::kURLErrorBadServerResponse, redirectedFrom_,
                                   "The voting gateway answered with a redirect."));
    return;
  }
  base::Data reply = std::move(loadedData_);
  loadedData_.clear();
  loading_ = false;
  connection_.reset();
  networkActivity(false);
  // The delegate is weak; if it is gone, the reply is dropped, though the poster is still reset.
  if (auto d = delegate()) d->successfullyPostedVote(reply);
}

void KVTVotingPoster::didFailWithError(net::URLConnection&, const base::Error& error) {
  loading_ = false;
  loadedData_.clear();
  connection_.reset();
  networkActivity(false);
  if (auto d = delegate()) d->failedPostingVote(error);
}

// Early failures go only to the delegate: no connection exists yet, so there is no state to reset.
void KVTVotingPoster::failWith(const base::Error& error) {
  if (auto d = delegate()) d->failedPostingVote(error);
}
