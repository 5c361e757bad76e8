// What a request connection does with its answer: one result per request,
// the library's errors, the session's reactions to them, and the handlers.

#include <string>

#include "platform/base/format.h"
#include "platform/runloop/dispatch_queue.h"
#include "sdk/friendnet/error.h"
#include "sdk/friendnet/graph_object.h"
#include "sdk/friendnet/json/json.h"
#include "sdk/friendnet/request_connection.h"
#include "sdk/friendnet/session.h"
#include "sdk/friendnet/system_account_store_adapter.h"
#include "sdk/friendnet/url_connection.h"
#include "sdk/friendnet/utility.h"

namespace {

constexpr const char* kNonJSONResultKey = "FRIENDNET_NON_JSON_RESULT";

// Both outputs are zeroed first, so a code the utility cannot find reads as 0 and matches none of
// the tests below.
void codes(const base::Error& error, std::size_t index, int& code, int& subcode) {
  code = 0;
  subcode = 0;
  FNErrorUtility::fnerrorGetCodeValueForError(error, index, &code, &subcode);
}

}  // namespace

// Returns true only when the code read for result `index` equals 200; the subcode is ignored.
bool FNIsInsufficientPermissionError(const base::Error& error, std::size_t index) {
  int code, subcode;
  codes(error, index, code, subcode);
  return code == 200;
}

// Unlike the other tests, this one decides through the error category computed from code and
// subcode rather than by comparing a single number.
bool FNIsInvalidSessionError(const base::Error& error, std::size_t index) {
  int code, subcode;
  codes(error, index, code, subcode);
  return FNErrorUtility::fnerrorCategoryFromError(error, code, subcode, nullptr, nullptr) ==
         FNErrorCategory::AuthenticationReopenSession;
}

bool FNIsPasswordChangeError(const base::Error& error, std::size_t index) {
  int code, subcode;
  codes(error, index, code, subcode);
  return subcode == 460;
}

bool FNIsExpiredTokenError(const base::Error& error, std::size_t index) {
  int code, subcode;
  codes(error, index, code, subcode);
  return subcode == 463;
}

void FNRequestConnection::completeWithResponse(const net::URLResponse* response,
                                               const base::Data* data, const base::Error* error) {
  // Holds a strong reference so the connection outlives this call, even if a handler drops the
  // last outside reference.
  auto keep = shared_from_this();
  // Only a started connection may complete; a second answer or an answer before start throws
  // instead of running the handlers twice.
  if (state_ != FNRequestConnectionState::Started) {
    throw base::Exception(base::kInternalInconsistencyException,
                          "Unexpected state " + std::to_string(static_cast<int>(state_)) +
                              " in completeWithResponse");
  }
  // The state becomes Completed before any handler runs, so handlers see a finished connection.
  state_ = FNRequestConnectionState::Completed;

  std::optional<base::Error> err;
  if (error) err = *error;
  // With no response (the cache-hit path), status stays 200, so the cached data is treated as a
  // successful reply.
  int status = 200;
  base::Array results;
  bool parse = false;
  if (response) {
    if (!response->isHTTP()) {
      throw base::Exception(base::kInternalInconsistencyException,
                            "Expected NSHTTPURLResponse, got " + response->url());
    }
    urlResponse_ = *response;
    status = response->statusCode();
    if (!err) {
      // A MIME type starting with "image" is never parsed; every handler receives the non-text
      // error instead.
      if (response->mimeType().rfind("image", 0) == 0) {
        err = errorWithCode(kFNErrorNonTextMimeTypeReturned, 0, nullptr, nullptr,
                            std::string("Response is a non-text MIME type; endpoints that return "
                                        "images and other binary data should be fetched using "
                                        "NSURLRequest and NSURLConnection"));
      } else {
        parse = true;
      }
    }
  } else {
    // Without a response, data is parsed only when no error came in with it.
    parse = !err;
  }
  if (parse) results = parseJSONResponse(data, err, status);

  // A cache hit has no response but does have data, so it skips the HTTP status check. Every
  // network answer, and any call without data, goes through it.
  if (response || !data) {
    base::Value parsed(results);
    err = checkConnectionError(err ? &*err : nullptr, status, &parsed);
  }
  // For example, 3 requests and 2 results give a protocol-mismatch error, and that single error
  // then goes to every handler.
  if (!err && results.size() != requests_.size()) {
    FNLogger::singleShotLogEntryFormat(kFNLoggingBehaviorFNRequests, "Expected %d results, got %d",
                                       static_cast<int>(requests_.size()),
                                       static_cast<int>(results.size()));
    base::Value parsed(results);
    err = errorWithCode(kFNErrorProtocolMismatch, status, &parsed, nullptr, std::nullopt);
  }

  if (logger_.isActive()) {
    if (err) {
      logger_.appendFormat("Response <#%d> <Error>:\n%@\n\n",
                           static_cast<int>(logger_.loggerSerialNumber()),
                           err->localizedDescription());
    } else {
      logger_.appendFormat(
          "Response <#%d>\nDuration: %lu msec\nSize: %d kB\nResponse Body:\n%@\n\n",
          static_cast<int>(logger_.loggerSerialNumber()),
          static_cast<long long>(FNUtility::currentTimeInMilliseconds() - requestStartTime_),
          static_cast<int>((data ? data->size() : 0) / 1024), base::Value(results));
    }
    logger_.emitToNSLog();
  }

  // Exactly one completion path runs: the delegate path for a deprecated single request, otherwise
  // the per-request handlers.
  if (deprecatedRequest_) {
    completeDeprecatedWithData(data, results, err ? &*err : nullptr);
  } else {
    completeWithResults(results, err ? &*err : nullptr);
  }
  // The transfer is released only after all handlers have been called.
  connection_.reset();
  if (response) urlResponse_ = *response;
}

