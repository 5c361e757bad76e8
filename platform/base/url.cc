/*
 * Parses, edits and resolves URLs. URLComponents keeps each part in percent-encoded form.
 * fromString splits text into fragment, query, scheme, authority and path, rejecting bytes a part
 * may not hold. Plain setters escape, percent-encoded setters only validate, and getters unescape.
 * resolveReference merges a reference with a base as RFC 3986 describes. URL keeps the original
 * text, the resolved components, the absolute string and the base. Its path-editing methods work
 * on the encoded path and return URLs that have no base.
 */
#include "platform/base/url.h"

#include <algorithm>
#include <filesystem>

#include "platform/base/text.h"

namespace base {

namespace {

bool isAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isHex(char c) { return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

bool isUnreserved(char c) {
  return isAlpha(c) || isDigit(c) || c == '-' || c == '.' || c == '_' || c == '~';
}
bool isSubDelim(char c) {
  return std::string_view("!$&'()*+,;=").find(c) != std::string_view::npos;
}

// Characters that may stand in each part besides unreserved ones and escapes.
enum class Part { User, Password, Host, Path, Query, Fragment, QueryName, QueryValue };

// '&' is kept out of query names and values because it separates items, and '=' out of names
// because it ends them; '+' is escaped in both.
bool allowedIn(Part part, char c) {
  if (isUnreserved(c)) return true;
  switch (part) {
    case Part::User:
      return isSubDelim(c);
    case Part::Password:
      return isSubDelim(c) || c == ':';
    case Part::Host:
      return isSubDelim(c) || c == ':';
    case Part::Path:
      return isSubDelim(c) || c == ':' || c == '@' || c == '/';
    case Part::Query:
    case Part::Fragment:
      return isSubDelim(c) || c == ':' || c == '@' || c == '/' || c == '?';
    case Part::QueryName:
      return (isSubDelim(c) && c != '&' && c != '=' && c != '+') || c == ':' || c == '@' ||
             c == '/' || c == '?';
    case Part::QueryValue:
      return (isSubDelim(c) && c != '&' && c != '+') || c == ':' || c == '@' || c == '/' ||
             c == '?' || c == '=';
  }
  return false;
}

// Escapes byte by byte in upper-case hex, so UTF-8 "é" (C3 A9) becomes "%C3%A9" and a literal '%'
// becomes "%25".
std::string encode(std::string_view text, Part part) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (char ch : text) {
    if (allowedIn(part, ch)) {
      out.push_back(ch);
    } else {
      auto c = static_cast<unsigned char>(ch);
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    }
  }
  return out;
}

// True when every byte is allowed in the part or is a well-formed escape.
bool validEncoded(std::string_view text, Part part) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '%') {
      // A '%' needs two hex digits after it: "%4" at the end of the text or "%G1" fails.
      if (i + 2 >= text.size() || !isHex(text[i + 1]) || !isHex(text[i + 2])) return false;
      i += 2;
      continue;
    }
    // Brackets stand in queries and fragments as many servers expect them.
    if ((part == Part::Query || part == Part::Fragment) && (c == '[' || c == ']')) continue;
    if (!allowedIn(part, c)) return false;
  }
  return true;
}

std::optional<std::string> decode(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  std::optional<std::string> d = percentUnescaped(*text);
  // Falls back to the raw text when unescaping fails, so a present part is never lost by its
  // getter.
  return d ? d : text;
}

bool validScheme(std::string_view s) {
  if (s.empty() || !isAlpha(s[0])) return false;
  return std::all_of(s.begin(), s.end(), [](char c) {
    return isAlpha(c) || isDigit(c) || c == '+' || c == '-' || c == '.';
  });
}

