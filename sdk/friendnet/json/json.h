#pragma once

// The Friendnet SDK's own JSON reader and writer. Strict in most points (no
// leading '+', no leading zeros, no trailing commas or text), lenient in one
// (a missing comma between members is accepted). Failures leave an error
// trace: innermost error first, each later one wrapping the one before.
//
// Objects read become base::Value dictionaries (keys in text order, a
// repeated key keeping its last value), arrays, strings, booleans, null and
// numbers: an integer that fits in 64 bits stays an integer, every other
// number becomes the nearest double.
//
// An instance is used on one thread at a time; callers make one per use.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/error.h"
#include "platform/base/value.h"

// Domain of every error in a trace.
inline constexpr const char* kFNJsonErrorDomain = "com.friendnet.sdk.json";

// Error codes of the trace.
enum FNJsonErrorCode : std::int64_t {
  kFNJsonErrorUnsupportedValue = 1,
  kFNJsonErrorNumber = 2,
  kFNJsonErrorSyntax = 3,
  kFNJsonErrorTopLevelType = 4,
  kFNJsonErrorControlCharacter = 5,
  kFNJsonErrorUnicodeEscape = 6,
  kFNJsonErrorTooDeep = 7,
  kFNJsonErrorIllegalEscape = 8,
  kFNJsonErrorTrailingComma = 9,
  kFNJsonErrorGarbage = 10,
  kFNJsonErrorEndOfInput = 11,
  kFNJsonErrorNoInput = 12,
};

// Error trace and nesting limit shared by the reader and the writer.
class FNJsonBase {
 public:
  static constexpr unsigned kDefaultMaxDepth = 512;
  // With no limit asked for (maxDepth 0), nesting still stops here, so that
  // no input can exhaust the stack.
  static constexpr unsigned kHardDepthLimit = 1024;

  FNJsonBase() = default;
  virtual ~FNJsonBase() = default;

  // The errors of the last failed call, innermost first; empty after success.
  const std::vector<base::Error>& errorTrace() const { return errorTrace_; }
  unsigned maxDepth() const { return maxDepth_; }
  virtual void setMaxDepth(unsigned depth) { maxDepth_ = depth; }

  void addErrorWithCode(std::int64_t code, std::string description);
  void clearErrorTrace() { errorTrace_.clear(); }

 protected:
  // One more level of nesting; false (with "Nested too deep") past the limit.
  bool enterLevel();
  void replaceErrorTrace(std::vector<base::Error> trace) { errorTrace_ = std::move(trace); }

  std::vector<base::Error> errorTrace_;
  unsigned depth_ = 0;
  unsigned maxDepth_ = kDefaultMaxDepth;
};

class FNJsonParser : public FNJsonBase {
 public:
  // Any JSON value. nullopt text stands for no text at all.
  std::optional<base::Value> fragmentWithString(std::optional<std::string_view> text);
  // A dictionary or an array; other values fail with code 4.
  std::optional<base::Value> objectWithString(std::optional<std::string_view> text);

 private:
  unsigned char peek() const { return c_ < end_ ? static_cast<unsigned char>(*c_) : 0; }
  bool atEnd() const { return peek() == 0; }
  void skipWhitespace();
  bool readValue(base::Value* out);
  bool readArray(base::Value* out);
  bool readObject(base::Value* out);
  bool readString(std::string* out);
  bool readUnicodeEscape(std::string* out);
  bool readHexQuad(unsigned* out);
  bool readNumber(base::Value* out);

  const char* c_ = nullptr;
  const char* end_ = nullptr;
};

// A value that has a JSON form of its own (a date, data, an object of the
// caller's kept as a value) answers it here; nullopt when it has none.
using FNJsonProxy = std::function<std::optional<base::Value>(const base::Value&)>;

class FNJsonWriter : public FNJsonBase {
 public:
  // Text of any value.
  std::optional<std::string> stringWithFragment(const base::Value& value);
  // Text of a dictionary or an array; other values fail with code 4.
  std::optional<std::string> stringWithObject(const base::Value& value);

  bool humanReadable() const { return humanReadable_; }
  void setHumanReadable(bool on) { humanReadable_ = on; }
  bool sortKeys() const { return sortKeys_; }
  void setSortKeys(bool on) { sortKeys_ = on; }
  // Asked for every value the writer has no form for, and for a top-level
  // value that is neither a dictionary nor an array; its answer is written
  // in the value's place.
  const FNJsonProxy& proxyForJson() const { return proxyForJson_; }
  void setProxyForJson(FNJsonProxy proxy) { proxyForJson_ = std::move(proxy); }

 private:
  bool writeValue(const base::Value& value, std::string& out);
  bool writeArray(const base::Array& array, std::string& out);
  bool writeObject(const base::Dictionary& dictionary, std::string& out);
  bool writeString(const std::string& text, std::string& out);
  void writeIndent(std::string& out) const;

  bool humanReadable_ = false;
  bool sortKeys_ = false;
  FNJsonProxy proxyForJson_;
  // Proxies answering proxies stop here.
  unsigned proxyDepth_ = 0;
};

// Owns one reader and one writer; what most of the SDK calls.
class FNJSON : public FNJsonBase {
 public:
  FNJSON();

  std::optional<std::string> stringWithObject(const base::Value& value) {
    return stringWithObject(value, false, nullptr);
  }
  std::optional<base::Value> objectWithString(std::optional<std::string_view> text) {
    return objectWithString(text, false, nullptr);
  }
  // On failure: nullopt, this facade's trace becomes the worker's, and
  // `error` (when given) receives the outermost error. Untouched on success.
  std::optional<std::string> stringWithObject(const base::Value& value, bool allowScalar,
                                              base::Error* error);
  std::optional<base::Value> objectWithString(std::optional<std::string_view> text,
                                              bool allowScalar, base::Error* error);
  std::optional<std::string> stringWithFragment(const base::Value& value, base::Error* error) {
    return stringWithObject(value, true, error);
  }
  std::optional<base::Value> fragmentWithString(std::optional<std::string_view> text,
                                                base::Error* error) {
    return objectWithString(text, true, error);
  }
  std::optional<std::string> stringWithObject(const base::Value& value, base::Error* error) {
    return stringWithObject(value, false, error);
  }
  std::optional<base::Value> objectWithString(std::optional<std::string_view> text,
                                              base::Error* error) {
    return objectWithString(text, false, error);
  }

  // The limit of the parser; setting it sets both workers'.
  unsigned maxDepth() const { return parser_.maxDepth(); }
  void setMaxDepth(unsigned depth) override;
  bool humanReadable() const { return writer_.humanReadable(); }
  void setHumanReadable(bool on) { writer_.setHumanReadable(on); }
  bool sortKeys() const { return writer_.sortKeys(); }
  void setSortKeys(bool on) { writer_.setSortKeys(on); }
  void setProxyForJson(FNJsonProxy proxy) { writer_.setProxyForJson(std::move(proxy)); }

 private:
  FNJsonParser parser_;
  FNJsonWriter writer_;
};
