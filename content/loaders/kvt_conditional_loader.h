#pragma once

#include <memory>
#include <optional>
#include <string>

#include "content/kvt_error_domain.h"
#include "platform/base/error.h"
#include "platform/base/value.h"
#include "platform/net/url_connection.h"

// Seconds a content request may take.
inline constexpr double kContentRequestTimeout = 32;

// The most bytes of a content reply taken, the configuration's own limit:
// a longer reply fails the load, and the stored copy stays in use.
std::size_t KVTContentReplyLimit();

// The content back end's address for a path, from the device settings:
// plain HTTP as configured, HTTPS for any host other than loopback (as the
// configuration loader does, so one setting reaches both).
std::string KVTContentURL(const std::string& path);

// One conditional GET of a content resource at a time: it sends the ETag
// stored for the resource (or an empty "If-None-Match") and reads a 304 as
// "the stored copy is current". The reply's ETag is not stored here: the
// owning service calls storeEtag once the body is parsed and imported, so a
// reply that could not be used never hides behind 304s. Outcomes on success
// and not-modified go out while `loading` is still set; on failure it is
// cleared first, so the delegate may start again. A status other than 200
// or 304 is a failure. Main thread only; callbacks on the main run loop.
class KVTConditionalLoader : public net::URLConnectionDelegate,
                             public std::enable_shared_from_this<KVTConditionalLoader> {
 public:
  bool loading() const { return loading_; }
  void setLoading(bool loading) { loading_ = loading; }
  // Body bytes received so far.
  const base::Data& loadedData() const { return loadedData_; }
  // The current reply is a 304.
  bool cachedResponse() const { return cachedResponse_; }
  // "Etag" of the last 200 reply this loader received; kept between loads.
  const std::optional<std::string>& tmpEtag() const { return tmpEtag_; }
  // Event of the current request; empty for resources without one.
  const std::string& eventName() const { return eventName_; }

  // The user-default key of the resource's ETag for an event.
  std::string etagKeyForEvent(const std::string& event) const;
  // Keeps `etag` under the current event's key (removes it for none), then
  // deletes the other events' keys where the resource has per-event keys.
  void storeEtag(const std::optional<std::string>& etag);
  // Removes the keys of "sf1", "sf2", "fin" other than the current event's.
  void deleteOtherEtags();
  // For the owner told "not modified" while it has nothing stored (the
  // store was emptied, or the last reply was an empty list): drops the
  // resource's ETag and loads it again without one once this reply ends.
  // False, and nothing done, outside a not-modified report or when the
  // request carried no ETag (the back end then keeps answering 304).
  bool reloadUnconditionally();

  void didReceiveResponse(net::URLConnection& connection,
                          const net::URLResponse& response) override;
  void didReceiveData(net::URLConnection& connection, const base::Data& data) override;
  void didFinishLoading(net::URLConnection& connection) override;
  void didFailWithError(net::URLConnection& connection, const base::Error& error) override;

 protected:
  // What tells one member of the family from another.
  struct Resource {
    // Path on the content back end; "%@" stands for the event name.
    std::string pathFormat;
    // ETag key, or its prefix when keyed per event.
    std::string etagKey;
    bool perEvent = true;
    // Loaders outside the family send no ETag and ignore the status.
    bool conditional = true;
  };
  explicit KVTConditionalLoader(Resource resource) : resource_(std::move(resource)) {}

  // Starts a request for the event unless one runs; with a per-event
  // resource an empty event fails at once (code 500, no request).
  void start(const std::string& eventName);

  virtual void reportSuccess(const base::Data& body) = 0;
  virtual void reportNotModified() {}
  virtual void reportFailure(const base::Error& error) = 0;

 private:
  void endLoading();

  Resource resource_;
  bool loading_ = false;
  bool cachedResponse_ = false;
  // The current request sent a stored ETag.
  bool sentEtag_ = false;
  bool reloadPending_ = false;
  int statusCode_ = 0;
  base::Data loadedData_;
  std::optional<std::string> tmpEtag_;
  std::string eventName_;
};