// RFC 3986, section 5.2.4.
std::string removeDotSegments(std::string_view input) {
  // Example: "/b/c/../g" copies "/b", then "/c", then "/.." drops "/c", then "/g" is copied,
  // giving "/b/g".
  std::string in(input);
  std::string out;
  while (!in.empty()) {
    if (in.starts_with("../")) {
      in.erase(0, 3);
    } else if (in.starts_with("./")) {
      in.erase(0, 2);
    } else if (in.starts_with("/./")) {
      in.erase(0, 2);
    } else if (in == "/.") {
      in = "/";
    } else if (in.starts_with("/../") || in == "/..") {
      in = in == "/.." ? "/" : in.substr(3);
      // Removes the last output segment with its slash, or empties the output when it has no
      // slash.
      std::size_t cut = out.rfind('/');
      out.erase(cut == std::string::npos ? 0 : cut);
    } else if (in == "." || in == "..") {
      in.clear();
    } else {
      // Copies the next segment together with its leading slash, up to the following one.
      std::size_t next = in.find('/', in[0] == '/' ? 1 : 0);
      if (next == std::string::npos) next = in.size();
      out += in.substr(0, next);
      in.erase(0, next);
    }
  }
  return out;
}

bool hasAuthority(const URLComponents& c) { return c.percentEncodedHost().has_value(); }

}  // namespace

// --- URLComponents -------------------------------------------------------------

std::optional<URLComponents> URLComponents::fromString(std::string_view text) {
  for (char c : text) {
    auto u = static_cast<unsigned char>(c);
    // Controls, the blank, non-ASCII bytes and the listed characters reject the whole text, so
    // input must already be escaped.
    if (u <= 0x20 || u >= 0x7F) return std::nullopt;
    if (std::string_view("\"<>\\^`{|}").find(c) != std::string_view::npos) return std::nullopt;
  }
  URLComponents out;
  std::string_view rest = text;
  // The fragment splits off at the first '#', before the query split, so a '?' after the '#' stays
  // in the fragment.
  if (std::size_t hash = rest.find('#'); hash != std::string_view::npos) {
    std::string_view fragment = rest.substr(hash + 1);
    if (!validEncoded(fragment, Part::Fragment)) return std::nullopt;
    out.fragment_ = std::string(fragment);
    rest = rest.substr(0, hash);
  }
  if (std::size_t q = rest.find('?'); q != std::string_view::npos) {
    std::string_view query = rest.substr(q + 1);
    if (!validEncoded(query, Part::Query)) return std::nullopt;
    out.query_ = std::string(query);
    rest = rest.substr(0, q);
  }
  if (std::size_t colon = rest.find(':'); colon != std::string_view::npos) {
    std::string_view scheme = rest.substr(0, colon);
    // A colon counts as the scheme delimiter only if what precedes it is a valid scheme: "a/b:c"
    // has no scheme and stays a path.
    if (validScheme(scheme)) {
      out.scheme_ = std::string(scheme);
      rest = rest.substr(colon + 1);
    }
  }
  if (rest.starts_with("//")) {
    rest = rest.substr(2);
    std::size_t slash = rest.find('/');
    std::string_view authority = rest.substr(0, slash);
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash);
    // The last '@' ends the userinfo; the first ':' inside it separates user from password.
    if (std::size_t at = authority.rfind('@'); at != std::string_view::npos) {
      std::string_view userinfo = authority.substr(0, at);
      authority = authority.substr(at + 1);
      std::size_t colon = userinfo.find(':');
      std::string_view user = userinfo.substr(0, colon);
      if (!validEncoded(user, Part::User)) return std::nullopt;
      out.user_ = std::string(user);
      if (colon != std::string_view::npos) {
        std::string_view password = userinfo.substr(colon + 1);
        if (!validEncoded(password, Part::Password)) return std::nullopt;
        out.password_ = std::string(password);
      }
    }
    std::string_view host, port;
    if (authority.starts_with("[")) {
      std::size_t close = authority.find(']');
      if (close == std::string_view::npos) return std::nullopt;
      // A bracketed IPv6 literal is stored without its brackets; string() adds them back whenever
      // the host contains a colon.
      host = authority.substr(1, close - 1);
      if (host.empty() || !std::all_of(host.begin(), host.end(),
                                       [](char c) { return isHex(c) || c == ':' || c == '.'; }))
        return std::nullopt;
      std::string_view after = authority.substr(close + 1);
      if (!after.empty()) {
        if (after[0] != ':') return std::nullopt;
        port = after.substr(1);
      }
    } else {
      std::size_t colon = authority.find(':');
      host = authority.substr(0, colon);
      if (colon != std::string_view::npos) port = authority.substr(colon + 1);
      if (!validEncoded(host, Part::User)) return std::nullopt;
    }
    out.host_ = std::string(host);
    if (!port.empty()) {
      if (port.size() > 5 || !std::all_of(port.begin(), port.end(), isDigit)) return std::nullopt;
      int n = std::stoi(std::string(port));
      if (n > 65535) return std::nullopt;
      out.port_ = n;
    }
  }
  if (!validEncoded(rest, Part::Path)) return std::nullopt;
  out.path_ = std::string(rest);
  return out;
}

