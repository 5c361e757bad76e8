/*
 * Holds decoded pixels in Bitmap, which Image shares and wraps with a point scale, an orientation,
 * stretch caps and a cached opacity flag. Pixels are cairo ARGB32, premultiplied, so cairo
 * surfaces wrap a bitmap's memory directly, and orientedBitmap redraws them through an orientation
 * matrix before encoding. Images come from encoded data through the codec, from files, or by name
 * through a process-wide cache. That cache is keyed by path and file stamp, shares one decoded
 * image among callers, and keeps a budget of small images alive after their last user lets go.
 */
#include "platform/gfx/image.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <sys/stat.h>

#include "platform/base/device_settings.h"
#include "platform/gfx/codec_internal.h"
#include "platform/gfx/image_internal.h"

namespace gfx {

namespace internal {

// Wraps the bitmap's memory without copying, so the surface must not outlive the bitmap unless it
// was made by retainedSurface; RGB24 only makes cairo ignore the alpha byte.
cairo_surface_t* surfaceFor(const Bitmap& b, bool opaque) {
  return cairo_image_surface_create_for_data(const_cast<unsigned char*>(b.data()),
                                             opaque ? CAIRO_FORMAT_RGB24 : CAIRO_FORMAT_ARGB32,
                                             b.width(), b.height(), b.stride());
}

namespace {
const cairo_user_data_key_t kBitmapKey{};
void releaseBitmap(void* p) { delete static_cast<std::shared_ptr<const Bitmap>*>(p); }
}  // namespace

// The surface's user data owns a copy of the shared pointer, and cairo deletes it through
// releaseBitmap when the surface is destroyed, so the pixels live as long as the surface.
cairo_surface_t* retainedSurface(std::shared_ptr<const Bitmap> bitmap, bool opaque) {
  cairo_surface_t* s = surfaceFor(*bitmap, opaque);
  cairo_surface_set_user_data(s, &kBitmapKey, new std::shared_ptr<const Bitmap>(std::move(bitmap)),
                              releaseBitmap);
  return s;
}

// Maps source pixels into the displayed frame, with arguments in cairo's order (xx, yx, xy, yy,
// x0, y0). For Right, x' = h - y and y' = x, so the source's top-left pixel lands at the top-right
// of an output that is h wide.
cairo_matrix_t orientationMatrix(ImageOrientation o, double w, double h) {
  cairo_matrix_t m;
  switch (o) {
    case ImageOrientation::Up:
      cairo_matrix_init(&m, 1, 0, 0, 1, 0, 0);
      break;
    case ImageOrientation::Down:
      cairo_matrix_init(&m, -1, 0, 0, -1, w, h);
      break;
    case ImageOrientation::UpMirrored:
      cairo_matrix_init(&m, -1, 0, 0, 1, w, 0);
      break;
    case ImageOrientation::DownMirrored:
      cairo_matrix_init(&m, 1, 0, 0, -1, 0, h);
      break;
    case ImageOrientation::Right:  // turned a quarter clockwise for display
      cairo_matrix_init(&m, 0, 1, -1, 0, h, 0);
      break;
    case ImageOrientation::Left:
      cairo_matrix_init(&m, 0, -1, 1, 0, 0, w);
      break;
    case ImageOrientation::LeftMirrored:
      cairo_matrix_init(&m, 0, 1, 1, 0, 0, 0);
      break;
    case ImageOrientation::RightMirrored:
      cairo_matrix_init(&m, 0, -1, -1, 0, h, w);
      break;
  }
  return m;
}

// Up returns the same shared bitmap without copying. Any other orientation draws into a new bitmap
// whose width and height are swapped for the four quarter turns; the result is nullptr when that
// bitmap cannot be made.
std::shared_ptr<const Bitmap> orientedBitmap(const Image& image) {
  const auto& src = image.bitmap();
  if (image.orientation() == ImageOrientation::Up) return src;
  bool swap = image.orientation() == ImageOrientation::Left ||
              image.orientation() == ImageOrientation::Right ||
              image.orientation() == ImageOrientation::LeftMirrored ||
              image.orientation() == ImageOrientation::RightMirrored;
  auto out =
      Bitmap::create(swap ? src->height() : src->width(), swap ? src->width() : src->height());
  if (!out) return nullptr;
  cairo_surface_t* dst = surfaceFor(*out);
  cairo_surface_t* s = surfaceFor(*src);
  cairo_t* cr = cairo_create(dst);
  cairo_matrix_t m = orientationMatrix(image.orientation(), src->width(), src->height());
  cairo_transform(cr, &m);
  cairo_set_source_surface(cr, s, 0, 0);
  // SOURCE copies pixels, alpha included, instead of blending them over the new bitmap.
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_paint(cr);
  cairo_destroy(cr);
  cairo_surface_destroy(s);
  cairo_surface_flush(dst);
  cairo_surface_destroy(dst);
  return out;
}

}  // namespace internal

// ---- Bitmap ----

std::shared_ptr<Bitmap> Bitmap::create(int width, int height) {
  // Each side must be 1 to 32767; calloc zeroes the memory, so a new bitmap starts fully
  // transparent.
  if (width <= 0 || height <= 0 || width > 32767 || height > 32767) return nullptr;
  int stride = cairo_format_stride_for_width(CAIRO_FORMAT_ARGB32, width);
  if (stride <= 0) return nullptr;
  auto* data = static_cast<std::uint8_t*>(std::calloc(std::size_t(stride) * height, 1));
  if (!data) return nullptr;
  return std::shared_ptr<Bitmap>(new Bitmap(width, height, stride, data));
}

Bitmap::Bitmap(int width, int height, int stride, std::uint8_t* data)
    : width_(width), height_(height), stride_(stride), data_(data) {}

Bitmap::~Bitmap() { std::free(data_); }

// Pixels are premultiplied, so channels are divided by alpha: 0x80800000 has alpha 128/255 and red
// 128/255, giving rgba(1, 0, 0, about 0.5). A point outside the bitmap, or a fully transparent
// pixel, gives clear.
Color Bitmap::pixel(int x, int y) const {
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return Color::clearColor();
  std::uint32_t p = row(y)[x];
  double a = (p >> 24) / 255.0;
  if (a == 0) return Color::clearColor();
  auto c = [&](int shift) { return ((p >> shift) & 0xff) / 255.0 / a; };
  return Color::rgba(c(16), c(8), c(0), a);
}

bool Bitmap::isOpaque() const {
  for (int y = 0; y < height_; ++y) {
    const std::uint32_t* r = row(y);
    for (int x = 0; x < width_; ++x) {
      if ((r[x] >> 24) != 0xff) return false;
    }
  }
  return true;
}

// Copies whole rows, padding included, since both bitmaps have the same width and so the same
// stride; nullptr if the allocation fails.
std::shared_ptr<Bitmap> Bitmap::copy() const {
  auto b = create(width_, height_);
  if (b) std::memcpy(b->data_, data_, std::size_t(stride_) * height_);
  return b;
}

// ---- Image ----

ImageFormat sniffImageFormat(const base::Data& data) {
  return codec::sniff(data.data(), data.size());
}

std::shared_ptr<Image> Image::make() { return std::shared_ptr<Image>(new Image()); }

// A decode that is partial, failed or without pixels gives nullptr; the error is the codec's own
// message, else "no data" for empty input, else "image data is incomplete".
std::shared_ptr<Image> Image::withData(const base::Data& data, double scale, std::string* error) {
  codec::Decoded d = codec::decode(data.data(), data.size());
  if (d.status != codec::Decoded::Status::Complete || !d.bitmap) {
    if (error) {
      *error = !d.error.empty() ? d.error : (data.empty() ? "no data" : "image data is incomplete");
    }
    return nullptr;
  }
  auto image = withBitmap(std::move(d.bitmap), scale, d.orientation);
  // Known now, while the pixels are fresh, rather than in the first frame
  // that shows them: a JPEG has no alpha at all.
  image->opaque_ = d.format == ImageFormat::JPEG || image->bitmap_->isOpaque();
  return image;
}

std::shared_ptr<Image> Image::withContentsOfFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return nullptr;
  base::Data data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::string stem = std::filesystem::path(path).stem().string();
  double scale = stem.size() >= 3 && stem.ends_with("@2x") ? 2.0 : 1.0;
  return withData(data, scale);
}

