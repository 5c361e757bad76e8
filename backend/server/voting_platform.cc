/*
 * Runs a local HTTPS voting platform on two listeners. start makes a fresh P-256 authority and a
 * server certificate it signs, then opens a listener for the sign-up pages and a gateway that
 * demands a client certificate from that authority. Sign-up runs registerPage then csrPage:
 * registration creates an email and token pair held under mutex_, and csrPage checks that pair
 * before issue signs the posted request into a client certificate chain. Every handler is wrapped
 * so record_ sees each request with its final status, as it does for requests HttpFront refuses.
 * stop, also run by the destructor, stops both fronts.
 */
#include "backend/server/voting_platform.h"

#include <httplib.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <filesystem>

#include "backend/server/http_front.h"
#include "backend/server/sample_backend.h"
#include "platform/base/text.h"

namespace backend {

namespace {

using Key = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using Cert = std::unique_ptr<X509, decltype(&X509_free)>;
using Bio = std::unique_ptr<BIO, decltype(&BIO_free)>;

// `issuer` supplies the issuing side of the extension's context. False when the value does not
// parse or adding fails; the built extension is freed either way, as X509_add_ext adds a copy.
bool addExtension(X509* cert, X509* issuer, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
  if (!ext) return false;
  bool ok = X509_add_ext(cert, ext, -1) == 1;
  X509_EXTENSION_free(ext);
  return ok;
}

// An unsigned certificate for `key`; its own issuer without one. Valid
// from an hour ago for a year.
Cert makeCert(EVP_PKEY* key, X509_NAME* subject, X509* issuer, long serial) {
  // Null only when allocation fails; the setters' results are not checked. Version value 2 is
  // X.509 v3, the field being zero-based.
  Cert cert(X509_new(), X509_free);
  if (!cert) return cert;
  X509_set_version(cert.get(), 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), serial);
  // Starting an hour back lets a client whose clock runs slightly behind accept the certificate.
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), 3600L * 24 * 365);
  X509_set_pubkey(cert.get(), key);
  X509_set_subject_name(cert.get(), subject);
  X509_set_issuer_name(cert.get(), issuer ? X509_get_subject_name(issuer) : subject);
  return cert;
}

// The caller owns the returned name and must free it.
X509_NAME* commonName(const char* cn) {
  X509_NAME* name = X509_NAME_new();
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(cn),
                             -1, -1, 0);
  return name;
}

// Copies what `write` put into a memory BIO; an empty string means the BIO or the write failed,
// which callers test for.
std::string pemOf(const std::function<int(BIO*)>& write) {
  Bio out(BIO_new(BIO_s_mem()), BIO_free);
  if (!out || write(out.get()) != 1) return {};
  char* data = nullptr;
  long size = BIO_get_mem_data(out.get(), &data);
  return std::string(data, static_cast<size_t>(size));
}

std::string pemOf(X509* cert) {
  return pemOf([cert](BIO* out) { return PEM_write_bio_X509(out, cert); });
}

// Folders in which earlier versions of the platform left their authority's
// key: removed once no run can still be using them.
void removeStaleAuthorityFolders() {
  namespace fs = std::filesystem;
  // Every filesystem call takes `ec`, so a missing temp folder or unreadable entry ends or skips
  // the scan instead of throwing.
  std::error_code ec;
  const auto now = fs::file_time_type::clock::now();
  for (const auto& entry : fs::directory_iterator(fs::temp_directory_path(ec), ec)) {
    const std::string name = entry.path().filename().string();
    // Only names beginning "kvt-voting-"; symlinks are skipped so removal never follows a link.
    if (name.rfind("kvt-voting-", 0) != 0 || !entry.is_directory(ec) || entry.is_symlink(ec))
      continue;
    struct stat st {};
    // lstat on the entry itself, and only folders owned by this process's user.
    if (::lstat(entry.path().c_str(), &st) != 0 || st.st_uid != ::getuid()) continue;
    auto modified = fs::last_write_time(entry.path(), ec);
    // Folders written within the last hour are kept.
    if (ec || now - modified < std::chrono::hours(1)) continue;
    fs::remove_all(entry.path(), ec);
  }
}

