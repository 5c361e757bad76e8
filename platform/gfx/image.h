#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/base/value.h"
#include "platform/gfx/color.h"
#include "platform/gfx/geometry.h"

namespace gfx {

// Pixels in memory: 32 bits per pixel, premultiplied alpha first, native
// endian (0xAARRGGBB per uint32), rows `stride` bytes apart. The layout cairo
// draws into. A bitmap shared by images is not written again; any thread may
// read it.
class Bitmap {
 public:
  // Zeroed (transparent) pixels; null when the size is not positive or too large.
  static std::shared_ptr<Bitmap> create(int width, int height);

  ~Bitmap();
  Bitmap(const Bitmap&) = delete;
  Bitmap& operator=(const Bitmap&) = delete;

  int width() const { return width_; }
  int height() const { return height_; }
  int stride() const { return stride_; }
  std::uint8_t* data() { return data_; }
  const std::uint8_t* data() const { return data_; }
  std::uint32_t* row(int y) {
    return reinterpret_cast<std::uint32_t*>(data_ + std::size_t(y) * std::size_t(stride_));
  }
  const std::uint32_t* row(int y) const {
    return reinterpret_cast<const std::uint32_t*>(data_ + std::size_t(y) * std::size_t(stride_));
  }
  // The pixel at (x, y) un-premultiplied; transparent black outside.
  Color pixel(int x, int y) const;
  // True when every pixel is fully opaque.
  bool isOpaque() const;
  std::shared_ptr<Bitmap> copy() const;

 private:
  Bitmap(int width, int height, int stride, std::uint8_t* data);
  int width_;
  int height_;
  int stride_;
  std::uint8_t* data_;
};

// The platform's image orientations, by their numeric values.
enum class ImageOrientation {
  Up = 0,
  Down = 1,
  Left = 2,
  Right = 3,
  UpMirrored = 4,
  DownMirrored = 5,
  LeftMirrored = 6,
  RightMirrored = 7
};

enum class ImageResizingMode { Tile = 0, Stretch = 1 };

// Image file formats.
enum class ImageFormat { Unknown, PNG, JPEG, GIF };
ImageFormat sniffImageFormat(const base::Data& data);

// An immutable image: a bitmap with a scale (pixels per point), an
// orientation, and optional cap insets that make it resizable. Always
// decoded: creating an image from file bytes decodes them at once. Held in
// std::shared_ptr; any thread.
class Image {
 public:
  // Decodes PNG, JPEG or GIF (first frame) bytes; null when they are not a
  // complete image of one of those formats, or when decoding would take more
  // memory than the device settings' decode budget ("image too large", found
  // from the header before anything is allocated). `error` gets a reason.
  static std::shared_ptr<Image> withData(const base::Data& data, double scale = 1.0,
                                         std::string* error = nullptr);
  // Reads and decodes a file. A name ending in "@2x" before the extension
  // gives scale 2.
  static std::shared_ptr<Image> withContentsOfFile(const std::string& path);
  // Finds an image file by name for a screen scale: "name" or "name.png";
  // with scale >= 2 a "name@2x.ext" beside it is preferred. A relative name
  // is looked up in the bundle (the device settings' bundle path). Null when
  // no file is found.
  static std::shared_ptr<Image> named(const std::string& name, double screenScale);
  static std::shared_ptr<Image> withBitmap(std::shared_ptr<const Bitmap> bitmap, double scale = 1.0,
                                           ImageOrientation orientation = ImageOrientation::Up);
  // Same bitmap, another scale and orientation (the cap insets are dropped).
  static std::shared_ptr<Image> withImage(const Image& image, double scale,
                                          ImageOrientation orientation);

  // Size in points, with the orientation applied (Left/Right swap the sides).
  Size size() const;
  double scale() const { return scale_; }
  ImageOrientation orientation() const { return orientation_; }
  const std::shared_ptr<const Bitmap>& bitmap() const { return bitmap_; }
  int pixelWidth() const;
  int pixelHeight() const;
  // True when every pixel is fully opaque: looked at once per bitmap shown
  // this way (at decoding for files), then remembered.
  bool isOpaque() const;

  // Resizable images: drawing into a rectangle keeps the caps at their size
  // and stretches (or tiles) the middle.
  std::shared_ptr<Image> resizableImage(const EdgeInsets& capInsets,
                                        ImageResizingMode mode = ImageResizingMode::Stretch) const;
  // The older form: left cap as given, right cap = width - left - 1 (one
  // stretchable column); likewise vertically. A zero cap leaves that axis
  // whole-image stretched.
  std::shared_ptr<Image> stretchableImage(int leftCapWidth, int topCapHeight) const;
  const EdgeInsets& capInsets() const { return capInsets_; }
  ImageResizingMode resizingMode() const { return resizingMode_; }
  bool isResizable() const;
  int leftCapWidth() const { return leftCap_; }
  int topCapHeight() const { return topCap_; }

 private:
  static std::shared_ptr<Image> make();
  Image() = default;
  std::shared_ptr<const Bitmap> bitmap_;
  double scale_ = 1.0;
  ImageOrientation orientation_ = ImageOrientation::Up;
  EdgeInsets capInsets_;
  ImageResizingMode resizingMode_ = ImageResizingMode::Stretch;
  int leftCap_ = 0;
  int topCap_ = 0;
  // -1 not looked at yet, else 0 or 1; images over the same bitmap share it.
  mutable std::atomic<signed char> opaque_{-1};
};

// PNG bytes of the image (orientation applied); nullopt on failure.
std::optional<base::Data> encodePNG(const Image& image);
// JPEG bytes at a quality from 0 (smallest) to 1 (best); transparency is
// composed over black. `progressive` writes a multi-scan file.
std::optional<base::Data> encodeJPEG(const Image& image, double quality, bool progressive = false);

// "Force decode": draws the image once into a fresh opaque-or-alpha bitmap of
// its pixel size (alpha kept only if the source has any) and returns an image
// over it with the source's scale and orientation; the source when it cannot.
std::shared_ptr<Image> decodedImage(const std::shared_ptr<Image>& image);

}  // namespace gfx
