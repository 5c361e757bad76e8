#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/base/value.h"
#include "platform/gfx/image.h"

// Image file decoders and encoders shared by Image and IncrementalImageSource.
namespace gfx::codec {

struct Decoded {
  enum class Status { Unknown, Incomplete, Complete, Error };
  Status status = Status::Unknown;
  ImageFormat format = ImageFormat::Unknown;
  int width = 0;  // from the header, 0 when unknown
  int height = 0;
  int rows = 0;  // rows of `bitmap` that hold decoded pixels
  ImageOrientation orientation = ImageOrientation::Up;
  std::shared_ptr<Bitmap> bitmap;  // width x height, null when no row decoded
  std::string error;
};

// Decodes the first frame of one file as its bytes arrive. One thread.
class StreamDecoder {
 public:
  // Null for an unknown format.
  static std::unique_ptr<StreamDecoder> create(ImageFormat format);
  virtual ~StreamDecoder() = default;
  // All bytes received so far, a longer prefix of the same file each time;
  // decoding resumes where the last call stopped.
  virtual void update(const std::uint8_t* data, std::size_t size) = 0;
  // All the bytes there will be (the last update's): a decoder that could
  // not go on piece by piece decodes them now, or fails.
  virtual void finish(const std::uint8_t* /*data*/, std::size_t /*size*/) {}
  // Status, sizes and rows so far; `bitmap` is left empty.
  const Decoded& state() const { return out_; }
  // The decoded rows as premultiplied pixels, null when none. `final` when
  // no update follows: the decoder may then hand over its own buffer.
  virtual std::shared_ptr<Bitmap> pixels(bool final) = 0;

 protected:
  Decoded out_;
};

// Decodes the first frame of whatever prefix of a file `data` holds.
Decoded decode(const std::uint8_t* data, std::size_t size);
ImageFormat sniff(const std::uint8_t* data, std::size_t size);

std::optional<base::Data> encodePNG(const Bitmap& bitmap);
std::optional<base::Data> encodeJPEG(const Bitmap& bitmap, int quality, bool progressive);

}  // namespace gfx::codec
