#pragma once

// URLs: parsing (nullopt for text that is not a valid URL), composition from
// components, query items, relative resolution as RFC 3986 describes, file
// URLs and path components. Values; safe from any thread.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace base {

class URL;

struct URLQueryItem {
  std::string name;
  std::optional<std::string> value;  // nullopt for "name" without '='
  bool operator==(const URLQueryItem&) const = default;
};

// The parts of a URL, stored percent-encoded. The plain accessors decode
// (and their setters encode what may not stand in that part); the
// percentEncoded ones give and take the text as it stands in the URL.
class URLComponents {
 public:
  URLComponents() = default;
  // nullopt when the text is not a valid URL reference.
  static std::optional<URLComponents> fromString(std::string_view text);
  // The URL's parts, of its absolute form when resolving against its base.
  static URLComponents fromURL(const URL& url, bool resolvingAgainstBase = true);

  const std::optional<std::string>& scheme() const { return scheme_; }
  std::optional<std::string> user() const;
  std::optional<std::string> password() const;
  // Without the brackets of an IPv6 literal.
  std::optional<std::string> host() const;
  std::optional<int> port() const { return port_; }
  std::string path() const;
  std::optional<std::string> query() const;
  std::optional<std::string> fragment() const;

  // A scheme must start with a letter and hold only letters, digits, "+-.";
  // anything else is refused (returns false) and nothing changes.
  bool setScheme(std::optional<std::string> scheme);
  void setUser(std::optional<std::string> user);
  void setPassword(std::optional<std::string> password);
  void setHost(std::optional<std::string> host);
  // Refuses (returns false) a negative port or one above 65535.
  bool setPort(std::optional<int> port);
  void setPath(std::string_view path);
  void setQuery(std::optional<std::string> query);
  void setFragment(std::optional<std::string> fragment);

  const std::optional<std::string>& percentEncodedUser() const { return user_; }
  const std::optional<std::string>& percentEncodedPassword() const { return password_; }
  const std::optional<std::string>& percentEncodedHost() const { return host_; }
  const std::string& percentEncodedPath() const { return path_; }
  const std::optional<std::string>& percentEncodedQuery() const { return query_; }
  const std::optional<std::string>& percentEncodedFragment() const { return fragment_; }
  // These refuse (return false) text that may not stand in that part.
  bool setPercentEncodedUser(std::optional<std::string> user);
  bool setPercentEncodedPassword(std::optional<std::string> password);
  bool setPercentEncodedHost(std::optional<std::string> host);
  bool setPercentEncodedPath(std::string path);
  bool setPercentEncodedQuery(std::optional<std::string> query);
  bool setPercentEncodedFragment(std::optional<std::string> fragment);

  // The query split at '&' and each part at its first '=', decoded ('+'
  // stays '+'); nullopt without a query. Setting encodes '&', '=' (in names)
  // and '+' as well, so every name and value comes back as it went in;
  // nullopt removes the query.
  std::optional<std::vector<URLQueryItem>> queryItems() const;
  void setQueryItems(const std::optional<std::vector<URLQueryItem>>& items);

  // "scheme:" "//user:password@host:port" path "?query" "#fragment", each
  // part only when present.
  std::string string() const;
  // nullopt when the parts cannot make a URL (a host with a relative,
  // non-empty path, or a path whose first segment holds ':' without scheme
  // or host).
  std::optional<URL> url() const;

  bool operator==(const URLComponents&) const = default;

 private:
  friend class URL;
  std::optional<std::string> scheme_;
  std::optional<std::string> user_;
  std::optional<std::string> password_;
  std::optional<std::string> host_;  // encoded, without brackets
  std::optional<int> port_;
  std::string path_;
  std::optional<std::string> query_;
  std::optional<std::string> fragment_;
};

class URL {
 public:
  // nullopt for empty text, characters that may not stand in a URL (blank,
  // non-ASCII, '"', '<', '>', '\\', '^', '`', '{', '|', '}', controls), a '%'
  // without two hex digits, a second '#', brackets outside the host, query
  // and fragment, or a port that is not a number from 0 to 65535.
  static std::optional<URL> fromString(std::string_view text);
  // A reference relative to a base; an absolute text ignores the base for
  // its components but keeps it as baseURL().
  static std::optional<URL> fromString(std::string_view text, const URL& base);
  // "file://" URL of a file system path; a relative path is taken from the
  // current directory. A directory URL ends with '/'.
  static URL fileURL(std::string_view path, bool isDirectory = false);

  // The text the URL was made from, and the resolved absolute text.
  const std::string& relativeString() const { return text_; }
  const std::string& absoluteString() const { return absolute_; }
  const URL* baseURL() const { return base_.get(); }
  URL absoluteURL() const;

  // Components of the absolute URL; see URLComponents.
  const std::optional<std::string>& scheme() const { return parts_.scheme(); }
  std::optional<std::string> user() const { return parts_.user(); }
  std::optional<std::string> password() const { return parts_.password(); }
  std::optional<std::string> host() const { return parts_.host(); }
  std::optional<int> port() const { return parts_.port(); }
  // Decoded, with a trailing '/' removed (except from "/" itself).
  std::string path() const;
  const std::string& percentEncodedPath() const { return parts_.percentEncodedPath(); }
  const std::optional<std::string>& query() const { return parts_.percentEncodedQuery(); }
  const std::optional<std::string>& fragment() const { return parts_.percentEncodedFragment(); }
  // Everything after "scheme:" of the text as written (the whole text when it
  // has no scheme).
  std::string resourceSpecifier() const;
  std::optional<std::vector<URLQueryItem>> queryItems() const { return parts_.queryItems(); }
  const URLComponents& components() const { return parts_; }

  bool isFileURL() const;
  bool hasDirectoryPath() const;
  // Decoded path components: "/" first for an absolute path, then each segment.
  std::vector<std::string> pathComponents() const;
  std::string lastPathComponent() const;
  std::string pathExtension() const;

  // Path operations keep the query and fragment. The component is escaped
  // as a path segment ('/' in it stays a separator).
  URL appendingPathComponent(std::string_view component, bool isDirectory = false) const;
  URL appendingPathExtension(std::string_view extension) const;
  URL deletingLastPathComponent() const;
  URL deletingPathExtension() const;

  // Same text and same base.
  bool operator==(const URL& other) const;

 private:
  friend class URLComponents;
  URL() = default;
  static URL make(std::string text, URLComponents parts, std::shared_ptr<const URL> base);

  std::string text_;
  std::string absolute_;
  std::shared_ptr<const URL> base_;
  URLComponents parts_;  // of the absolute form
};

// Resolves a reference against a base (RFC 3986, section 5.2), dot segments
// removed.
URLComponents resolveReference(const URLComponents& reference, const URLComponents& base);

}  // namespace base