URLComponents URLComponents::fromURL(const URL& url, bool resolvingAgainstBase) {
  // Without a base, or when the resolved parts are asked for, the resolved parts are returned;
  // otherwise the relative text is parsed again, falling back to the resolved parts.
  if (resolvingAgainstBase || !url.baseURL()) return url.parts_;
  return fromString(url.relativeString()).value_or(url.parts_);
}

std::optional<std::string> URLComponents::user() const { return decode(user_); }
std::optional<std::string> URLComponents::password() const { return decode(password_); }
std::optional<std::string> URLComponents::host() const { return decode(host_); }
// The path is never absent, so the dereference always has a value.
std::string URLComponents::path() const { return *decode(path_); }
std::optional<std::string> URLComponents::query() const { return decode(query_); }
std::optional<std::string> URLComponents::fragment() const { return decode(fragment_); }

bool URLComponents::setScheme(std::optional<std::string> scheme) {
  // An invalid scheme leaves the old one in place.
  if (scheme && !validScheme(*scheme)) return false;
  scheme_ = std::move(scheme);
  return true;
}

void URLComponents::setUser(std::optional<std::string> user) {
  // Plain setters escape every byte the part does not allow, so setUser("a b") stores "a%20b".
  user_ = user ? std::optional(encode(*user, Part::User)) : std::nullopt;
}

void URLComponents::setPassword(std::optional<std::string> password) {
  password_ = password ? std::optional(encode(*password, Part::Password)) : std::nullopt;
}

void URLComponents::setHost(std::optional<std::string> host) {
  host_ = host ? std::optional(encode(*host, Part::Host)) : std::nullopt;
}

bool URLComponents::setPort(std::optional<int> port) {
  if (port && (*port < 0 || *port > 65535)) return false;
  port_ = port;
  return true;
}

void URLComponents::setPath(std::string_view path) { path_ = encode(path, Part::Path); }

void URLComponents::setQuery(std::optional<std::string> query) {
  query_ = query ? std::optional(encode(*query, Part::Query)) : std::nullopt;
}

void URLComponents::setFragment(std::optional<std::string> fragment) {
  fragment_ = fragment ? std::optional(encode(*fragment, Part::Fragment)) : std::nullopt;
}

bool URLComponents::setPercentEncodedUser(std::optional<std::string> user) {
  // Percent-encoded setters store the text as given once it validates; on failure they keep the
  // old value and return false.
  if (user && !validEncoded(*user, Part::User)) return false;
  user_ = std::move(user);
  return true;
}

bool URLComponents::setPercentEncodedPassword(std::optional<std::string> password) {
  if (password && !validEncoded(*password, Part::Password)) return false;
  password_ = std::move(password);
  return true;
}

bool URLComponents::setPercentEncodedHost(std::optional<std::string> host) {
  if (host && !validEncoded(*host, Part::Host)) return false;
  host_ = std::move(host);
  return true;
}

bool URLComponents::setPercentEncodedPath(std::string path) {
  if (!validEncoded(path, Part::Path)) return false;
  path_ = std::move(path);
  return true;
}