// A page of the platform. The driver's clean-up calls removeFooter and
// removeBackground; submitCsr posts the decoded request through the form
// that declares it (the device's script host reads that declaration).
std::string page(const std::string& body) {
  // `body` goes in unescaped, so every caller escapes what it inserts.
  return "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>Luminasong Voting</title>"
         "<script>function removeFooter() { var f = document.getElementById('footer'); if (f) "
         "f.remove(); } function removeBackground() { document.body.style.background = 'none'; "
         "} function submitCsr(s) { var f = document.getElementById('csrform'); "
         "f.csr.value = decodeURIComponent(s); f.submit(); }</script></head>"
         "<body text=\"#ffffff\" style=\"background: #2a0f4f; color: #ffffff\">" +
         body + "<p id=\"footer\">Luminasong Voting Platform</p></body></html>";
}

// Carries the account, token, country and chain as HTML-escaped data attributes for the device to
// read.
std::string userElement(const std::string& email, const std::string& token,
                        const std::string& country, const std::string& cert) {
  return "<div id=\"ev_user\" data-email=\"" + escapeHTML(email) + "\" data-token=\"" +
         escapeHTML(token) + "\" data-country=\"" + escapeHTML(country) + "\" data-cert=\"" +
         escapeHTML(cert) + "\"></div>";
}

// The hidden email and token fields let csrPage check the sign-up before issuing; the data
// attributes name submitCsr, its argument and URI decoding.
std::string csrForm(const std::string& email, const std::string& token) {
  return "<form id=\"csrform\" method=\"post\" action=\"/signup/csr\" data-function=\"submitCsr\" "
         "data-argument=\"csr\" data-decode=\"uri\"><input type=\"hidden\" name=\"email\" value=\"" +
         escapeHTML(email) + "\"><input type=\"hidden\" name=\"token\" value=\"" +
         escapeHTML(token) + "\"><textarea name=\"csr\" hidden></textarea></form>";
}

// Exactly two uppercase letters: "GB" passes, "gb" and "GBR" fail.
bool validCountry(const std::string& country) {
  return country.size() == 2 && std::isupper(static_cast<unsigned char>(country[0])) &&
         std::isupper(static_cast<unsigned char>(country[1]));
}

void html(httplib::Response& res, const std::string& body, int status = 200) {
  res.status = status;
  res.set_content(page(body), "text/html; charset=utf-8");
}

}  // namespace

// The routes of both listeners: the sign-up pages, and the gateway, which
// asks for a client certificate.
const VotingPlatform::PlatformRoute VotingPlatform::kPlatformRoutes[] = {
    {"GET", "/signup/", &VotingPlatform::signupPage, false},
    {"GET", "/signup/register", &VotingPlatform::registerPage, false},
    {"POST", "/signup/csr", &VotingPlatform::csrPage, false},
    {"GET", "/signup/logout", &VotingPlatform::logoutPage, false},
    {"POST", "/vote", &VotingPlatform::vote, true},
};

struct VotingPlatform::Listener {
  std::unique_ptr<httplib::Server> server;
  std::unique_ptr<HttpFront> front;  // after server: stops first
  // 0 until the front is listening, so the base URLs show port 0 before start finishes.
  int port = 0;
};

