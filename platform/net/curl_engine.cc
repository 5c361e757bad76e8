#include "platform/net/curl_engine.h"

#include <curl/curl.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <zlib.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>

#include "platform/base/bundle.h"
#include "platform/base/device_settings.h"
#include "platform/base/text.h"
#include "platform/base/thread.h"
#include "platform/net/url_connection.h"
#include "platform/net/url_error.h"
#include "platform/net/url_parts.h"
#include "platform/runloop/clock.h"
#include "platform/runloop/run_loop.h"

namespace net {

namespace {

// A response head larger than this is refused as a bad response.
constexpr std::size_t kMaxHeadBytes = 256 * 1024;

// The peers the process opened connections to, each once.
std::mutex peersMutex;
std::vector<std::string>& peers() {
  static std::vector<std::string> list;
  return list;
}

void notePeer(const sockaddr* address) {
  char text[INET6_ADDRSTRLEN] = {};
  const void* raw = nullptr;
  if (address->sa_family == AF_INET)
    raw = &reinterpret_cast<const sockaddr_in*>(address)->sin_addr;
  else if (address->sa_family == AF_INET6)
    raw = &reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr;
  std::string peer = raw && inet_ntop(address->sa_family, raw, text, sizeof text)
                         ? std::string(text)
                         : "family " + std::to_string(address->sa_family);
  std::lock_guard lock(peersMutex);
  auto& list = peers();
  if (std::find(list.begin(), list.end(), peer) == list.end()) list.push_back(peer);
}

// Every socket a transfer opens is noted before it connects.
curl_socket_t openSocket(void*, curlsocktype, curl_sockaddr* address) {
  notePeer(&address->addr);
  return socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
}

// Undoes a gzip or deflate content coding as the body arrives, and knows
// whether the coded stream came to its proper end.
class BodyDecoder {
 public:
  BodyDecoder() = default;
  BodyDecoder(const BodyDecoder&) = delete;
  BodyDecoder& operator=(const BodyDecoder&) = delete;
  ~BodyDecoder() {
    if (active_) inflateEnd(&z_);
  }

  // From the Content-Encoding value; false for a coding we cannot undo.
  bool setUp(const std::string& contentEncoding) {
    std::string coding = base::asciiLowercase(base::trimASCIIWhitespace(contentEncoding));
    if (coding.empty() || coding == "identity") return true;
    if (coding == "gzip" || coding == "x-gzip") return start(kind_ = Kind::Gzip);
    if (coding == "deflate") return start(kind_ = Kind::Zlib);
    supported_ = false;
    return false;
  }
  bool supported() const { return supported_; }

  // Appends the decoded bytes of the next coded part to `out`; false when
  // the part is not valid coded data. Stops early, with `out` longer than
  // `room`, once more than `room` bytes came out: a small coded reply may
  // inflate without end.
  bool decode(const char* data, std::size_t size, std::string& out, std::size_t room) {
    if (!active_) {
      out.append(data, std::min(size, room + 1));
      return true;
    }
    seenInput_ = seenInput_ || size > 0;
    // The zlib header is checked in its first two bytes: keep them, in case
    // they must be read again as raw deflate.
    std::string earlier = header_;
    if (kind_ == Kind::Zlib && header_.size() < 2)
      header_.append(data, std::min(size, 2 - header_.size()));
    z_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data));
    z_.avail_in = static_cast<uInt>(size);
    char buffer[16384];
    while (z_.avail_in > 0) {
      if (ended_) {
        // Another gzip member may follow; anything else after the end is dropped.
        if (kind_ != Kind::Gzip || inflateReset(&z_) != Z_OK) return true;
        ended_ = false;
      }
      z_.next_out = reinterpret_cast<Bytef*>(buffer);
      z_.avail_out = sizeof buffer;
      int rc = inflate(&z_, Z_NO_FLUSH);
      out.append(buffer, sizeof buffer - z_.avail_out);
      if (out.size() > room) return true;
      if (rc == Z_STREAM_END) {
        ended_ = true;
        continue;
      }
      if (rc == Z_DATA_ERROR && kind_ == Kind::Zlib && z_.total_out == 0) {
        // Some servers send "deflate" without the zlib wrapper.
        inflateEnd(&z_);
        active_ = false;
        if (!start(kind_ = Kind::Raw)) return false;
        std::string replay = earlier + std::string(data, size);
        return decode(replay.data(), replay.size(), out, room);
      }
      if (rc != Z_OK && rc != Z_BUF_ERROR) return false;
      if (rc == Z_BUF_ERROR && z_.avail_out != 0) break;
    }
    return true;
  }

