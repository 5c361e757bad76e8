#pragma once

#include <functional>
#include <memory>
#include <optional>

#include "platform/base/error.h"
#include "platform/base/value.h"
#include "platform/net/url_connection.h"
#include "platform/net/url_request.h"
#include "platform/net/url_response.h"
#include "platform/runloop/dispatch_queue.h"

// Runs one request on the main run loop and hands its outcome to a block on
// a queue of the caller's choice, once. Made and cancelled on the main thread.
class ANAURLConnection : public net::URLConnectionDelegate,
                         public std::enable_shared_from_this<ANAURLConnection> {
 public:
  using CompletionHandler = std::function<void(const std::optional<net::URLResponse>& response,
                                               const std::optional<base::Data>& data,
                                               const std::optional<base::Error>& error)>;

  // Created and started at once.
  static std::shared_ptr<ANAURLConnection> initWithRequest(const net::URLRequest& request,
                                                           rl::QueuePtr completionQueue,
                                                           CompletionHandler completionHandler);
  ~ANAURLConnection() override;

  // Stops the load; the block is then never called.
  virtual void cancel();

  // Plain accessors.
  const net::URLRequest& request() const { return request_; }
  void setRequest(net::URLRequest request) { request_ = std::move(request); }
  const std::shared_ptr<net::URLConnection>& connection() const { return connection_; }
  void setConnection(std::shared_ptr<net::URLConnection> c) { connection_ = std::move(c); }
  const std::optional<net::URLResponse>& response() const { return response_; }
  void setResponse(std::optional<net::URLResponse> r) { response_ = std::move(r); }
  const std::optional<base::Data>& data() const { return data_; }
  void setData(std::optional<base::Data> data) { data_ = std::move(data); }
  // Where and what the outcome is handed to; read when the load ends.
  const rl::QueuePtr& completionQueue() const { return completionQueue_; }
  void setCompletionQueue(rl::QueuePtr queue) { completionQueue_ = std::move(queue); }
  const CompletionHandler& completionHandler() const { return completionHandler_; }
  void setCompletionHandler(CompletionHandler handler) { completionHandler_ = std::move(handler); }

  // Delegate operations.
  std::optional<net::URLRequest> willSendRequest(net::URLConnection&, net::URLRequest request,
                                                 const net::URLResponse&) override;
  std::optional<net::CachedURLResponse> willCacheResponse(net::URLConnection&,
                                                          net::CachedURLResponse) override;
  void didReceiveResponse(net::URLConnection&, const net::URLResponse& response) override;
  void didReceiveData(net::URLConnection&, const base::Data& data) override;
  void didFinishLoading(net::URLConnection&) override;
  void didFailWithError(net::URLConnection&, const base::Error& error) override;

 protected:
  ANAURLConnection(net::URLRequest request, rl::QueuePtr completionQueue,
                   CompletionHandler completionHandler);
  void start();

 private:
  void complete(std::optional<base::Error> error);

  net::URLRequest request_;
  std::shared_ptr<net::URLConnection> connection_;
  std::optional<net::URLResponse> response_;
  std::optional<base::Data> data_;
  rl::QueuePtr completionQueue_;
  CompletionHandler completionHandler_;
  bool cancelled_ = false;
};

// Makes the connection of each send; tests put in their own.
using ANAURLConnectionFactory = std::function<std::shared_ptr<ANAURLConnection>(
    const net::URLRequest&, rl::QueuePtr, ANAURLConnection::CompletionHandler)>;