base::Expected<std::unique_ptr<VotingPlatform>> VotingPlatform::start(Recorder record) {
  auto fail = [](const std::string& message) {
    return base::Unexpected("voting platform: " + message);
  };
  std::unique_ptr<VotingPlatform> self(new VotingPlatform);
  self->record_ = std::move(record);

  // Runs before the new authority is made.
  removeStaleAuthorityFolders();

  // The authority and the listeners' certificate, made fresh at each start
  // and kept in memory. The authority certifies loopback names alone and
  // no authority under it, so what it signs cannot stand for another host.
  Key caKey(EVP_EC_gen("P-256"), EVP_PKEY_free);
  // Any failure from here returns before anything listens.
  if (!caKey) return fail("cannot make keys");
  X509_NAME* caName = commonName("Luminasong Voting CA");
  Cert ca = makeCert(caKey.get(), caName, nullptr, 1);
  X509_NAME_free(caName);
  // The authority signs itself, with pathlen 0 and certificate and CRL signing as its only key
  // usages.
  if (!ca ||
      !addExtension(ca.get(), ca.get(), NID_basic_constraints, "critical,CA:TRUE,pathlen:0") ||
      !addExtension(ca.get(), ca.get(), NID_key_usage, "critical,keyCertSign,cRLSign") ||
      !addExtension(ca.get(), ca.get(), NID_name_constraints,
                    "critical,permitted;DNS:localhost,permitted;IP:127.0.0.1/255.255.255.255") ||
      X509_sign(ca.get(), caKey.get(), EVP_sha256()) <= 0) {
    return fail("cannot make its certificates");
  }
  // The authority's PEM is served by serveAuthority and appended to every issued chain; the key
  // and certificate move into shared_ptrs whose raw pointers the TLS set-up borrows.
  self->authorityPEM_ = pemOf(ca.get());
  self->ca_ = std::shared_ptr<X509>(ca.release(), X509_free);
  self->caKey_ = std::shared_ptr<EVP_PKEY>(caKey.release(), EVP_PKEY_free);
  std::string serverPEM, serverKeyPEM;
  if (self->authorityPEM_.empty() ||
      !self->certifyServer("DNS:localhost,IP:127.0.0.1", &serverPEM, &serverKeyPEM)) {
    return fail("cannot make its certificates");
  }
  // The server certificate and key are read back from PEM into OpenSSL objects.
  Bio certIn(BIO_new_mem_buf(serverPEM.data(), static_cast<int>(serverPEM.size())), BIO_free);
  Bio keyIn(BIO_new_mem_buf(serverKeyPEM.data(), static_cast<int>(serverKeyPEM.size())), BIO_free);
  self->serverCert_ = std::shared_ptr<X509>(
      certIn ? PEM_read_bio_X509(certIn.get(), nullptr, nullptr, nullptr) : nullptr, X509_free);
  self->serverKey_ = std::shared_ptr<EVP_PKEY>(
      keyIn ? PEM_read_bio_PrivateKey(keyIn.get(), nullptr, nullptr, nullptr) : nullptr,
      EVP_PKEY_free);
  // Wipes the key text once it has been parsed.
  OPENSSL_cleanse(serverKeyPEM.data(), serverKeyPEM.size());
  if (!self->serverCert_ || !self->serverKey_) return fail("cannot make its certificates");

  // Pages listener first, then gateway; if either fails, destroying the object stops whatever
  // already started.
  self->pages_ = std::make_unique<Listener>();
  self->gateway_ = std::make_unique<Listener>();
  for (auto [listener, gateway] : {std::pair{self->pages_.get(), false},
                                   std::pair{self->gateway_.get(), true}}) {
    if (auto listening = self->listen(*listener, gateway); !listening)
      return base::Unexpected(listening.error());
  }
  return self;
}