  // Whether the body, if coded, ended where its coding says it ends.
  bool complete() const { return !active_ || !seenInput_ || ended_; }

 private:
  enum class Kind { Gzip, Zlib, Raw };
  bool start(Kind kind) {
    int bits = kind == Kind::Gzip ? 15 + 16 : kind == Kind::Zlib ? 15 : -15;
    active_ = inflateInit2(&z_, bits) == Z_OK;
    supported_ = active_;
    return active_;
  }

  z_stream z_{};
  std::string header_;
  Kind kind_ = Kind::Gzip;
  bool active_ = false;
  bool supported_ = true;
  bool seenInput_ = false;
  bool ended_ = false;
};

}  // namespace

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
  // Where the transfer connects: the authorities trusted for that server
  // alone apply.
  std::string host;
  int port = 0;
  bool background = false;
  // Set during the handshake when the server asks for a certificate we lack;
  // the alert that follows may be lost when the server closes first.
  std::atomic<bool> certificateRequested{false};
  // Idle time-out on the run loop's clock, pushed back by every arrival.
  // It also runs in real time: a manual clock stands still while test
  // driving waits for this reply, so a server that never answers would
  // otherwise hold the caller for ever.
  double timeout = 60;
  std::atomic<double> deadline{0};
  std::atomic<double> realDeadline{0};
  void touch() {
    deadline = rl::monotonicNow() + timeout;
    realDeadline = realSeconds() + timeout;
  }
  static double realSeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
  }
  // Response head being read.
  int status = 0;
  HeaderFields head;
  std::vector<std::string> setCookies;
  std::size_t headBytes = 0;
  bool headReported = false;
  BodyDecoder decoder;
  // A URL error found by our own checks of the response, which stopped it.
  int failure = 0;
  // Body bytes the caller takes at most, counted after decoding, and so far.
  std::size_t bodyLimit = 0;
  std::size_t bodyBytes = 0;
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
    decoder.setUp(head.value("Content-Encoding"));
    std::lock_guard lock(mutex);
    if (!cancelled && events.onResponse) events.onResponse(status, head, setCookies);
  }
};