bool URLComponents::setPercentEncodedQuery(std::optional<std::string> query) {
  if (query && !validEncoded(*query, Part::Query)) return false;
  query_ = std::move(query);
  return true;
}

bool URLComponents::setPercentEncodedFragment(std::optional<std::string> fragment) {
  if (fragment && !validEncoded(*fragment, Part::Fragment)) return false;
  fragment_ = std::move(fragment);
  return true;
}

std::optional<std::vector<URLQueryItem>> URLComponents::queryItems() const {
  if (!query_) return std::nullopt;
  std::vector<URLQueryItem> items;
  // An empty query gives an empty list; "a=1&b&c=" gives a="1", b with no value, and c="". A '+'
  // is not turned into a blank.
  if (query_->empty()) return items;
  for (const std::string& pair : split(*query_, "&")) {
    URLQueryItem item;
    std::size_t eq = pair.find('=');
    item.name = *decode(pair.substr(0, eq));
    if (eq != std::string::npos) item.value = *decode(pair.substr(eq + 1));
    items.push_back(std::move(item));
  }
  return items;
}

void URLComponents::setQueryItems(const std::optional<std::vector<URLQueryItem>>& items) {
  if (!items) {
    query_.reset();
    return;
  }
  std::string q;
  for (std::size_t i = 0; i < items->size(); ++i) {
    const URLQueryItem& item = (*items)[i];
    // An empty list yields an empty but present query, so string() still writes "?"; an item with
    // no value is written without '='.
    if (i) q.push_back('&');
    q += encode(item.name, Part::QueryName);
    if (item.value) q += "=" + encode(*item.value, Part::QueryValue);
  }
  query_ = std::move(q);
}

std::string URLComponents::string() const {
  std::string s;
  if (scheme_) s += *scheme_ + ":";
  // Any one of host, user, password or port brings in "//", even with an empty host.
  if (host_ || user_ || password_ || port_) {
    s += "//";
    if (user_ || password_) {
      s += user_.value_or("");
      if (password_) s += ":" + *password_;
      s += "@";
    }
    std::string host = host_.value_or("");
    s += host.find(':') != std::string::npos ? "[" + host + "]" : host;
    if (port_) s += ":" + std::to_string(*port_);
  }
  s += path_;
  if (query_) s += "?" + *query_;
  if (fragment_) s += "#" + *fragment_;
  return s;
}

std::optional<URL> URLComponents::url() const {
  bool authority = host_ || user_ || password_ || port_;
  // Rejects component sets whose string would parse back differently, such as an authority
  // followed by the path "x", or the scheme-less path "a:b", which would read as scheme "a".
  if (authority && !path_.empty() && path_[0] != '/') return std::nullopt;
  if (!authority && path_.starts_with("//")) return std::nullopt;
  if (!scheme_ && !authority) {
    std::string_view first = std::string_view(path_).substr(0, path_.find('/'));
    if (first.find(':') != std::string_view::npos) return std::nullopt;
  }
  // Parsing the assembled string applies the same validation as URL text.
  return URL::fromString(string());
}