base::Expected<void> VotingPlatform::listen(Listener& listener, bool clientCertificates) {
  // Captured by value in the callback below; they stay valid while this object holds the
  // shared_ptrs.
  X509* cert = serverCert_.get();
  EVP_PKEY* key = serverKey_.get();
  X509* ca = ca_.get();
  // Returning false from this set-up makes is_valid false, reported below.
  listener.server = std::make_unique<httplib::SSLServer>([=](SSL_CTX& ctx) {
    if (SSL_CTX_set_min_proto_version(&ctx, TLS1_2_VERSION) != 1 ||
        SSL_CTX_use_certificate(&ctx, cert) != 1 || SSL_CTX_use_PrivateKey(&ctx, key) != 1 ||
        SSL_CTX_check_private_key(&ctx) != 1) {
      return false;
    }
    if (clientCertificates) {
      // Only a client certificate of the authority is taken.
      if (X509_STORE_add_cert(SSL_CTX_get_cert_store(&ctx), ca) != 1 ||
          SSL_CTX_add_client_CA(&ctx, ca) != 1) {
        return false;
      }
      // A handshake without a client certificate fails; one is checked against a store holding
      // only the authority.
      SSL_CTX_set_verify(&ctx, SSL_VERIFY_PEER | SSL_VERIFY_FAIL_IF_NO_PEER_CERT, nullptr);
    }
    return true;
  });
  auto* server = listener.server.get();
  if (!server->is_valid()) return base::Unexpected("voting platform: the TLS set-up failed");
  // Runs the member handler, then records the request with the status it set.
  auto wrap = [this](void (VotingPlatform::*serve)(const httplib::Request&, httplib::Response&)) {
    return [this, serve](const httplib::Request& req, httplib::Response& res) {
      (this->*serve)(req, res);
      if (record_) record_(req, res.status);
    };
  };
  // Each listener takes only its own routes: the gateway gets POST /vote alone, the pages listener
  // the sign-up routes.
  for (const auto& route : kPlatformRoutes) {
    if (route.gateway != clientCertificates) continue;
    // Every non-GET method in the table is registered as POST.
    if (std::string(route.method) == "GET")
      server->Get(route.path, wrap(route.serve));
    else
      server->Post(route.path, wrap(route.serve));
  }
  // The front does the handshakes and reads: a slow client holds no worker.
  HttpFront::Setup front;
  front.routes = server;
  front.tls = static_cast<httplib::SSLServer*>(server)->ssl_context();
  // Requests the front answers itself are recorded too.
  front.refused = [this](const httplib::Request& req, httplib::Response& res) {
    if (record_) record_(req, res.status);
  };
  auto started = HttpFront::start(std::move(front));
  if (!started) return base::Unexpected("voting platform: cannot listen on 127.0.0.1");
  listener.front = std::move(started).value();
  // The port the front actually bound.
  listener.port = listener.front->port();
  return {};
}

VotingPlatform::~VotingPlatform() { stop(); }

// Listeners never made, as after an early start failure, are skipped.
void VotingPlatform::stop() {
  for (Listener* l : {pages_.get(), gateway_.get()})
    if (l && l->front) l->front->stop();
}

// 500 with an empty body when there is no authority PEM; the header lists both base URLs separated
// by a space.
void VotingPlatform::serveAuthority(httplib::Response& res) const {
  res.status = authorityPEM_.empty() ? 500 : 200;
  // The servers it stands for: a device trusts it for those alone.
  res.set_header(kAuthorityServersHeader, signupBaseURL() + " " + gatewayBaseURL());
  res.set_content(authorityPEM_, "application/x-pem-file");
}

bool VotingPlatform::certifyServer(const std::string& names, std::string* certificatePEM,
                                   std::string* keyPEM) const {
  Key key(EVP_EC_gen("P-256"), EVP_PKEY_free);
  if (!key || !ca_ || !caKey_) return false;
  // Apart from the client certificates' count.
  long serial = 0;
  // A random serial for each server certificate.
  if (RAND_bytes(reinterpret_cast<unsigned char*>(&serial), sizeof serial) != 1) return false;
  // The mask keeps bits 0 to 61 so the serial is positive, and bit 24 is set, so it lies between
  // 2^24 and 2^62.
  serial = (serial & 0x3fffffffffffffffL) | 0x1000000L;
  X509_NAME* subject = commonName("localhost");
  Cert cert = makeCert(key.get(), subject, ca_.get(), serial);
  X509_NAME_free(subject);
  if (!cert || !addExtension(cert.get(), ca_.get(), NID_subject_alt_name, names.c_str()) ||
      !addExtension(cert.get(), ca_.get(), NID_ext_key_usage, "serverAuth") ||
      X509_sign(cert.get(), caKey_.get(), EVP_sha256()) <= 0) {
    return false;
  }
  *certificatePEM = pemOf(cert.get());
  *keyPEM = pemOf([&](BIO* out) {
    return PEM_write_bio_PrivateKey(out, key.get(), nullptr, nullptr, 0, nullptr, nullptr);
  });
  // False when either PEM came out empty.
  return !certificatePEM->empty() && !keyPEM->empty();
}