base::Array FNRequestConnection::parseJSONResponse(const base::Data* data,
                                                   std::optional<base::Error>& error,
                                                   int statusCode) {
  // Missing data is parsed as an empty string.
  const std::string text = data ? std::string(data->begin(), data->end()) : std::string();
  base::Value parsed = parseJSONOrOtherwise(text, error);
  if (error) return {};
  // A single request gets the same shape as a batch entry, for example
  // [{"code":200,"body":parsed}], so the later steps treat both cases alike.
  if (requests_.size() == 1) {
    return base::Array{base::Value(base::Dictionary{{"code", statusCode}, {"body", parsed}})};
  }
  // A batch answer must be a JSON array; anything else fails the whole connection with a protocol
  // mismatch.
  if (!parsed.isArray()) {
    error = errorWithCode(kFNErrorProtocolMismatch, statusCode, nullptr, nullptr, std::nullopt);
    return {};
  }
  base::Array results;
  for (const auto& element : parsed.array()) {
    // Non-dictionary entries pass through unchanged, and errorFromResult later reports no error
    // for them.
    if (!element.isDictionary()) {
      results.push_back(element);
      continue;
    }
    base::Dictionary copy;
    for (const auto& [key, value] : element.dictionary()) {
      // Each batch entry carries its body as JSON text, which is parsed here. A non-string body is
      // parsed as empty text.
      if (key == "body") {
        std::optional<base::Error> bodyError;
        base::Value body =
            parseJSONOrOtherwise(value.isString() ? value.string() : std::string(), bodyError);
        // A body that cannot be parsed sets the shared error but does not stop the loop, so the
        // other entries are still copied.
        if (bodyError) error = bodyError;
        copy.set(key, body);
      } else {
        copy.set(key, value);
      }
    }
    results.emplace_back(std::move(copy));
  }
  return results;
}

base::Value FNRequestConnection::parseJSONOrOtherwise(const std::string& text,
                                                      std::optional<base::Error>& error) {
  // An error that is already set short-circuits parsing and yields nil.
  if (error) return base::Value();
  FNJSON json;
  base::Error readError;
  if (auto value = json.objectWithString(text, &readError)) return *value;
  // Text that is not JSON is wrapped as {FRIENDNET_NON_JSON_RESULT: text} and round-tripped
  // through the serializer. A plain-text body therefore becomes a dictionary and clears the error.
  auto wrapped = json.stringWithObject(base::Value(base::Dictionary{{kNonJSONResultKey, text}}));
  if (wrapped) {
    if (auto value = json.objectWithString(*wrapped)) {
      error.reset();
      return *value;
    }
  }
  // Only when the wrapping round-trip also fails does the original read error stand.
  error = readError;
  return base::Value();
}

std::optional<base::Error> FNRequestConnection::checkConnectionError(
    const base::Error* error, int statusCode, const base::Value* parsed) const {
  // Errors already in the library's domain are returned unchanged, so they are never wrapped
  // twice.
  if (error && error->domain() == FNErrorKeys::domain()) return *error;
  // For example, 204 with no error passes, while 404 with no error becomes an HTTP error that
  // carries status 404 and the parsed body.
  if (!error && statusCode >= 200 && statusCode <= 299) return std::nullopt;
  FNLogger::singleShotLogEntryFormat(kFNLoggingBehaviorFNRequests, "Error: HTTP status code: %d",
                                     statusCode);
  return errorWithCode(kFNErrorHTTPError, statusCode, parsed, error, std::nullopt);
}