URLComponents resolveReference(const URLComponents& r, const URLComponents& b) {
  URLComponents t;
  auto setAuthority = [&t](const URLComponents& from) {
    t.setPercentEncodedUser(from.percentEncodedUser());
    t.setPercentEncodedPassword(from.percentEncodedPassword());
    t.setPercentEncodedHost(from.percentEncodedHost());
    t.setPort(from.port());
  };
  if (r.scheme()) {
    t.setScheme(r.scheme());
    setAuthority(r);
    t.setPercentEncodedPath(removeDotSegments(r.percentEncodedPath()));
    t.setPercentEncodedQuery(r.percentEncodedQuery());
  } else {
    if (hasAuthority(r)) {
      setAuthority(r);
      t.setPercentEncodedPath(removeDotSegments(r.percentEncodedPath()));
      t.setPercentEncodedQuery(r.percentEncodedQuery());
    } else {
      // An empty reference path keeps the base path, and the base query too unless the reference
      // has its own.
      if (r.percentEncodedPath().empty()) {
        t.setPercentEncodedPath(b.percentEncodedPath());
        t.setPercentEncodedQuery(r.percentEncodedQuery() ? r.percentEncodedQuery()
                                                         : b.percentEncodedQuery());
      } else {
        const std::string& rp = r.percentEncodedPath();
        std::string merged;
        if (rp[0] == '/') {
          merged = rp;
        } else if (hasAuthority(b) && b.percentEncodedPath().empty()) {
          merged = "/" + rp;
        } else {
          const std::string& bp = b.percentEncodedPath();
          std::size_t slash = bp.rfind('/');
          // Otherwise everything after the base's last slash is replaced: base "/b/c/d;p" plus "g"
          // gives "/b/c/g".
          merged = (slash == std::string::npos ? std::string() : bp.substr(0, slash + 1)) + rp;
        }
        t.setPercentEncodedPath(removeDotSegments(merged));
        t.setPercentEncodedQuery(r.percentEncodedQuery());
      }
      setAuthority(b);
    }
    t.setScheme(b.scheme());
  }
  // The fragment always comes from the reference, never from the base.
  t.setPercentEncodedFragment(r.percentEncodedFragment());
  return t;
}

// --- URL ---------------------------------------------------------------------

URL URL::make(std::string text, URLComponents parts, std::shared_ptr<const URL> base) {
  URL u;
  u.text_ = std::move(text);
  // With a base, the absolute string is built from the resolved parts; without one, the original
  // text serves as it.
  u.absolute_ = base ? parts.string() : u.text_;
  u.parts_ = std::move(parts);
  u.base_ = std::move(base);
  return u;
}

std::optional<URL> URL::fromString(std::string_view text) {
  // Only the form without a base rejects empty text; with a base, "" resolves to the base's path
  // and query.
  if (text.empty()) return std::nullopt;
  std::optional<URLComponents> parts = URLComponents::fromString(text);
  if (!parts) return std::nullopt;
  return make(std::string(text), std::move(*parts), nullptr);
}

std::optional<URL> URL::fromString(std::string_view text, const URL& base) {
  std::optional<URLComponents> parts = URLComponents::fromString(text);
  if (!parts) return std::nullopt;
  URLComponents resolved = resolveReference(*parts, base.parts_);
  // The base is copied into a shared pointer, so the URL does not depend on the caller's object
  // staying alive.
  return make(std::string(text), std::move(resolved), std::make_shared<const URL>(base));
}

URL URL::fileURL(std::string_view path, bool isDirectory) {
  std::string p(path);
  // Relative paths get the current directory in front; if that lookup fails, the path is just
  // prefixed with "/".
  if (p.empty() || p[0] != '/') {
    std::error_code ec;
    std::string cwd = std::filesystem::current_path(ec).string();
    p = cwd + (cwd.ends_with("/") ? "" : "/") + p;
  }
  if (isDirectory && !p.ends_with("/")) p += "/";
  URLComponents parts;
  parts.setScheme("file");
  parts.setPercentEncodedHost("");
  parts.setPath(p);
  return make(parts.string(), parts, nullptr);
}

URL URL::absoluteURL() const {
  if (!base_) return *this;
  return make(absolute_, parts_, nullptr);
}

std::string URL::path() const {
  std::string p = parts_.path();
  // The path comes back unescaped, with a trailing slash dropped unless the path is just "/".
  if (p.size() > 1 && p.ends_with("/")) p.pop_back();
  return p;
}

std::string URL::resourceSpecifier() const {
  std::optional<URLComponents> own = URLComponents::fromString(text_);
  if (own && own->scheme()) return text_.substr(own->scheme()->size() + 1);
  return text_;
}

bool URL::isFileURL() const { return scheme() && equalsIgnoringCase(*scheme(), "file"); }

bool URL::hasDirectoryPath() const { return parts_.percentEncodedPath().ends_with("/"); }

