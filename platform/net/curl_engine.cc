#include "platform/net/curl_engine.h"

#include <curl/curl.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>

#include "platform/base/device_settings.h"
#include "platform/base/text.h"
#include "platform/base/thread.h"
#include "platform/net/url_error.h"
#include "platform/runloop/clock.h"
#include "platform/runloop/run_loop.h"

namespace net {

class Transfer {
 public:
  CURL* easy = nullptr;
  curl_slist* headers = nullptr;
  TransferEvents events;
  std::recursive_mutex mutex;  // held while reporting, so cancel can wait out a report
  // Written under `mutex`; also read without it when the worker adds handles.
  std::atomic<bool> cancelled{false};
  // Tells test driving on a manual clock that a reply is on its way.
  std::optional<rl::ExternalWork> inFlight;
  bool hadIdentity = false;
  // Set during the handshake when the server asks for a certificate we lack;
  // the alert that follows may be lost when the server closes first.
  std::atomic<bool> certificateRequested{false};
  // Idle time-out on the run loop's clock, pushed back by every arrival.
  double timeout = 60;
  std::atomic<double> deadline{0};
  void touch() { deadline = rl::monotonicNow() + timeout; }
  // Response head being read.
  int status = 0;
  HeaderFields head;
  std::vector<std::string> setCookies;
  bool headReported = false;
  char errorBuffer[CURL_ERROR_SIZE] = {};
  // Streamed body.
  std::function<base::Data()> bodyPart;
  base::Data pending;
  std::size_t pendingOffset = 0;
  bool bodyDone = false;

  ~Transfer() {
    if (easy) curl_easy_cleanup(easy);
    if (headers) curl_slist_free_all(headers);
  }

  void reportHead() {
    if (headReported) return;
    headReported = true;
    std::lock_guard lock(mutex);
    if (!cancelled && events.onResponse) events.onResponse(status, head, setCookies);
  }
};

namespace {

size_t onHeader(char* data, size_t size, size_t n, void* user) {
  auto* t = static_cast<Transfer*>(user);
  t->touch();
  std::string_view line(data, size * n);
  if (line.rfind("HTTP/", 0) == 0) {
    // A new response head (after 1xx or a proxy's) replaces the previous.
    t->head = HeaderFields();
    t->setCookies.clear();
    std::size_t sp = line.find(' ');
    t->status = sp == std::string_view::npos ? 0 : std::atoi(std::string(line.substr(sp + 1, 3)).c_str());
    return size * n;
  }
  std::string text = base::trimASCIIWhitespace(line);
  if (text.empty()) {
    if (t->status >= 200) t->reportHead();
    return size * n;
  }
  std::size_t colon = text.find(':');
  if (colon != std::string::npos) {
    std::string name = base::trimASCIIWhitespace(std::string_view(text).substr(0, colon));
    std::string value = base::trimASCIIWhitespace(std::string_view(text).substr(colon + 1));
    if (base::equalsIgnoringASCIICase(name, "Set-Cookie")) t->setCookies.push_back(value);
    t->head.add(name, value);
  }
  return size * n;
}

size_t onBody(char* data, size_t size, size_t n, void* user) {
  auto* t = static_cast<Transfer*>(user);
  t->touch();
  t->reportHead();
  std::lock_guard lock(t->mutex);
  if (t->cancelled) return 0;
  if (t->events.onData) t->events.onData(std::string(data, size * n));
  return size * n;
}

size_t onRead(char* buffer, size_t size, size_t n, void* user) {
  auto* t = static_cast<Transfer*>(user);
  size_t room = size * n;
  while (!t->bodyDone && t->pendingOffset >= t->pending.size()) {
    t->pending = t->bodyPart ? t->bodyPart() : base::Data();
    t->pendingOffset = 0;
    if (t->pending.empty()) t->bodyDone = true;
  }
  if (t->bodyDone) return 0;
  size_t count = std::min(room, t->pending.size() - t->pendingOffset);
  std::memcpy(buffer, t->pending.data() + t->pendingOffset, count);
  t->pendingOffset += count;
  return count;
}

int onCertificateRequested(SSL* ssl, X509**, EVP_PKEY**) {
  auto* t = static_cast<Transfer*>(SSL_CTX_get_app_data(SSL_get_SSL_CTX(ssl)));
  if (t) t->certificateRequested = true;
  return 0;  // none to send
}

// Adds the device's extra trust anchors to the system's, and notes a
// server's demand for a client certificate.
CURLcode prepareTLS(CURL*, void* sslctx, void* transfer) {
  auto* ctx = static_cast<SSL_CTX*>(sslctx);
  SSL_CTX_set_app_data(ctx, transfer);
  SSL_CTX_set_client_cert_cb(ctx, onCertificateRequested);
  auto settings = base::device();
  X509_STORE* store = SSL_CTX_get_cert_store(ctx);
  for (const auto& file : settings->trustAnchors) {
    FILE* f = std::fopen(file.c_str(), "rb");
    if (!f) continue;
    while (X509* cert = PEM_read_X509(f, nullptr, nullptr, nullptr)) {
      X509_STORE_add_cert(store, cert);
      X509_free(cert);
    }
    std::fclose(f);
  }
  return CURLE_OK;
}

bool mentions(const std::string& text, const char* what) {
  return text.find(what) != std::string::npos;
}

}  // namespace

int urlErrorCodeForCurl(int curlCode, const std::string& detail, bool hadClientIdentity) {
  switch (static_cast<CURLcode>(curlCode)) {
    case CURLE_OK:
      return 0;
    case CURLE_UNSUPPORTED_PROTOCOL:
      return kURLErrorUnsupportedURL;
    case CURLE_URL_MALFORMAT:
      return kURLErrorBadURL;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
      return kURLErrorCannotFindHost;
    case CURLE_COULDNT_CONNECT:
      return kURLErrorCannotConnectToHost;
    case CURLE_OPERATION_TIMEDOUT:
      return kURLErrorTimedOut;
    case CURLE_PEER_FAILED_VERIFICATION:
      return kURLErrorServerCertificateUntrusted;
    case CURLE_SSL_CERTPROBLEM:
      return kURLErrorClientCertificateRejected;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
      // A server that demands a certificate ends the handshake with an alert.
      if (mentions(detail, "certificate required") ||
          (mentions(detail, "alert handshake failure") && !hadClientIdentity) ||
          mentions(detail, "alert bad certificate"))
        return hadClientIdentity ? kURLErrorClientCertificateRejected
                                 : kURLErrorClientCertificateRequired;
      if (curlCode == CURLE_SSL_CONNECT_ERROR) return kURLErrorSecureConnectionFailed;
      return kURLErrorNetworkConnectionLost;
    case CURLE_GOT_NOTHING:
    case CURLE_PARTIAL_FILE:
      return kURLErrorNetworkConnectionLost;
    case CURLE_BAD_CONTENT_ENCODING:
      return kURLErrorCannotDecodeContentData;
    case CURLE_WEIRD_SERVER_REPLY:
      return kURLErrorBadServerResponse;
    default:
      if (curlCode >= CURLE_SSL_ENGINE_NOTFOUND && mentions(detail, "SSL"))
        return kURLErrorSecureConnectionFailed;
      return kURLErrorUnknown;
  }
}

struct CurlEngine::State {
  CURLM* multi = nullptr;
  std::mutex mutex;
  std::vector<std::shared_ptr<Transfer>> toAdd;
  std::vector<std::shared_ptr<Transfer>> toRemove;
  std::unordered_map<CURL*, std::shared_ptr<Transfer>> running;
  std::atomic<bool> stop{false};
  std::thread worker;

