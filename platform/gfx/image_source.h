#pragma once

#include <memory>
#include <string>

#include "platform/base/value.h"
#include "platform/gfx/image.h"

namespace gfx {

namespace codec {
class StreamDecoder;
}

// Decodes an image from the bytes received so far, for progressive display
// while a download runs. Feed it the whole buffer each time (not just the new
// chunk); decoding resumes where the previous update stopped. One thread at
// a time.
class IncrementalImageSource {
 public:
  enum class Status {
    Unknown,     // too few bytes to tell the format or the size
    Incomplete,  // header read; more data needed for the whole image
    Complete,    // the whole first frame is present
    Error        // not an image, or corrupt
  };

  IncrementalImageSource();
  ~IncrementalImageSource();
  IncrementalImageSource(const IncrementalImageSource&) = delete;
  IncrementalImageSource& operator=(const IncrementalImageSource&) = delete;

  // All bytes so far; `final` when no more will come.
  void update(const base::Data& data, bool final);

  Status status() const { return status_; }
  ImageFormat format() const { return format_; }
  // Pixel size from the header; 0 until known.
  int pixelWidth() const { return width_; }
  int pixelHeight() const { return height_; }

  // The first frame decoded from the data so far: an image of the full width
  // whose height is the rows available (a progressive JPEG or interlaced
  // image gives every row at coarse quality once its first pass is in).
  // Null when no row is available yet. The final image once complete.
  std::shared_ptr<Image> createImage() const;

 private:
  std::unique_ptr<codec::StreamDecoder> decoder_;
  std::size_t fed_ = 0;
  std::shared_ptr<Bitmap> bitmap_;  // the rows decoded so far
  int rows_ = 0;
  ImageOrientation orientation_ = ImageOrientation::Up;
  Status status_ = Status::Unknown;
  ImageFormat format_ = ImageFormat::Unknown;
  int width_ = 0;
  int height_ = 0;
};

}  // namespace gfx
