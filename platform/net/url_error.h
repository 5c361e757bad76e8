#pragma once

#include <string>

#include "platform/base/error.h"

namespace net {

// Codes of the URL error domain (base::kURLErrorDomain).
enum URLErrorCode : int {
  kURLErrorUnknown = -1,
  kURLErrorCancelled = -999,
  kURLErrorBadURL = -1000,
  kURLErrorTimedOut = -1001,
  kURLErrorUnsupportedURL = -1002,
  kURLErrorCannotFindHost = -1003,
  kURLErrorCannotConnectToHost = -1004,
  kURLErrorNetworkConnectionLost = -1005,
  kURLErrorHTTPTooManyRedirects = -1007,
  kURLErrorBadServerResponse = -1011,
  // A redirect would take a secure load to plain HTTP.
  kURLErrorSecureConnectionRequired = -1022,
  kURLErrorNotConnectedToInternet = -1009,
  kURLErrorResourceUnavailable = -1008,
  kURLErrorCannotDecodeContentData = -1016,
  kURLErrorFileDoesNotExist = -1100,
  // The reply's body, decoded, passed the request's byte limit.
  kURLErrorDataLengthExceedsMaximum = -1103,
  kURLErrorSecureConnectionFailed = -1200,
  kURLErrorServerCertificateUntrusted = -1202,
  kURLErrorClientCertificateRejected = -1205,
  kURLErrorClientCertificateRequired = -1206,
};

// An error of the URL domain with its usual description and the failing URL.
base::Error urlError(int code, const std::string& url);
// The same with a description that says more than the code's usual one.
base::Error urlError(int code, const std::string& url, const std::string& description);

}  // namespace net