std::optional<base::Error> FNRequestConnection::errorFromResult(const base::Value& result) const {
  if (!result.isDictionary()) return std::nullopt;
  const base::Dictionary& d = result.dictionary();
  // Any one of these keys marks an API error, reported with status 200 whatever the entry's own
  // code is.
  if (d.contains("error") || d.contains("error_code") || d.contains("error_msg") ||
      d.contains("error_reason")) {
    return errorWithCode(kFNErrorRequestConnectionApi, 200, &result, nullptr, std::nullopt);
  }
  // Otherwise the entry's "code" acts as its HTTP status. For example, {"code":500} becomes an
  // HTTP error, and a missing code means success.
  const base::Value& code = d["code"];
  if (code.isNil()) return std::nullopt;
  return checkConnectionError(nullptr, code.intValue(), &result);
}

base::Error FNRequestConnection::errorWithCode(std::int64_t code, int statusCode,
                                               const base::Value* parsed, const base::Error* inner,
                                               const std::optional<std::string>& message) const {
  base::Dictionary info{{FNErrorKeys::httpStatusCode(), statusCode}};
  if (parsed) info.set(FNErrorKeys::parsedJSONResponse(), *parsed);
  if (message) info.set(base::kLocalizedDescriptionKey, *message);
  base::Error error(FNErrorKeys::domain(), code, std::move(info));
  const FNSession* shared = nullptr;
  bool mixed = false;
  // A session is attached only when every request that has a session shares the same one. Requests
  // without a session are skipped. Two different sessions attach none.
  for (const auto& m : requests_) {
    const FNSession* s = m.request()->session().get();
    if (!s) continue;
    if (shared && shared != s) mixed = true;
    shared = s;
  }
  FNErrorAttach(error, mixed ? nullptr : shared, inner);
  return error;
}

std::optional<base::Error> FNRequestConnection::unpackIndividualJSONResponseError(
    const base::Error* error) const {
  if (!error) return std::nullopt;
  const base::Value* parsed = error->userInfo().find(FNErrorKeys::parsedJSONResponse());
  // Only a batch-level parsed response, which is an array, is narrowed. Other errors, or errors
  // without a parsed response, are handed over unchanged.
  if (!parsed || !parsed->isArray()) return *error;
  const base::Value first = parsed->size() > 0 ? (*parsed)[0] : base::Value();
  const base::Value& statusValue = error->userInfo()[FNErrorKeys::httpStatusCode()];
  std::optional<std::string> message;
  if (const base::Value* d = error->userInfo().find(base::kLocalizedDescriptionKey);
      d && d->isString())
    message = d->string();
  // The error is rebuilt with the same domain and code, keeping status, message, session and
  // underlying error. Only the first batch entry is kept as the parsed response, and an empty
  // array leaves that key out.
  base::Error unpacked(error->domain(), error->code(),
                       base::Dictionary{{FNErrorKeys::httpStatusCode(), statusValue.intValue()}});
  if (!first.isNil()) unpacked.mutableUserInfo().set(FNErrorKeys::parsedJSONResponse(), first);
  if (message) unpacked.mutableUserInfo().set(base::kLocalizedDescriptionKey, *message);
  if (const base::Value* s = error->userInfo().find(FNErrorKeys::session()))
    unpacked.mutableUserInfo().set(FNErrorKeys::session(), *s);
  if (error->underlyingError()) unpacked.setUnderlyingError(*error->underlyingError());
  return unpacked;
}

