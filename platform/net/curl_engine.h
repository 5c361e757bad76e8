#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/base/value.h"
#include "platform/net/url_request.h"

namespace net {

// What a transfer reports, on the engine's thread, in this order: the final
// response head once, body chunks as they arrive, then exactly one end.
// Nothing is reported after cancel() returns.
struct TransferEvents {
  std::function<void(int status, HeaderFields headers, std::vector<std::string> setCookies)>
      onResponse;
  std::function<void(std::string chunk)> onData;
  // 0 on success, else a URL error code.
  std::function<void(int errorCode, std::string detail)> onEnd;
};

class Transfer;

// All HTTP transfers of the process share one libcurl multi handle, driven
// by one worker thread; starting and cancelling are safe from any thread.
// Redirects are not followed here: the connection decides on each one.
class CurlEngine {
 public:
  static CurlEngine& shared();

  // Starts a transfer of the request (its headers final, cookies added).
  std::shared_ptr<Transfer> start(const URLRequest& request, TransferEvents events);
  // Stops a transfer; no event of it is reported after this returns.
  void cancel(const std::shared_ptr<Transfer>& transfer);

  CurlEngine(const CurlEngine&) = delete;
  CurlEngine& operator=(const CurlEngine&) = delete;
  ~CurlEngine();

 private:
  CurlEngine();
  struct State;
  std::unique_ptr<State> state_;
};

// Every address the process's transfers opened a connection to ("127.0.0.1",
// "::1"), each once, in the order first seen: a run can show with it that
// nothing left the machine. Any thread.
std::vector<std::string> connectedAddresses();

// Maps a libcurl result to a URL error code (0 for success).
int urlErrorCodeForCurl(int curlCode, const std::string& detail, bool hadClientIdentity);

}  // namespace net