namespace {

// Whether every Content-Length value given (comma-joined) is the same.
bool lengthsAgree(std::string_view values) {
  std::string first;
  bool seen = false;
  std::size_t start = 0;
  while (start <= values.size()) {
    std::size_t comma = values.find(',', start);
    std::string v = base::trimASCIIWhitespace(values.substr(
        start, comma == std::string_view::npos ? std::string_view::npos : comma - start));
    if (seen && v != first) return false;
    first = v;
    seen = true;
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  return true;
}

size_t onHeader(char* data, size_t size, size_t n, void* user) {
  auto* t = static_cast<Transfer*>(user);
  t->touch();
  std::string_view line(data, size * n);
  t->headBytes += line.size();
  if (t->headBytes > kMaxHeadBytes) {
    t->failure = kURLErrorBadServerResponse;
    return 0;
  }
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
    // Two lengths leave the body's end to guesswork: refuse the response.
    if (base::equalsIgnoringASCIICase(name, "Content-Length") &&
        !lengthsAgree(t->head.value("Content-Length"))) {
      t->failure = kURLErrorBadServerResponse;
      return 0;
    }
  }
  return size * n;
}

size_t onBody(char* data, size_t size, size_t n, void* user) {
  auto* t = static_cast<Transfer*>(user);
  t->touch();
  t->reportHead();
  std::string decoded;
  const std::size_t room = t->bodyLimit - t->bodyBytes;
  if (!t->decoder.supported() || !t->decoder.decode(data, size * n, decoded, room)) {
    t->failure = kURLErrorCannotDecodeContentData;
    return 0;
  }
  // Past the limit the transfer stops here, before the bytes go anywhere.
  if (decoded.size() > room) {
    t->failure = kURLErrorDataLengthExceedsMaximum;
    return 0;
  }
  t->bodyBytes += decoded.size();
  std::lock_guard lock(t->mutex);
  if (t->cancelled) return 0;
  if (t->events.onData && !decoded.empty()) t->events.onData(std::move(decoded));
  return size * n;
}

size_t onRead(char* buffer, size_t size, size_t n, void* user) {
  auto* t = static_cast<Transfer*>(user);
  t->touch();  // sending counts as activity for the idle time-out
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
  // Nothing older than TLS 1.2, whatever the library's default.
  if (SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION) != 1) return CURLE_SSL_CIPHER;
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
  const auto* t = static_cast<const Transfer*>(transfer);
  for (const auto& anchor : settings->hostTrustAnchors) {
    if (!t || !anchor.pem || anchor.host != t->host || anchor.port != t->port) continue;
    std::unique_ptr<BIO, decltype(&BIO_free)> in(
        BIO_new_mem_buf(anchor.pem->data(), static_cast<int>(anchor.pem->size())), BIO_free);
    while (X509* cert = in ? PEM_read_bio_X509(in.get(), nullptr, nullptr, nullptr) : nullptr) {
      X509_STORE_add_cert(store, cert);
      X509_free(cert);
    }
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
#if LIBCURL_VERSION_NUM >= 0x080600
    case CURLE_TOO_LARGE:
#endif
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
    double realNow = Transfer::realSeconds();
    for (auto it = running.begin(); it != running.end();) {
      std::shared_ptr<Transfer> t = it->second;
      // Work that test driving does not wait for is timed in real time only:
      // the manual clock may jump past it while its reply is on its way.
      const bool unheld = t->background && !rl::testDrivingWaitsForBackgroundWork();
      if ((unheld || now < t->deadline) && realNow < t->realDeadline) {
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
        if (t->failure != 0)
          code = t->failure;
        else if (result == CURLE_OUT_OF_MEMORY && !t->headReported)
          code = kURLErrorBadServerResponse;  // a header line past the library's limit
        else if (code == 0 && !t->decoder.complete())
          code = kURLErrorCannotDecodeContentData;  // a coded body cut short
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

std::vector<std::string> connectedAddresses() {
  std::lock_guard lock(peersMutex);
  return peers();
}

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
  t->bodyLimit = request.effectiveMaximumBodyBytes();
  t->background = request.isBackgroundWork();
  t->touch();
  t->easy = curl_easy_init();
  CURL* e = t->easy;
  curl_easy_setopt(e, CURLOPT_URL, request.url().c_str());
  curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(e, CURLOPT_OPENSOCKETFUNCTION, openSocket);
  curl_easy_setopt(e, CURLOPT_ERRORBUFFER, t->errorBuffer);
  curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, onHeader);
  curl_easy_setopt(e, CURLOPT_HEADERDATA, t.get());
  curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, onBody);
  curl_easy_setopt(e, CURLOPT_WRITEDATA, t.get());
  // Decoded here rather than by the library, which takes a coded body cut
  // short for a whole one.
  curl_easy_setopt(e, CURLOPT_ACCEPT_ENCODING, "gzip, deflate");
  curl_easy_setopt(e, CURLOPT_HTTP_CONTENT_DECODING, 0L);
  curl_easy_setopt(e, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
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
      // Sent chunked as the body of a POST (or the custom method below); the
      // library's upload mode would make it a PUT.
      t->bodyPart = request.httpBodyStream()();
      curl_easy_setopt(e, CURLOPT_POST, 1L);
      curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(-1));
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
  if (!request.allHTTPHeaderFields().contains("User-Agent"))
    t->headers = curl_slist_append(t->headers, ("User-Agent: " + defaultUserAgent()).c_str());
  t->headers = curl_slist_append(t->headers, "Expect:");
  curl_easy_setopt(e, CURLOPT_HTTPHEADER, t->headers);

  const URLParts where = splitURL(request.url());
  t->host = where.host;
  t->port = where.port ? where.port : where.scheme == "https" ? 443 : 80;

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

  t->inFlight.emplace(request.isBackgroundWork(), request.httpMethod() + " " + request.url());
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

std::string defaultUserAgent() {
  auto bundle = base::Bundle::mainBundle();
  auto info = [&](std::string_view key) {
    const base::Value& v = bundle->objectForInfoDictionaryKey(key);
    return v.isString() ? v.string() : std::string();
  };
  std::string name = info("CFBundleName");
  if (name.empty()) name = info("CFBundleExecutable");
  if (name.empty()) name = "Application";
  std::string version = info("CFBundleShortVersionString");
  if (version.empty()) version = info("CFBundleVersion");
  // A header value holds no line breaks, whatever the bundle says.
  std::string agent = name + (version.empty() ? "" : "/" + version) + " iOS/" +
                      base::device()->systemVersion;
  std::erase_if(agent, [](char c) { return c == '\r' || c == '\n' || c == '\0'; });
  return agent;
}

}  // namespace net