namespace {

// Named images by file: screens that show the same picture (a button face
// on every page) share one decoded image. Small ones (buttons, icons) are
// kept a while after their last user lets go, bigger ones only while in
// use. A file written again is read again.
class NamedImages {
 public:
  // A path that cannot be stat'ed, or is not a regular file, gives nullptr. The stamp of size,
  // modification time and inode makes a rewritten or replaced file miss the cache.
  std::shared_ptr<Image> load(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return nullptr;
    const Stamp stamp{st.st_size, st.st_mtim.tv_sec, st.st_mtim.tv_nsec, st.st_ino};
    {
      std::lock_guard lock(mutex_);
      auto it = images_.find(path);
      if (it != images_.end() && it->second.stamp == stamp) {
        if (auto image = it->second.image.lock()) {
          keep(image);
          return image;
        }
      }
    }
    // Decoding runs outside the lock, so other loads go on meanwhile; if two threads miss on one
    // path, both decode it and the later insertion replaces the earlier entry.
    auto image = Image::withContentsOfFile(path);
    if (!image) return nullptr;
    std::lock_guard lock(mutex_);
    // Dead entries are swept on each insertion, so the map does not grow with paths no longer in
    // use.
    std::erase_if(images_, [](const auto& e) { return e.second.image.expired(); });
    images_[path] = {stamp, image};
    keep(image);
    return image;
  }

