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

// Decodes the first frame of whatever prefix of a file `data` holds.
Decoded decode(const std::uint8_t* data, std::size_t size);
ImageFormat sniff(const std::uint8_t* data, std::size_t size);

std::optional<base::Data> encodePNG(const Bitmap& bitmap);
std::optional<base::Data> encodeJPEG(const Bitmap& bitmap, int quality, bool progressive);

}  // namespace gfx::codec