// Entries read like "GET /signup/" or "POST /vote (client certificate)".
std::vector<std::string> VotingPlatform::routes() {
  std::vector<std::string> out;
  for (const auto& route : kPlatformRoutes)
    out.push_back(std::string(route.method) + " " + route.path +
                  (route.gateway ? " (client certificate)" : ""));
  return out;
}

void VotingPlatform::logoutPage(const httplib::Request&, httplib::Response& res) {
  html(res, "<p class=\"alert alert-info\">Logged out</p><p>You are signed out of voting. "
            "<a href=\"/signup/\">Sign up again</a></p>");
}

// Takes effect at the next registration, which trims the oldest users down to it.
void VotingPlatform::setRegistrationLimitForTesting(std::size_t limit) {
  std::lock_guard lock(mutex_);
  registrationLimit_ = limit;
}

// Port 0 while no pages listener exists.
std::string VotingPlatform::signupBaseURL() const {
  return "https://127.0.0.1:" + std::to_string(pages_ ? pages_->port : 0);
}

std::string VotingPlatform::gatewayBaseURL() const {
  return "https://127.0.0.1:" + std::to_string(gateway_ ? gateway_->port : 0);
}

void VotingPlatform::signupPage(const httplib::Request& req, httplib::Response& res) {
  std::string country = req.get_param_value("country");
  std::string email = req.get_param_value("email");
  std::string token = req.get_param_value("token");
  bool known = false;
  {
    std::lock_guard lock(mutex_);
    auto it = users_.find(email);
    // Known only when the email is non-empty and its stored token equals the one given.
    known = !email.empty() && it != users_.end() && it->second == token;
  }
  if (known) {
    // The country is not validated here; it is percent-escaped into the link and then
    // HTML-escaped, and registerPage checks it.
    std::string again = "/signup/register?country=" + base::percentEscapedStrict(country);
    html(res, "<h1>Voting sign-up</h1><p>This device is signed up for voting as " +
                  escapeHTML(email) + ".</p>" + userElement(email, token, country, "") +
                  "<p><a href=\"/signup/logout\">Log out</a></p><p>Not you? <a href=\"" +
                  escapeHTML(again) + "\">Register this device</a></p>");
    return;
  }
  std::string link = "/signup/register?country=" + base::percentEscapedStrict(country);
  html(res,
       "<h1>Voting sign-up</h1><p>Sign up this device to vote for your favourite song "
       "during the live shows. Your votes are sent with a certificate that only this "
       "device holds.</p><p><a href=\"" +
           escapeHTML(link) + "\">Register this device</a></p>");
}

void VotingPlatform::registerPage(const httplib::Request& req, httplib::Response& res) {
  std::string country = req.get_param_value("country");
  if (!validCountry(country)) {
    html(res, "<p class=\"alert alert-error\">Your country could not be recognised.</p>");
    return;
  }
  std::string email, token;
  {
    std::lock_guard lock(mutex_);
    // The user number is used up even when the random draw below fails.
    email = "viewer" + std::to_string(nextUser_++) + "@luminasong.example";
    unsigned char bytes[12];
    if (RAND_bytes(bytes, sizeof bytes) != 1) {
      html(res, "<p class=\"alert alert-error\">Please try again later.</p>", 500);
      return;
    }
    // 12 random bytes become 24 lowercase hex characters.
    static const char* hex = "0123456789abcdef";
    for (unsigned char b : bytes) {
      token += hex[b >> 4];
      token += hex[b & 15];
    }
    users_[email] = token;
    userOrder_.push_back(email);
    // Oldest registrations go first; with a limit of 0 the new user is removed at once, so its
    // request to /signup/csr is refused with 403.
    while (userOrder_.size() > registrationLimit_) {
      users_.erase(userOrder_.front());
      userOrder_.pop_front();
    }
  }
  html(res, "<h1>Voting sign-up</h1><p>Welcome, " + escapeHTML(email) +
                ". Your device is now creating its voting certificate.</p>" +
                userElement(email, token, country, "") + csrForm(email, token));
}