 private:
  // At most 4 MiB is kept in all, and only images of at most 256 KiB are kept at all.
  static constexpr std::size_t kKeptBytes = 4u << 20;
  static constexpr std::size_t kKeptImageBytes = 256u << 10;

  static std::size_t bytesOf(const Image& image) {
    return std::size_t(image.bitmap()->stride()) * std::size_t(image.bitmap()->height());
  }

  // The most recent last; the oldest go once over the budget.
  void keep(const std::shared_ptr<Image>& image) {
    // A 64 by 64 image (stride 256, 16 KiB) is kept; a 512 by 512 one (1 MiB) is held only by its
    // users and the weak entry.
    const std::size_t bytes = bytesOf(*image);
    if (bytes > kKeptImageBytes) return;
    // Erasing and then pushing moves a repeated image to the newest end instead of holding it
    // twice.
    std::erase(kept_, image);
    kept_.push_back(image);
    keptBytes_ = 0;
    for (const auto& k : kept_) keptBytes_ += bytesOf(*k);
    // The total is recounted, then the oldest images are dropped from the front until it is within
    // budget.
    while (keptBytes_ > kKeptBytes) {
      keptBytes_ -= bytesOf(*kept_.front());
      kept_.erase(kept_.begin());
    }
  }

  struct Stamp {
    off_t size;
    time_t seconds;
    long nanoseconds;
    ino_t inode;
    bool operator==(const Stamp&) const = default;
  };
  struct Entry {
    Stamp stamp;
    std::weak_ptr<Image> image;
  };
  std::mutex mutex_;
  std::map<std::string, Entry> images_;
  std::vector<std::shared_ptr<Image>> kept_;
  std::size_t keptBytes_ = 0;
};

NamedImages& namedImages() {
  // Allocated once and never freed, so it stays usable during exit.
  static NamedImages* images = new NamedImages;
  return *images;
}

}  // namespace

std::shared_ptr<Image> Image::named(const std::string& name, double screenScale) {
  if (name.empty()) return nullptr;
  std::filesystem::path p(name);
  if (p.is_relative()) {
    auto dev = base::device();
    if (!dev->bundlePath.empty()) p = std::filesystem::path(dev->bundlePath) / p;
  }
  std::string ext = p.extension().string();
  if (ext.empty()) ext = ".png";
  std::filesystem::path base = p.parent_path() / p.stem();
  std::vector<std::filesystem::path> candidates;
  bool has2x = p.stem().string().ends_with("@2x");
  if (screenScale >= 2 && !has2x) candidates.push_back(base.string() + "@2x" + ext);
  candidates.push_back(base.string() + ext);
  // Each candidate is looked at once, by the load (a missing one or a
  // folder gives nothing).
  for (const auto& c : candidates)
    if (auto img = namedImages().load(c.string())) return img;
  return nullptr;
}

std::shared_ptr<Image> Image::withBitmap(std::shared_ptr<const Bitmap> bitmap, double scale,
                                         ImageOrientation orientation) {
  if (!bitmap) return nullptr;
  auto img = make();
  img->bitmap_ = std::move(bitmap);
  img->scale_ = scale > 0 ? scale : 1.0;
  img->orientation_ = orientation;
  return img;
}