void FNRequestConnection::completeWithResults(const base::Array& results,
                                              const base::Error* error) {
  // The captured reference lets deferred handler calls, run from renewal callbacks, still hand
  // over a live connection.
  auto self = shared_from_this();
  const std::size_t count = requests_.size();
  // Handlers may start other connections; work on a copy of the list.
  const std::vector<FNRequestMetadata> requests = requests_;
  for (std::size_t i = 0; i < count; ++i) {
    const FNRequestMetadata& metadata = requests[i];
    std::optional<base::Error> itemError;
    FNGraphValue result;
    // A connection-level error goes to every request. Otherwise each request takes its own entry,
    // with nil for missing entries.
    if (error) {
      itemError = *error;
    } else {
      const base::Value item = i < results.size() ? results[i] : base::Value();
      itemError = errorFromResult(item);
      if (!itemError && item.isDictionary()) {
        const base::Value& body = item["body"];
        if (body.isDictionary()) {
          result = FNGraphObject::graphObjectWrappingDictionary(body.dictionary());
        } else {
          result = FNGraphObject::graphObjectWrappingObject(FNGraphValue(body));
        }
      }
    }
    std::optional<base::Error> handed =
        unpackIndividualJSONResponseError(itemError ? &*itemError : nullptr);
    // A connection-level error holds per-request codes, so the index is i. An item error describes
    // a single result, so the index is 0.
    const std::size_t index = error ? i : 0;
    const FNRequestHandler& handler = metadata.completionHandler();
    // A request without a handler is skipped silently, including on the deferred paths.
    auto call = [self, handler, result](const std::optional<base::Error>& e) {
      if (handler) handler(self, result, e ? &*e : nullptr);
    };
    auto session = metadata.request()->session();
    const bool systemToken = session && session->loginType() == FNSessionLoginType::SystemAccount;
    const bool invalidSession = itemError && FNIsInvalidSessionError(*itemError, index);

    // The branches are tried in order and only the first match runs. This one looks only at the
    // connection-level error, and the handler runs inside the renewal callback.
    if (systemToken && error && FNIsInsufficientPermissionError(*error, index)) {
      FNSession::renewSystemCredentials([call, handed](int, const base::Error*) { call(handed); });
    } else if (invalidSession && systemToken && FNIsExpiredTokenError(*itemError, index) &&
               FNSystemAccountStoreAdapter::sharedInstance() &&
               FNSystemAccountStoreAdapter::sharedInstance()->canRequestAccessWithoutUI()) {
      // A nonzero renewal result closes the session and hands back the original error without
      // asking the account store for access.
      FNSession::renewSystemCredentials([call, handed, session](int renewal, const base::Error*) {
        if (renewal != 0) {
          session->closeAndClearTokenInformation(handed ? &*handed : nullptr);
          call(handed);
          return;
        }
        FNSystemAccountStoreAdapter::sharedInstance()->requestAccessToFriendnetAccountStore(
            session,
            [call, handed, session](const std::optional<std::string>& token, const base::Error*) {
              if (token) {
                // A token from the store replaces the session's token with a far-future expiry,
                // and the handler receives a retry-marked error instead of the original.
                session->refreshAccessToken(token, base::Date::distantFuture());
                call(FNErrorUtility::fnerrorForRetry(handed ? &*handed : nullptr));
              } else {
                session->closeAndClearTokenInformation(handed ? &*handed : nullptr);
                call(handed);
              }
            });
      });
    } else if (invalidSession && systemToken && FNIsPasswordChangeError(*itemError, index)) {
      // This sets the adapter's forced blocking renew flag before the session is closed.
      if (auto adapter = FNSystemAccountStoreAdapter::sharedInstance())
        adapter->setForceBlockingRenew(true);
      session->closeAndClearTokenInformation(handed ? &*handed : nullptr);
      call(handed);
    } else if (invalidSession && systemToken) {
      // The session is closed after renewal whatever the outcome, and only then is the handler
      // called.
      FNSession::renewSystemCredentials([call, handed, session](int, const base::Error*) {
        session->closeAndClearTokenInformation(handed ? &*handed : nullptr);
        call(handed);
      });
    } else if (invalidSession && session) {
      session->closeAndClearTokenInformation(handed ? &*handed : nullptr);
      call(handed);
    } else if (session && session->shouldExtendAccessToken()) {
      // The extension runs on its own connection and is started before the handler is called. Its
      // outcome is never reported to this request's handler.
      auto extension = std::make_shared<FNRequestConnection>();
      addRequestToExtendTokenForSession(session, *extension);
      extension->start();
      call(handed);
    } else {
      call(handed);
    }
  }
}

void FNRequestConnection::completeDeprecatedWithData(const base::Data* data,
                                                     const base::Array& results,
                                                     const base::Error* error) {
  FNRequest& request = *deprecatedRequest_;
  auto delegate = request.delegate();
  // Only the first result is used. Its "body" replaces the entry when the entry is a dictionary.
  base::Value result = results.empty() ? base::Value() : results[0];
  if (result.isDictionary()) result = result["body"];
  std::optional<base::Error> failure;
  if (!error) {
    // On success the delegate hears, in order, the response, the raw data, and then the loaded
    // object.
    if (delegate && urlResponse_) delegate->requestDidReceiveResponse(request, *urlResponse_);
    if (delegate && data) delegate->requestDidLoadRawResponse(request, *data);
    failure = errorFromResult(result);
    if (!failure) {
      if (delegate)
        delegate->requestDidLoad(request,
                                 FNGraphObject::graphObjectWrappingObject(FNGraphValue(result)));
      request.setState(FNRequestState::Complete);
      return;
    }
  } else {
    failure = *error;
  }
  // An invalid-session failure marks the request as session-expired and closes its session before
  // the error is recorded.
  if (FNIsInvalidSessionError(*failure, 0)) {
    request.setSessionDidExpire(true);
    if (auto s = request.session()) s->close();
  }
  request.setError(*failure);
  if (delegate) delegate->requestDidFailWithError(request, *failure);
  // The request ends Complete on both success and failure.
  request.setState(FNRequestState::Complete);
}