void VotingPlatform::csrPage(const httplib::Request& req, httplib::Response& res) {
  std::string email = req.get_param_value("email");
  std::string token = req.get_param_value("token");
  {
    // The lock is held only for the check; issue takes it again for the serial.
    std::lock_guard lock(mutex_);
    auto it = users_.find(email);
    if (email.empty() || it == users_.end() || it->second != token) {
      html(res, "<p class=\"alert alert-error\">Please sign up first.</p>", 403);
      return;
    }
  }
  std::string why;
  // Empty on failure, with `why` set to a message shown escaped in the 400 page.
  std::string chain = issue(req.get_param_value("csr"), &why);
  if (chain.empty()) {
    html(res, "<p class=\"alert alert-error\">" + escapeHTML(why) + "</p>", 400);
    return;
  }
  // The chain is percent-escaped into the data-cert attribute; the country is left empty.
  html(res, "<h1>Voting sign-up</h1><p>This device is signed up for voting as " +
                escapeHTML(email) + ". You can vote during the live shows.</p>" +
                userElement(email, token, "", base::percentEscapedStrict(chain)) +
                "<p><a href=\"/signup/logout\">Log out</a></p>");
}

std::string VotingPlatform::issue(const std::string& csrPem, std::string* why) {
  // Null when the text is not a PEM certificate request.
  Bio in(BIO_new_mem_buf(csrPem.data(), static_cast<int>(csrPem.size())), BIO_free);
  std::unique_ptr<X509_REQ, decltype(&X509_REQ_free)> req(
      in ? PEM_read_bio_X509_REQ(in.get(), nullptr, nullptr, nullptr) : nullptr, X509_REQ_free);
  if (!req) {
    *why = "The certificate request could not be read.";
    return {};
  }
  Key pub(X509_REQ_get_pubkey(req.get()), EVP_PKEY_free);
  // The request must be signed by the key it carries.
  if (!pub || X509_REQ_verify(req.get(), pub.get()) != 1) {
    *why = "The certificate request is not signed by its key.";
    return {};
  }
  X509_NAME* subject = X509_REQ_get_subject_name(req.get());
  char cn[64] = {};
  // The common name is read into at most 63 characters and must equal the application's name
  // exactly.
  if (X509_NAME_get_text_by_NID(subject, NID_commonName, cn, sizeof cn) <= 0 ||
      std::string(cn) != "KVT VOTING CERT") {
    *why = "The certificate request is not one of the application.";
    return {};
  }
  X509* ca = ca_.get();
  EVP_PKEY* caKey = caKey_.get();
  long serial;
  {
    std::lock_guard lock(mutex_);
    // Serials count up under the lock, the first being one above the starting value of
    // nextSerial_.
    serial = ++nextSerial_;
  }
  // The subject is taken from the request, and the issuer and its one-year validity from makeCert.
  Cert cert = ca && caKey ? makeCert(pub.get(), subject, ca, serial) : Cert(nullptr, X509_free);
  if (!cert || !addExtension(cert.get(), ca, NID_ext_key_usage, "clientAuth") ||
      X509_sign(cert.get(), caKey, EVP_sha256()) <= 0) {
    *why = "The certificate could not be made.";
    return {};
  }
  // The client certificate followed by the authority, both in PEM.
  return pemOf(cert.get()) + authorityPEM_;
}

void VotingPlatform::vote(const httplib::Request& req, httplib::Response& res) {
  // Any request that reaches here has passed the gateway's certificate check. Two digits give
  // "Vote 07 - valid vote", anything else "Vote ? - invalid vote", always with status 200.
  std::string ddi = req.get_param_value("ddi");
  bool code = ddi.size() == 2 && std::isdigit(static_cast<unsigned char>(ddi[0])) &&
              std::isdigit(static_cast<unsigned char>(ddi[1]));
  res.status = 200;
  res.set_content("Vote " + (code ? ddi : std::string("?")) + (code ? " - valid vote" : " - invalid vote"),
                  "text/plain; charset=utf-8");
}

}  // namespace backend
