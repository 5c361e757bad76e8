#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/base/value.h"
#include "sdk/friendnet/request.h"

namespace gfx {
class Image;
}
class FNLogger;

// A multipart/form-data body with a fixed boundary: text fields, then
// binary parts, each followed by the boundary line (no closing delimiter).
// A value that holds the boundary text is refused, since it would end its
// part early. Main thread.
class FNRequestBody {
 public:
  static constexpr const char* kBoundary = "3i2ndDfv2rTHiSisAbouNdArYfORhtTPEefj3q2f";
  // "multipart/form-data; boundary=..."
  static std::string mimeContentType();

  // The opening boundary line first when the body is still empty.
  void appendUTF8(std::string_view text);
  void appendRecordBoundary();
  // Each writes one part and logs it; false (and nothing written) when the
  // value holds the boundary or an image has no PNG form.
  bool appendWithKey(std::string_view key, std::string_view formValue, FNLogger* logger);
  bool appendWithKey(std::string_view key, const gfx::Image& imageValue, FNLogger* logger);
  bool appendWithKey(std::string_view key, const base::Data& dataValue, FNLogger* logger);

  const base::Data& data() const { return data_; }

  // Writes a parameter dictionary: with `addFormData` every string value as
  // a text field, then every image and data value as a binary part. Other
  // values travel only in the URL. False with the key of a refused value.
  static bool appendAttachments(const FNRequestParameters& attachments, FNRequestBody& body,
                                bool addFormData, FNLogger* logger,
                                std::string* refusedKey = nullptr);

 private:
  bool appendBinary(std::string_view key, std::string_view contentType, const base::Data& bytes);
  base::Data data_;
};

// What a request connection keeps for each request added to it.
class FNRequestMetadata {
 public:
  FNRequestMetadata(std::shared_ptr<FNRequest> request, FNRequestHandler completionHandler,
                    std::optional<std::string> batchEntryName);

  const std::shared_ptr<FNRequest>& request() const { return request_; }
  const FNRequestHandler& completionHandler() const { return completionHandler_; }
  const std::optional<std::string>& batchEntryName() const { return batchEntryName_; }

  std::string description() const;

 private:
  std::shared_ptr<FNRequest> request_;
  FNRequestHandler completionHandler_;
  std::optional<std::string> batchEntryName_;
};