std::shared_ptr<Image> Image::withImage(const Image& image, double scale,
                                        ImageOrientation orientation) {
  auto img = withBitmap(image.bitmap_, scale, orientation);
  if (img) img->opaque_ = image.opaque_.load(std::memory_order_relaxed);
  return img;
}

// In practice the pixels are scanned at most once per image; threads that race here each compute
// the same answer, so relaxed loads and stores are enough.
bool Image::isOpaque() const {
  signed char known = opaque_.load(std::memory_order_relaxed);
  if (known < 0) {
    known = bitmap_ && bitmap_->isOpaque();
    opaque_.store(known, std::memory_order_relaxed);
  }
  return known;
}

int Image::pixelWidth() const { return bitmap_ ? bitmap_->width() : 0; }
int Image::pixelHeight() const { return bitmap_ ? bitmap_->height() : 0; }

// Points are pixels divided by scale, swapped for quarter turns: 200 by 100 pixels at scale 2
// turned Right gives 50 by 100.
Size Image::size() const {
  double w = pixelWidth() / scale_, h = pixelHeight() / scale_;
  switch (orientation_) {
    case ImageOrientation::Left:
    case ImageOrientation::Right:
    case ImageOrientation::LeftMirrored:
    case ImageOrientation::RightMirrored:
      return {h, w};
    default:
      return {w, h};
  }
}

bool Image::isResizable() const { return capInsets_ != EdgeInsets{}; }

// Negative caps count as zero, and caps that together exceed the side are scaled down to fill it
// exactly: width 10 with left 8 and right 6 gives k = 10/14, so about 5.71 and 4.29.
std::shared_ptr<Image> Image::resizableImage(const EdgeInsets& caps, ImageResizingMode mode) const {
  auto img = withImage(*this, scale_, orientation_);
  if (!img) return nullptr;
  Size s = size();
  // Caps that overlap are shrunk to meet in the middle.
  auto fit = [](double& a, double& b, double total) {
    a = std::max(0.0, a);
    b = std::max(0.0, b);
    if (a + b > total && a + b > 0) {
      double k = total / (a + b);
      a *= k;
      b *= k;
    }
  };
  EdgeInsets c = caps;
  fit(c.left, c.right, s.width);
  fit(c.top, c.bottom, s.height);
  img->capInsets_ = c;
  img->resizingMode_ = mode;
  return img;
}

// The right cap leaves a middle of one point: width 20 with leftCapWidth 9 gives right 10. A cap
// of zero or below leaves that axis uncapped.
std::shared_ptr<Image> Image::stretchableImage(int leftCapWidth, int topCapHeight) const {
  Size s = size();
  EdgeInsets caps;
  if (leftCapWidth > 0) {
    caps.left = leftCapWidth;
    caps.right = std::max(0.0, s.width - leftCapWidth - 1);
  }
  if (topCapHeight > 0) {
    caps.top = topCapHeight;
    caps.bottom = std::max(0.0, s.height - topCapHeight - 1);
  }
  auto img = resizableImage(caps, ImageResizingMode::Tile);
  if (img) {
    img->leftCap_ = std::max(0, leftCapWidth);
    img->topCap_ = std::max(0, topCapHeight);
  }
  return img;
}

std::optional<base::Data> encodePNG(const Image& image) {
  auto b = internal::orientedBitmap(image);
  if (!b) return std::nullopt;
  return codec::encodePNG(*b);
}

std::optional<base::Data> encodeJPEG(const Image& image, double quality, bool progressive) {
  auto b = internal::orientedBitmap(image);
  if (!b) return std::nullopt;
  // Quality 0..1 becomes 0..100, rounded: 0.85 gives 85.
  int q = static_cast<int>(std::lround(std::clamp(quality, 0.0, 1.0) * 100));
  return codec::encodeJPEG(*b, q, progressive);
}

// Copies the pixels into a bitmap of the image's own; a null image or bitmap, or a failed copy,
// returns the input.
std::shared_ptr<Image> decodedImage(const std::shared_ptr<Image>& image) {
  if (!image || !image->bitmap()) return image;
  auto copy = image->bitmap()->copy();
  if (!copy) return image;
  return Image::withBitmap(std::move(copy), image->scale(), image->orientation());
}

}  // namespace gfx
