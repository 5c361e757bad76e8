#pragma once

#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/value.h"

namespace base {

// Keys of an error's user information.
inline constexpr const char* kLocalizedDescriptionKey = "NSLocalizedDescription";
inline constexpr const char* kLocalizedFailureReasonKey = "NSLocalizedFailureReason";
inline constexpr const char* kURLErrorFailingURLStringKey = "NSErrorFailingURLStringKey";

// Error domains of the platform layer.
inline constexpr const char* kCocoaErrorDomain = "NSCocoaErrorDomain";
inline constexpr const char* kURLErrorDomain = "NSURLErrorDomain";
inline constexpr const char* kPOSIXErrorDomain = "NSPOSIXErrorDomain";
inline constexpr const char* kOSStatusErrorDomain = "NSOSStatusErrorDomain";

// An error as a value: domain, code and user information, with an optional
// underlying error. Handed to callbacks; never thrown.
class Error {
 public:
  Error() = default;
  Error(std::string domain, std::int64_t code, Dictionary userInfo = {})
      : domain_(std::move(domain)), code_(code), userInfo_(std::move(userInfo)) {}
  static Error withDescription(std::string domain, std::int64_t code, std::string description) {
    return Error(std::move(domain), code, {{kLocalizedDescriptionKey, std::move(description)}});
  }

  const std::string& domain() const { return domain_; }
  std::int64_t code() const { return code_; }
  const Dictionary& userInfo() const { return userInfo_; }
  Dictionary& mutableUserInfo() { return userInfo_; }

  // The description from user information, else one built from domain and code.
  std::string localizedDescription() const {
    const Value& d = userInfo_[kLocalizedDescriptionKey];
    if (d.isString()) return d.string();
    return "The operation couldn't be completed. (" + domain_ + " error " + std::to_string(code_) +
           ".)";
  }

  const Error* underlyingError() const { return underlying_.get(); }
  Error& setUnderlyingError(Error e) {
    underlying_ = std::make_shared<const Error>(std::move(e));
    return *this;
  }

  bool operator==(const Error& o) const { return domain_ == o.domain_ && code_ == o.code_; }

 private:
  std::string domain_;
  std::int64_t code_ = 0;
  Dictionary userInfo_;
  std::shared_ptr<const Error> underlying_;
};

// Return addresses of the calling thread's stack, innermost first.
std::vector<void*> captureCallStack();
// One line per frame: index, image, address, then the symbol and offset.
std::vector<std::string> symbolizeCallStack(const std::vector<void*>& addresses);

// A named exception, for the few places where the system raises one. It
// keeps the call stack it was made on, for the uncaught-exception hook.
class Exception : public std::exception {
 public:
  Exception(std::string name, std::string reason, Dictionary userInfo = {})
      : name_(std::move(name)),
        reason_(std::move(reason)),
        userInfo_(std::move(userInfo)),
        callStack_(captureCallStack()) {}
  const std::string& name() const { return name_; }
  const std::string& reason() const { return reason_; }
  const Dictionary& userInfo() const { return userInfo_; }
  const char* what() const noexcept override { return reason_.c_str(); }
  const std::vector<void*>& callStackReturnAddresses() const { return callStack_; }
  std::vector<std::string> callStackSymbols() const { return symbolizeCallStack(callStack_); }

 private:
  std::string name_;
  std::string reason_;
  Dictionary userInfo_;
  std::vector<void*> callStack_;
};

inline constexpr const char* kInvalidArgumentException = "NSInvalidArgumentException";
inline constexpr const char* kInternalInconsistencyException = "NSInternalInconsistencyException";
inline constexpr const char* kRangeException = "NSRangeException";
inline constexpr const char* kGenericException = "NSGenericException";

}  // namespace base
