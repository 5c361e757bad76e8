/*
 * Turns URL error codes into base::Error values whose user info holds a description and the
 * failing URL. A code without its own text gets a generic description; callers that know more pass
 * their own text to the three-argument form.
 */
#include "platform/net/url_error.h"

namespace net {

namespace {

const char* describe(int code) {
  // Any code not listed here, kURLErrorUnknown included, gets the generic text.
  switch (code) {
    case kURLErrorCancelled:
      return "cancelled";
    case kURLErrorBadURL:
      return "bad URL";
    case kURLErrorTimedOut:
      return "The request timed out.";
    case kURLErrorUnsupportedURL:
      return "unsupported URL";
    case kURLErrorCannotFindHost:
      return "A server with the specified hostname could not be found.";
    case kURLErrorCannotConnectToHost:
      return "Could not connect to the server.";
    case kURLErrorNetworkConnectionLost:
      return "The network connection was lost.";
    case kURLErrorNotConnectedToInternet:
      return "The Internet connection appears to be offline.";
    case kURLErrorResourceUnavailable:
      return "The requested resource is unavailable.";
    case kURLErrorHTTPTooManyRedirects:
      return "too many HTTP redirects";
    case kURLErrorSecureConnectionRequired:
      return "The resource could not be loaded because a secure connection is required.";
    case kURLErrorBadServerResponse:
      return "The server returned a bad response.";
    case kURLErrorCannotDecodeContentData:
      return "The data couldn't be decoded.";
    case kURLErrorDataLengthExceedsMaximum:
      return "The resource exceeds the maximum size.";
    case kURLErrorFileDoesNotExist:
      return "The requested URL was not found on this server.";
    case kURLErrorSecureConnectionFailed:
      return "An SSL error has occurred and a secure connection to the server cannot be made.";
    case kURLErrorServerCertificateUntrusted:
      return "The certificate for this server is invalid.";
    case kURLErrorClientCertificateRejected:
      return "The server did not accept the certificate.";
    case kURLErrorClientCertificateRequired:
      return "The server requires a client certificate.";
    default:
      return "An unknown error occurred.";
  }
}

}  // namespace

base::Error urlError(int code, const std::string& url) {
  // The usual description of the code is used, so both forms build the error the same way.
  return urlError(code, url, describe(code));
}

base::Error urlError(int code, const std::string& url, const std::string& description) {
  // The error uses the URL domain; the description goes under the localized-description key and
  // the URL under the failing-URL key.
  return base::Error(
      base::kURLErrorDomain, code,
      {{base::kLocalizedDescriptionKey, description}, {base::kURLErrorFailingURLStringKey, url}});
}

}  // namespace net