  static void end(Transfer& t, int code, const std::string& detail) {
    std::lock_guard lock(t.mutex);
    if (t.cancelled) return;
    t.cancelled = true;  // ended: nothing more is reported
    if (t.events.onEnd) t.events.onEnd(code, detail);
    t.inFlight.reset();
  }

  void expire() {
    double now = rl::monotonicNow();
    for (auto it = running.begin(); it != running.end();) {
      std::shared_ptr<Transfer> t = it->second;
      if (now < t->deadline) {
        ++it;
        continue;
      }
      it = running.erase(it);
      curl_multi_remove_handle(multi, t->easy);
      end(*t, kURLErrorTimedOut, "timed out");
    }
  }

  void loop() {
    base::setCurrentThreadName("net.curl");
    while (!stop) {
      {
        std::lock_guard lock(mutex);
        for (auto& t : toAdd) {
          if (t->cancelled) continue;
          curl_multi_add_handle(multi, t->easy);
          running[t->easy] = t;
        }
        toAdd.clear();
        for (auto& t : toRemove) {
          if (running.erase(t->easy)) curl_multi_remove_handle(multi, t->easy);
        }
        toRemove.clear();
      }
      int active = 0;
      curl_multi_perform(multi, &active);
      int left = 0;
      while (CURLMsg* msg = curl_multi_info_read(multi, &left)) {
        if (msg->msg != CURLMSG_DONE) continue;
        auto it = running.find(msg->easy_handle);
        if (it == running.end()) continue;
        std::shared_ptr<Transfer> t = it->second;
        running.erase(it);
        curl_multi_remove_handle(multi, t->easy);
        CURLcode result = msg->data.result;
        std::string detail = t->errorBuffer[0] ? t->errorBuffer : curl_easy_strerror(result);
        if (result == CURLE_OK) t->reportHead();
        int code = urlErrorCodeForCurl(result, detail, t->hadIdentity);
        if (code != 0 && t->certificateRequested && !t->hadIdentity &&
            (code == kURLErrorNetworkConnectionLost || code == kURLErrorSecureConnectionFailed))
          code = kURLErrorClientCertificateRequired;
        end(*t, code, detail);
      }
      expire();
      // While transfers run, wake often enough to notice a manual clock moving.
      curl_multi_poll(multi, nullptr, 0, running.empty() ? 1000 : 50, nullptr);
    }
  }
};

CurlEngine& CurlEngine::shared() {
  static CurlEngine engine;
  return engine;
}

CurlEngine::CurlEngine() : state_(std::make_unique<State>()) {
  curl_global_init(CURL_GLOBAL_DEFAULT);
  state_->multi = curl_multi_init();
  curl_multi_setopt(state_->multi, CURLMOPT_MAX_HOST_CONNECTIONS, 6L);
  state_->worker = std::thread([s = state_.get()] { s->loop(); });
}

CurlEngine::~CurlEngine() {
  state_->stop = true;
  curl_multi_wakeup(state_->multi);
  state_->worker.join();
  for (auto& [easy, t] : state_->running) curl_multi_remove_handle(state_->multi, easy);
  state_->running.clear();
  curl_multi_cleanup(state_->multi);
}

std::shared_ptr<Transfer> CurlEngine::start(const URLRequest& request, TransferEvents events) {
  auto t = std::make_shared<Transfer>();
  t->events = std::move(events);
  t->timeout = request.timeoutInterval() > 0 ? request.timeoutInterval() : 60;
  t->touch();
  t->easy = curl_easy_init();
  CURL* e = t->easy;
  curl_easy_setopt(e, CURLOPT_URL, request.url().c_str());
  curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(e, CURLOPT_ERRORBUFFER, t->errorBuffer);
  curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, onHeader);
  curl_easy_setopt(e, CURLOPT_HEADERDATA, t.get());
  curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, onBody);
  curl_easy_setopt(e, CURLOPT_WRITEDATA, t.get());
  curl_easy_setopt(e, CURLOPT_ACCEPT_ENCODING, "");
  curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(e, CURLOPT_SSL_CTX_FUNCTION, prepareTLS);
  curl_easy_setopt(e, CURLOPT_SSL_CTX_DATA, t.get());
  // Connections are not shared across changes of client identity.
  curl_easy_setopt(e, CURLOPT_SSL_SESSIONID_CACHE, 0L);

  const std::string& method = request.httpMethod();
  const bool streamed = static_cast<bool>(request.httpBodyStream());
  if (method == "HEAD") {
    curl_easy_setopt(e, CURLOPT_NOBODY, 1L);
  } else if (method != "GET" || !request.httpBody().empty() || streamed) {
    if (streamed) {
      t->bodyPart = request.httpBodyStream()();
      curl_easy_setopt(e, CURLOPT_UPLOAD, 1L);
      curl_easy_setopt(e, CURLOPT_READFUNCTION, onRead);
      curl_easy_setopt(e, CURLOPT_READDATA, t.get());
    } else {
      const base::Data& body = request.httpBody();
      curl_easy_setopt(e, CURLOPT_POST, 1L);
      curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
      curl_easy_setopt(e, CURLOPT_COPYPOSTFIELDS, body.empty() ? "" : reinterpret_cast<const char*>(body.data()));
    }
    if (method != "POST") curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, method.c_str());
  }

  // "Name;" sends an empty header; "Name:" would remove it.
  for (const auto& [name, value] : request.allHTTPHeaderFields()) {
    std::string line = value.empty() ? name + ";" : name + ": " + value;
    t->headers = curl_slist_append(t->headers, line.c_str());
  }
  t->headers = curl_slist_append(t->headers, "Expect:");
  curl_easy_setopt(e, CURLOPT_HTTPHEADER, t->headers);

  const ClientIdentity& id = request.clientIdentity();
  if (!id.pkcs12.empty()) {
    curl_blob blob{const_cast<std::uint8_t*>(id.pkcs12.data()), id.pkcs12.size(), CURL_BLOB_COPY};
    curl_easy_setopt(e, CURLOPT_SSLCERT_BLOB, &blob);
    curl_easy_setopt(e, CURLOPT_SSLCERTTYPE, "P12");
    curl_easy_setopt(e, CURLOPT_KEYPASSWD, id.pkcs12Password.c_str());
    t->hadIdentity = true;
  } else if (!id.certificatePEMFile.empty()) {
    curl_easy_setopt(e, CURLOPT_SSLCERT, id.certificatePEMFile.c_str());
    curl_easy_setopt(e, CURLOPT_SSLKEY, id.privateKeyPEMFile.c_str());
    t->hadIdentity = true;
  }

  t->inFlight.emplace();
  {
    std::lock_guard lock(state_->mutex);
    state_->toAdd.push_back(t);
  }
  curl_multi_wakeup(state_->multi);
  return t;
}

void CurlEngine::cancel(const std::shared_ptr<Transfer>& transfer) {
  if (!transfer) return;
  {
    // Waits for a report in progress, then silences the transfer.
    std::lock_guard lock(transfer->mutex);
    transfer->cancelled = true;
    transfer->inFlight.reset();
  }
  {
    std::lock_guard lock(state_->mutex);
    state_->toRemove.push_back(transfer);
  }
  curl_multi_wakeup(state_->multi);
}

}  // namespace net