std::vector<std::string> URL::pathComponents() const {
  std::vector<std::string> out;
  const std::string& p = parts_.percentEncodedPath();
  if (p.empty()) return out;
  // Example: "/a//b%20c/" gives "/", "a" and "b c"; empty segments are skipped.
  if (p[0] == '/') out.emplace_back("/");
  for (const std::string& pair : split(p, "/")) {
    if (pair.empty()) continue;
    out.push_back(percentUnescaped(pair).value_or(pair));
  }
  return out;
}

std::string URL::lastPathComponent() const {
  std::vector<std::string> c = pathComponents();
  return c.empty() ? std::string() : c.back();
}

std::string URL::pathExtension() const {
  std::string last = lastPathComponent();
  std::size_t dot = last.rfind('.');
  // ".profile" and "name." have no extension; "a.tar.gz" gives "gz".
  if (dot == std::string::npos || dot == 0 || dot + 1 == last.size()) return {};
  return last.substr(dot + 1);
}

URL URL::appendingPathComponent(std::string_view component, bool isDirectory) const {
  URLComponents parts = parts_;
  std::string p = parts.percentEncodedPath();
  // Escaped for the path, so a '/' inside the component adds segments and a '?' becomes "%3F".
  std::string add = encode(component, Part::Path);
  if (p.empty() && hasAuthority(parts)) p = "/";
  if (!p.empty() && !p.ends_with("/") && !add.starts_with("/")) p += "/";
  // Exactly one slash joins the parts: "/a/" plus "/b" gives "/a/b".
  if (p.ends_with("/") && add.starts_with("/")) add.erase(0, 1);
  p += add;
  if (isDirectory && !p.ends_with("/")) p += "/";
  parts.setPercentEncodedPath(p);
  return make(parts.string(), parts, nullptr);
}

URL URL::appendingPathExtension(std::string_view extension) const {
  URLComponents parts = parts_;
  std::string p = parts.percentEncodedPath();
  bool dir = p.size() > 1 && p.ends_with("/");
  if (dir) p.pop_back();
  // Nothing is added to an empty path, to a path that is only "/", or when the extension is empty;
  // "/dir/" plus "txt" gives "/dir.txt/".
  if (p.empty() || p.ends_with("/") || extension.empty()) return *this;
  p += "." + encode(extension, Part::Path);
  if (dir) p += "/";
  parts.setPercentEncodedPath(p);
  return make(parts.string(), parts, nullptr);
}

URL URL::deletingLastPathComponent() const {
  URLComponents parts = parts_;
  std::string p = parts.percentEncodedPath();
  if (p.empty() || p == "/") return absoluteURL();
  if (p.ends_with("/")) p.pop_back();
  std::size_t slash = p.rfind('/');
  // "/a/b/" becomes "/a/", and a slash-less "a" becomes empty.
  p = slash == std::string::npos ? std::string() : p.substr(0, slash + 1);
  parts.setPercentEncodedPath(p);
  return make(parts.string(), parts, nullptr);
}

URL URL::deletingPathExtension() const {
  URLComponents parts = parts_;
  std::string p = parts.percentEncodedPath();
  bool dir = p.size() > 1 && p.ends_with("/");
  if (dir) p.pop_back();
  std::size_t slash = p.rfind('/');
  std::size_t dot = p.rfind('.');
  std::size_t segment = slash == std::string::npos ? 0 : slash + 1;
  // A dot must lie inside the last segment and not start it: "/a.b/c" and "/x/.rc" stay unchanged,
  // while "/x/f.tar.gz" becomes "/x/f.tar".
  if (dot == std::string::npos || dot <= segment) return absoluteURL();
  p.erase(dot);
  if (dir) p += "/";
  parts.setPercentEncodedPath(p);
  return make(parts.string(), parts, nullptr);
}

bool URL::operator==(const URL& other) const {
  if (text_ != other.text_) return false;
  if (!base_ || !other.base_) return !base_ && !other.base_;
  return *base_ == *other.base_;
}

}  // namespace base
