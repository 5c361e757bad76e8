/*
 * Builds the multipart/form-data body of a request connection and keeps what a connection holds
 * for each request. Every part is written as headers, then the value, then a boundary line that
 * leads into the next part. The first append of any kind writes the opening boundary, so the bytes
 * always begin with "--" plus the boundary and CRLF. appendAttachments walks a parameter list
 * twice: string fields first, then image and data files. FNRequestMetadata pairs a request with
 * its handler and optional batch name and describes itself for logs.
 */
#include "sdk/friendnet/request_body.h"

#include <algorithm>
#include <cstdio>

#include "platform/gfx/image.h"
#include "sdk/friendnet/logger.h"

namespace {

// A value or key containing the boundary text would be read by the server as the end of its part.
bool holdsBoundary(std::string_view bytes) {
  return bytes.find(FNRequestBody::kBoundary) != std::string_view::npos;
}

std::string_view asText(const base::Data& d) {
  return std::string_view(reinterpret_cast<const char*>(d.data()), d.size());
}

}  // namespace

std::string FNRequestBody::mimeContentType() {
  return std::string("multipart/form-data; boundary=") + kBoundary;
}

void FNRequestBody::appendUTF8(std::string_view text) {
  // Only the very first append writes the opening boundary, so every later text lands after it.
  if (data_.empty()) {
    std::string opening = std::string("--") + kBoundary + "\r\n";
    data_.insert(data_.end(), opening.begin(), opening.end());
  }
  data_.insert(data_.end(), text.begin(), text.end());
}

void FNRequestBody::appendRecordBoundary() {
  // After a value "abc" the body reads "...abc", CRLF, "--" plus boundary, CRLF, ready for the
  // next part's headers.
  appendUTF8(std::string("\r\n--") + kBoundary + "\r\n");
}

bool FNRequestBody::appendWithKey(std::string_view key, std::string_view formValue,
                                  FNLogger* logger) {
  // Both checks run before any byte is written, so a refused field leaves the body unchanged.
  if (holdsBoundary(formValue) || holdsBoundary(key)) return false;
  appendUTF8("Content-Disposition: form-data; name=\"" + std::string(key) + "\"\r\n\r\n");
  appendUTF8(formValue);
  appendRecordBoundary();
  if (logger) logger->appendFormat("\n    %@:\t%@", std::string(key), std::string(formValue));
  return true;
}

bool FNRequestBody::appendBinary(std::string_view key, std::string_view contentType,
                                 const base::Data& bytes) {
  // Binary bytes are searched as text too. The key doubles as the part's filename.
  if (holdsBoundary(asText(bytes)) || holdsBoundary(key)) return false;
  appendUTF8("Content-Disposition: form-data; name=\"" + std::string(key) + "\"; filename=\"" +
             std::string(key) + "\"\r\nContent-Type: " + std::string(contentType) + "\r\n\r\n");
  data_.insert(data_.end(), bytes.begin(), bytes.end());
  appendRecordBoundary();
  return true;
}

bool FNRequestBody::appendWithKey(std::string_view key, const gfx::Image& imageValue,
                                  FNLogger* logger) {
  // A failed PNG encoding refuses the part just as a boundary clash does.
  auto png = gfx::encodePNG(imageValue);
  if (!png || !appendBinary(key, "image/png", *png)) return false;
  if (logger) {
    logger->appendFormat("\n    %@:\t<Image - %d kB>", std::string(key),
                         static_cast<long long>(png->size() / 1024));
  }
  return true;
}

bool FNRequestBody::appendWithKey(std::string_view key, const base::Data& dataValue,
                                  FNLogger* logger) {
  if (!appendBinary(key, "content/unknown", dataValue)) return false;
  if (logger) {
    logger->appendFormat("\n    %@:\t<Data - %d kB>", std::string(key),
                         static_cast<long long>(dataValue.size() / 1024));
  }
  return true;
}

bool FNRequestBody::appendAttachments(const FNRequestParameters& attachments, FNRequestBody& body,
                                      bool addFormData, FNLogger* logger, std::string* refusedKey) {
  auto refuse = [&](const std::string& key) {
    if (refusedKey) *refusedKey = key;
    return false;
  };
  // String values are written only when asked; numbers and other plain values are never written by
  // this method.
  if (addFormData) {
    for (const auto& [key, value] : attachments) {
      if (value.isString() && !body.appendWithKey(key, value.value.string(), logger)) {
        // Stops at the first refusal; parts already written stay in the body.
        return refuse(key);
      }
    }
  }
  for (const auto& [key, value] : attachments) {
    if (value.isImage()) {
      if (!body.appendWithKey(key, *value.image, logger)) return refuse(key);
    } else if (value.isData()) {
      if (!body.appendWithKey(key, value.value.data(), logger)) return refuse(key);
    }
  }
  return true;
}

FNRequestMetadata::FNRequestMetadata(std::shared_ptr<FNRequest> request,
                                     FNRequestHandler completionHandler,
                                     std::optional<std::string> batchEntryName)
    : request_(std::move(request)),
      completionHandler_(std::move(completionHandler)),
      batchEntryName_(std::move(batchEntryName)) {}

std::string FNRequestMetadata::description() const {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%p", static_cast<const void*>(this));
  std::string out = std::string("<FNRequestMetadata: ") + buf +
                    ", batchEntryName: " + batchEntryName_.value_or("(null)");
  // The handler is shown as the address of the stored function member, or null when it is empty.
  std::snprintf(buf, sizeof buf, "%p",
                completionHandler_ ? static_cast<const void*>(&completionHandler_) : nullptr);
  out += std::string(", completionHandler: ") + buf +
         ", request: " + (request_ ? request_->description() : std::string("(null)")) + ">";
  return out;
}
