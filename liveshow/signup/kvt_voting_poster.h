#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "content/kvt_error_domain.h"
#include "platform/base/error.h"
#include "platform/base/value.h"
#include "platform/net/url_connection.h"
#include "platform/security/crypto.h"

// What the poster presents when the gateway asks for a client certificate:
// the identity and the certificates that go with it ([CA, client]).
struct KVTURLCredential {
  std::shared_ptr<const sec::Identity> identity;
  std::vector<std::shared_ptr<const sec::Certificate>> certificates;
};

class KVTVotingPosterDelegate {
 public:
  virtual ~KVTVotingPosterDelegate() = default;
  virtual void successfullyPostedVote(const base::Data& reply) = 0;
  virtual void failedPostingVote(const base::Error& error) = 0;
};

// Posts one voting code as a form to the configured voting gateway over
// HTTPS, presenting the client identity. The server's certificate is
// verified as for every connection (the device's trust store); the
// certificates of the credential only accompany the identity. One vote at a
// time; main thread.
class KVTVotingPoster : public net::URLConnectionDelegate,
                        public std::enable_shared_from_this<KVTVotingPoster> {
 public:
  bool loading() const { return loading_; }
  void setLoading(bool loading) { loading_ = loading; }
  const base::Data& loadedData() const { return loadedData_; }
  std::shared_ptr<KVTVotingPosterDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(std::weak_ptr<KVTVotingPosterDelegate> d) { delegate_ = std::move(d); }
  const std::shared_ptr<const KVTURLCredential>& credential() const { return credential_; }

  void submitVoteForDDI(const std::string& ddi, std::shared_ptr<const KVTURLCredential> credential);
  // The gateway from the stored configuration, or "" without one.
  static std::string votingURL();
  std::shared_ptr<net::URLConnection> getConnection(const net::URLRequest& request);
  // The credential in the form the connection presents.
  static net::ClientIdentity clientIdentityFor(const KVTURLCredential& credential);

  // The vote and the identity go to the configured gateway alone: a
  // redirect is not followed, and the vote fails.
  std::optional<net::URLRequest> willSendRequest(net::URLConnection&, net::URLRequest,
                                                 const net::URLResponse& response) override;
  void didReceiveResponse(net::URLConnection&, const net::URLResponse&) override {}
  void didReceiveData(net::URLConnection&, const base::Data& data) override;
  void didFinishLoading(net::URLConnection&) override;
  void didFailWithError(net::URLConnection&, const base::Error& error) override;

 private:
  void failWith(const base::Error& error);

  bool loading_ = false;
  bool redirected_ = false;
  std::string redirectedFrom_;
  base::Data loadedData_;
  std::weak_ptr<KVTVotingPosterDelegate> delegate_;
  std::shared_ptr<const KVTURLCredential> credential_;
  std::shared_ptr<net::URLConnection> connection_;
};
