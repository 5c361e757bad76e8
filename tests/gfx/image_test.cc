/*
 * Exercises image decoding and encoding for PNG, JPEG and GIF, and the IncrementalImageSource that
 * is fed growing prefixes. It also covers named-image lookup and sharing, opacity, orientation,
 * cap insets and decoding limits. Source bytes come from the encoders under test, from makeGIF
 * writing through giflib into memory, or from craftPNG and withJPEGSides. Those two write headers
 * by hand, so sizes and data lengths can disagree. feed drives an incremental source over a file
 * and sums up what it saw in a Feed. The limits tests change the device settings and set them back
 * to the defaults at the end.
 */
#include "platform/gfx/image.h"

#include <gif_lib.h>
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>

#include "platform/base/device_settings.h"
#include "platform/gfx/image_source.h"
#include "tests/gfx/arith_jpeg.h"
#include "tests/kit/temp_dir.h"

namespace gfx {
namespace {

// Noisy pixels (so compressed files are large enough to cut into many
// prefixes) over a left-red / right-blue split.
std::shared_ptr<Bitmap> testBitmap(int w, int h, bool noise = true) {
  auto b = Bitmap::create(w, h);
  // The fixed seed gives the same noise every run, so encoded sizes and decoded colours are
  // repeatable.
  std::mt19937 rng(7);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      // Noise is 0..39 and is added to a 215 base in the dominant channel and alone in the others.
      std::uint32_t n = noise ? rng() % 40 : 0;
      b->row(y)[x] = x < w / 2 ? 0xff000000u | ((215 + n) << 16) | (n << 8) | n
                               : 0xff000000u | (n << 16) | (n << 8) | (215 + n);
    }
  }
  return b;
}

void expectNear(const Color& c, double r, double g, double b, double a, double tol) {
  EXPECT_NEAR(c.red(), r, tol);
  EXPECT_NEAR(c.green(), g, tol);
  EXPECT_NEAR(c.blue(), b, tol);
  EXPECT_NEAR(c.alpha(), a, tol);
}

int gifWrite(GifFileType* gif, const GifByteType* bytes, int n) {
  // giflib hands back the pointer given to EGifOpen; each block is appended to that buffer and the
  // full count is reported written.
  auto* out = static_cast<base::Data*>(gif->UserData);
  out->insert(out->end(), bytes, bytes + n);
  return n;
}

// A 4x3 GIF: red / green / transparent columns; a second frame all green.
base::Data makeGIF(bool twoFrames, bool interlace = false) {
  base::Data out;
  int err = 0;
  GifFileType* gif = EGifOpen(&out, gifWrite, &err);
  // Index 3 is the one marked transparent below. The rows {0, 1, 3, 2} make the columns red,
  // green, transparent and blue.
  GifColorType colors[4] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {0, 0, 0}};
  ColorMapObject* map = GifMakeMapObject(4, colors);
  EGifSetGifVersion(gif, true);
  EGifPutScreenDesc(gif, 4, 3, 2, 0, map);
  GraphicsControlBlock gcb{};
  gcb.TransparentColor = 3;
  GifByteType ext[4];
  std::size_t len = EGifGCBToExtension(&gcb, ext);
  EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, static_cast<int>(len), ext);
  // The interlace flag only changes row order in the file; decoded pixels must be the same.
  EGifPutImageDesc(gif, 0, 0, 4, 3, interlace, nullptr);
  for (int y = 0; y < 3; ++y) {
    GifPixelType row[4] = {0, 1, 3, 2};
    EGifPutLine(gif, row, 4);
  }
  if (twoFrames) {
    // The second frame is all green; decoding must ignore it and show the first.
    EGifPutImageDesc(gif, 0, 0, 4, 3, false, nullptr);
    for (int y = 0; y < 3; ++y) {
      GifPixelType row[4] = {1, 1, 1, 1};
      EGifPutLine(gif, row, 4);
    }
  }
  // Closing writes the trailer into out before it is returned.
  EGifCloseFile(gif, &err);
  GifFreeMapObject(map);
  return out;
}

TEST(ImageCodecTest, PNGRoundTripKeepsPixelsAndAlpha) {
  auto b = testBitmap(6, 4, false);
  // Alpha 0x80 with red 0x40 unpremultiplies to red 0x40/0x80 = 0.5, which pixel() reports below.
  b->row(0)[0] = 0x80400000u;  // half-transparent red, premultiplied
  b->row(0)[1] = 0;            // fully transparent
  auto png = encodePNG(*Image::withBitmap(b));
  ASSERT_TRUE(png);
  EXPECT_EQ(sniffImageFormat(*png), ImageFormat::PNG);
  // Scale 2 halves the 6x4 pixels into a 3x2-point size.
  auto img = Image::withData(*png, 2.0);
  ASSERT_TRUE(img);
  EXPECT_EQ(img->pixelWidth(), 6);
  EXPECT_EQ(img->size(), (Size{3, 2}));
  expectNear(img->bitmap()->pixel(0, 0), 0.5, 0, 0, 0.5, 0.01);
  EXPECT_EQ(img->bitmap()->pixel(1, 0).alpha(), 0);
  // Opaque pixels must survive PNG exactly.
  EXPECT_EQ(img->bitmap()->row(3)[5], b->row(3)[5]);
}

TEST(ImageCodecTest, JPEGRoundTripIsCloseAndOpaque) {
  auto b = testBitmap(32, 16, false);
  for (bool progressive : {false, true}) {
    auto jpg = encodeJPEG(*Image::withBitmap(b), 0.9, progressive);
    ASSERT_TRUE(jpg);
    EXPECT_EQ(sniffImageFormat(*jpg), ImageFormat::JPEG);
    auto img = Image::withData(*jpg);
    ASSERT_TRUE(img);
    EXPECT_EQ(img->pixelWidth(), 32);
    EXPECT_EQ(img->pixelHeight(), 16);
    // JPEG is lossy, so colours are compared within 0.08 of the noiseless 215.
    expectNear(img->bitmap()->pixel(2, 8), 215 / 255.0, 0, 0, 1, 0.08);
    expectNear(img->bitmap()->pixel(29, 8), 0, 0, 215 / 255.0, 1, 0.08);
  }
  // Lower quality gives fewer bytes.
  auto noisy = Image::withBitmap(testBitmap(64, 64));
  EXPECT_LT(encodeJPEG(*noisy, 0.2)->size(), encodeJPEG(*noisy, 1.0)->size());
}

TEST(ImageCodecTest, GIFFirstFrameWithTransparency) {
  for (bool interlace : {false, true}) {
    auto img = Image::withData(makeGIF(true, interlace));
    ASSERT_TRUE(img);
    EXPECT_EQ(img->size(), (Size{4, 3}));
    expectNear(img->bitmap()->pixel(0, 2), 1, 0, 0, 1, 0);
    // Row 1 shows the first frame's green column, not the second frame's all-green rows.
    expectNear(img->bitmap()->pixel(1, 1), 0, 1, 0, 1, 0);
    EXPECT_EQ(img->bitmap()->pixel(2, 0).alpha(), 0);
    expectNear(img->bitmap()->pixel(3, 0), 0, 0, 1, 1, 0);
  }
}

TEST(ImageCodecTest, BadDataGivesNoImageAndAReason) {
  auto png = *encodePNG(*Image::withBitmap(testBitmap(8, 8)));
  base::Data truncated(png.begin(), png.begin() + static_cast<long>(png.size() / 2));
  base::Data gif = makeGIF(false);
  base::Data corrupt = png;
  // Flips every byte from 40 on and keeps the PNG signature and header chunk intact, so the
  // failure comes from the data.
  for (std::size_t i = 40; i < corrupt.size(); ++i) corrupt[i] ^= 0x5a;
  struct Case {
    const char* name;
    base::Data data;
  } cases[] = {
      {"empty", {}},
      {"text", {'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd'}},
      {"truncated", truncated},
      {"corrupt", corrupt},
      {"gif header only", base::Data(gif.begin(), gif.begin() + 13)},
  };
  for (const Case& c : cases) {
    std::string error;
    EXPECT_EQ(Image::withData(c.data, 1.0, &error), nullptr) << c.name;
    // Each refusal must also fill the error text.
    EXPECT_FALSE(error.empty()) << c.name;
  }
}

// Feeds growing prefixes of a file and records what the source makes of it.
struct Feed {
  // The prefix length at which the width was first known, or -1 if it never was.
  int firstSizeKnownAt = -1;
  int partialRows = 0;           // largest height of a partial image seen
  bool fullHeightEarly = false;  // full-height image before the data was complete
  bool rowsShrank = false;
  // Status after the final, complete update.
  IncrementalImageSource::Status last = IncrementalImageSource::Status::Unknown;
  std::shared_ptr<Image> finalImage;
};

Feed feed(const base::Data& file, std::size_t chunk) {
  Feed f;
  IncrementalImageSource src;
  int lastRows = 0;
  // Each update passes the whole prefix so far, not only the new bytes; the last prefix is capped
  // at the file size and marked final.
  for (std::size_t n = chunk;; n += chunk) {
    bool done = n >= file.size();
    base::Data prefix(file.begin(), file.begin() + static_cast<long>(std::min(n, file.size())));
    src.update(prefix, done);
    if (f.firstSizeKnownAt < 0 && src.pixelWidth() > 0) f.firstSizeKnownAt = static_cast<int>(n);
    auto img = src.createImage();
    int rows = img ? img->pixelHeight() : 0;
    // Row counts may only grow while data is still arriving.
    if (rows < lastRows && !done) f.rowsShrank = true;
    lastRows = rows;
    if (!done && img) {
      EXPECT_EQ(img->pixelWidth(), src.pixelWidth());
      // A full-height image does not count here, only heights short of the whole.
      f.partialRows = std::max(f.partialRows, rows < src.pixelHeight() ? rows : 0);
      if (rows == src.pixelHeight()) f.fullHeightEarly = true;
    }
    f.last = src.status();
    if (done) {
      f.finalImage = img;
      break;
    }
  }
  return f;
}

TEST(IncrementalImageSourceTest, BaselineJPEGGrowsRowByRow) {
  auto file = *encodeJPEG(*Image::withBitmap(testBitmap(64, 256)), 0.9, false);
  Feed f = feed(file, 512);
  EXPECT_GT(f.firstSizeKnownAt, 0);
  EXPECT_GT(f.partialRows, 0);
  EXPECT_FALSE(f.rowsShrank);
  EXPECT_EQ(f.last, IncrementalImageSource::Status::Complete);
  ASSERT_TRUE(f.finalImage);
  EXPECT_EQ(f.finalImage->pixelHeight(), 256);
}

TEST(IncrementalImageSourceTest, ProgressiveJPEGGivesWholeCoarseImageEarly) {
  auto file = *encodeJPEG(*Image::withBitmap(testBitmap(64, 256)), 0.9, true);
  Feed f = feed(file, 512);
  EXPECT_TRUE(f.fullHeightEarly);
  EXPECT_EQ(f.last, IncrementalImageSource::Status::Complete);
  ASSERT_TRUE(f.finalImage);
  // Pixel 3 is in the red half; 225 is 215 plus mean noise of about 20, and green and blue hold
  // that noise alone.
  expectNear(f.finalImage->bitmap()->pixel(3, 100), 225 / 255.0, 20 / 255.0, 20 / 255.0, 1, 0.15);
}

TEST(IncrementalImageSourceTest, PNGAndGIFPrefixes) {
  auto png = *encodePNG(*Image::withBitmap(testBitmap(64, 128)));
  Feed p = feed(png, 1024);
  EXPECT_GT(p.partialRows, 0);
  EXPECT_FALSE(p.rowsShrank);
  EXPECT_EQ(p.last, IncrementalImageSource::Status::Complete);

  auto gif = makeGIF(false);
  // Four bytes at a time, so every header field arrives split.
  Feed g = feed(gif, 4);
  EXPECT_EQ(g.last, IncrementalImageSource::Status::Complete);
  ASSERT_TRUE(g.finalImage);
  EXPECT_EQ(g.finalImage->size(), (Size{4, 3}));
}

TEST(IncrementalImageSourceTest, ArithmeticCodedJPEGDecodesOnceWhole) {
  const base::Data file(std::begin(kArithmeticJPEG), std::end(kArithmeticJPEG));
  // Whole at once.
  auto whole = Image::withData(file, 1.0);
  ASSERT_TRUE(whole);
  EXPECT_EQ(whole->size(), (Size{64, 48}));

  // In ten pieces: no rows and no error before the last one, then the image.
  IncrementalImageSource src;
  // Rounding up makes ten pieces cover the file; the loop stops before the whole file.
  const std::size_t piece = (file.size() + 9) / 10;
  for (std::size_t n = piece; n < file.size(); n += piece) {
    src.update(base::Data(file.begin(), file.begin() + static_cast<long>(n)), false);
    EXPECT_NE(src.status(), IncrementalImageSource::Status::Error) << n;
    EXPECT_EQ(src.createImage(), nullptr) << n;
  }
  // The header is read from prefixes even though no rows are given.
  EXPECT_EQ(src.pixelWidth(), 64);
  src.update(file, true);
  ASSERT_EQ(src.status(), IncrementalImageSource::Status::Complete);
  auto image = src.createImage();
  ASSERT_TRUE(image);
  EXPECT_EQ(image->pixelHeight(), 48);
  expectNear(image->bitmap()->pixel(4, 10), 220 / 255.0, 80 / 255.0, 20 / 255.0, 1, 0.12);
  expectNear(image->bitmap()->pixel(60, 10), 20 / 255.0, 80 / 255.0, 220 / 255.0, 1, 0.12);

  // Cut short and declared final, it is a broken file.
  IncrementalImageSource cut;
  // Dropping the last 40 bytes and declaring it final must be an error, not a partial image.
  cut.update(base::Data(file.begin(), file.end() - 40), true);
  EXPECT_EQ(cut.status(), IncrementalImageSource::Status::Error);
}

TEST(IncrementalImageSourceTest, StatusOfShortAndFinalData) {
  auto jpg = *encodeJPEG(*Image::withBitmap(testBitmap(64, 64)), 0.8);
  IncrementalImageSource src;
  // Two bytes are too few to tell the format.
  src.update(base::Data(jpg.begin(), jpg.begin() + 2), false);
  EXPECT_EQ(src.status(), IncrementalImageSource::Status::Unknown);
  EXPECT_EQ(src.createImage(), nullptr);
  base::Data half(jpg.begin(), jpg.begin() + static_cast<long>(jpg.size() / 2));
  src.update(half, false);
  EXPECT_EQ(src.status(), IncrementalImageSource::Status::Incomplete);
  EXPECT_EQ(src.pixelWidth(), 64);
  // The same bytes declared final are a broken file.
  src.update(half, true);
  EXPECT_EQ(src.status(), IncrementalImageSource::Status::Error);
  // Bytes of no known format keep the status at Error.
  src.update({'x', 'y', 'z', 'w', 'v', 'u', 't', 's', 'r'}, false);
  EXPECT_EQ(src.status(), IncrementalImageSource::Status::Error);
}

TEST(ImageTest, ScaleFromFileNameAndNamedLookup) {
  kit::TempDir dir;
  auto png = *encodePNG(*Image::withBitmap(testBitmap(20, 10, false)));
  auto write = [&](const std::string& name) {
    std::ofstream out(dir.path() / name, std::ios::binary);
    out.write(reinterpret_cast<const char*>(png.data()), static_cast<long>(png.size()));
  };
  // The @2x suffix gives scale 2, so the 20x10 pixels become 10x5 points.
  write("btn@2x.png");
  write("btn.png");
  write("only.png");
  auto twice = Image::withContentsOfFile((dir.path() / "btn@2x.png").string());
  ASSERT_TRUE(twice);
  EXPECT_EQ(twice->scale(), 2);
  EXPECT_EQ(twice->size(), (Size{10, 5}));
  EXPECT_EQ(Image::withContentsOfFile((dir.path() / "btn.png").string())->scale(), 1);
  EXPECT_EQ(Image::named((dir.path() / "btn").string(), 2)->scale(), 2);
  EXPECT_EQ(Image::named((dir.path() / "btn.png").string(), 1)->scale(), 1);
  EXPECT_EQ(Image::named((dir.path() / "only.png").string(), 2)->scale(), 1);
  EXPECT_EQ(Image::named((dir.path() / "missing").string(), 2), nullptr);
}

TEST(ImageTest, NamedImagesAreSharedUntilTheFileIsReplaced) {
  kit::TempDir dir;
  const auto path = dir.path() / "pic.png";
  // Writes beside the target and renames it, so the named file is replaced whole.
  auto write = [&](int side) {
    auto png = *encodePNG(*Image::withBitmap(testBitmap(side, side, false)));
    const auto written = dir.path() / "new.png";
    std::ofstream(written, std::ios::binary)
        .write(reinterpret_cast<const char*>(png.data()), static_cast<long>(png.size()));
    std::filesystem::rename(written, path);
  };
  write(4);
  auto first = Image::named(path.string(), 1);
  ASSERT_TRUE(first);
  // While an image is held, the same name returns the same object.
  EXPECT_EQ(Image::named(path.string(), 1), first);
  const Bitmap* pixels = first->bitmap().get();
  first.reset();
  // Small pictures stay a while after their last user lets go.
  EXPECT_EQ(Image::named(path.string(), 1)->bitmap().get(), pixels);
  write(6);
  // After the file changes, lookup returns the new 6-pixel image, not the cached one.
  auto replaced = Image::named(path.string(), 1);
  ASSERT_TRUE(replaced);
  EXPECT_EQ(replaced->pixelWidth(), 6);
  std::filesystem::remove(path);
  // Once the file is gone, nothing is returned even though an image was cached.
  EXPECT_EQ(Image::named(path.string(), 1), nullptr);
}

TEST(ImageTest, OpacityIsKnownFromTheFileAndKeptWithTheBitmap) {
  auto translucent = testBitmap(8, 8, false);
  translucent->row(7)[7] = 0x80000080u;
  struct Case {
    const char* what;
    std::shared_ptr<Image> image;
    bool opaque;
  } cases[] = {
      {"JPEG", Image::withData(*encodeJPEG(*Image::withBitmap(testBitmap(8, 8)), 0.8)), true},
      {"opaque PNG", Image::withData(*encodePNG(*Image::withBitmap(testBitmap(8, 8)))), true},
      {"PNG with a translucent pixel", Image::withData(*encodePNG(*Image::withBitmap(translucent))),
       false},
      {"GIF with a transparent colour", Image::withData(makeGIF(false)), false},
      {"opaque pixels", Image::withBitmap(testBitmap(8, 8)), true},
      {"translucent pixels", Image::withBitmap(translucent), false},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(c.image) << c.what;
    EXPECT_EQ(c.image->isOpaque(), c.opaque) << c.what;
    // Changing scale or orientation, or adding caps, keeps the opacity of the source.
    EXPECT_EQ(Image::withImage(*c.image, 2, ImageOrientation::Left)->isOpaque(), c.opaque)
        << c.what;
    EXPECT_EQ(c.image->resizableImage({1, 1, 1, 1})->isOpaque(), c.opaque) << c.what;
  }
}

TEST(ImageTest, OrientationSwapsSizeAndIsAppliedOnEncode) {
  auto b = Bitmap::create(2, 1);
  b->row(0)[0] = 0xffff0000u;  // red, then blue
  b->row(0)[1] = 0xff0000ffu;
  auto right = Image::withBitmap(b, 1.0, ImageOrientation::Right);
  // Right orientation turns the 2x1 bitmap into a 1x2 size.
  EXPECT_EQ(right->size(), (Size{1, 2}));
  // Encoding writes the pixels turned upright, so the decoded file is one pixel wide.
  auto upright = Image::withData(*encodePNG(*right));
  ASSERT_TRUE(upright);
  EXPECT_EQ(upright->pixelWidth(), 1);
  // Turned a quarter clockwise: the first pixel ends on top.
  expectNear(upright->bitmap()->pixel(0, 0), 1, 0, 0, 1, 0);
  expectNear(upright->bitmap()->pixel(0, 1), 0, 0, 1, 1, 0);
  // Same pixels with Left orientation: the blue pixel ends on top.
  auto left = Image::withImage(*right, 1.0, ImageOrientation::Left);
  auto l = Image::withData(*encodePNG(*left));
  expectNear(l->bitmap()->pixel(0, 0), 0, 0, 1, 1, 0);
}

TEST(ImageTest, ForceDecodeKeepsScaleOrientationAndPixels) {
  auto src = Image::withBitmap(testBitmap(4, 4), 2.0, ImageOrientation::Down);
  auto d = decodedImage(src);
  ASSERT_TRUE(d);
  // The decoded image gets its own bitmap with the same bytes.
  EXPECT_NE(d->bitmap(), src->bitmap());
  EXPECT_EQ(d->scale(), 2);
  EXPECT_EQ(d->orientation(), ImageOrientation::Down);
  EXPECT_EQ(std::memcmp(d->bitmap()->data(), src->bitmap()->data(),
                        static_cast<std::size_t>(src->bitmap()->stride()) * 4),
            0);
  // No image in gives no image out.
  EXPECT_EQ(decodedImage(nullptr), nullptr);
}

TEST(ImageTest, CapInsetsAreClampedAndStretchableCapsComputed) {
  auto img = Image::withBitmap(testBitmap(10, 6), 1.0);
  EXPECT_FALSE(img->isResizable());
  auto r = img->resizableImage({2, 3, 2, 3});
  EXPECT_TRUE(r->isResizable());
  EXPECT_EQ(r->capInsets(), (EdgeInsets{2, 3, 2, 3}));
  // Caps wider than the image shrink to meet in the middle.
  EXPECT_EQ(img->resizableImage({0, 8, 0, 8})->capInsets(), (EdgeInsets{0, 5, 0, 5}));
  // With left cap 4, the right cap is 10 - 4 - 1 = 5; a top cap of 0 leaves no vertical caps.
  auto s = img->stretchableImage(4, 0);
  EXPECT_EQ(s->leftCapWidth(), 4);
  EXPECT_EQ(s->capInsets(), (EdgeInsets{0, 4, 0, 5}));
}

}  // namespace
}  // namespace gfx

namespace gfx {
namespace {

// PNG files put together chunk by chunk, for headers no encoder would write.
void putU32(base::Data& d, std::uint32_t v) {
  // Most significant byte first, as PNG lengths and CRCs are stored.
  for (int s = 24; s >= 0; s -= 8) d.push_back(static_cast<std::uint8_t>(v >> s));
}
void putChunk(base::Data& png, const char* type, const base::Data& body) {
  // A chunk is its body length, the four-letter type, the body, then a CRC over type and body.
  putU32(png, static_cast<std::uint32_t>(body.size()));
  base::Data typed(type, type + 4);
  typed.insert(typed.end(), body.begin(), body.end());
  png.insert(png.end(), typed.begin(), typed.end());
  putU32(png, static_cast<std::uint32_t>(crc32(0, typed.data(), static_cast<uInt>(typed.size()))));
}
// An RGBA PNG of the given header whose image data inflates to `rawBytes` zeros.
base::Data craftPNG(std::uint32_t w, std::uint32_t h, bool interlaced, std::size_t rawBytes) {
  // The fixed PNG signature.
  base::Data png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  base::Data ihdr;
  putU32(ihdr, w);
  putU32(ihdr, h);
  // Bit depth 8, colour type 6 (RGBA), standard compression and filter, then the interlace flag.
  ihdr.insert(ihdr.end(), {8, 6, 0, 0, static_cast<std::uint8_t>(interlaced ? 1 : 0)});
  putChunk(png, "IHDR", ihdr);
  // Zero bytes decode as filter 0 rows of transparent black, so only the amount of data matters.
  base::Data raw(rawBytes, 0);
  uLongf n = compressBound(static_cast<uLong>(raw.size()));
  base::Data z(n);
  compress(z.data(), &n, raw.data(), static_cast<uLong>(raw.size()));
  z.resize(n);
  putChunk(png, "IDAT", z);
  putChunk(png, "IEND", {});
  return png;
}

// The JPEG with its frame header's sides replaced.
base::Data withJPEGSides(base::Data jpg, int w, int h) {
  for (std::size_t i = 2; i + 9 < jpg.size(); ++i) {
    // The first baseline or progressive frame header; height and width follow the two-byte length
    // and one-byte precision, big-endian.
    if (jpg[i] == 0xFF && (jpg[i + 1] == 0xC0 || jpg[i + 1] == 0xC2)) {
      jpg[i + 5] = static_cast<std::uint8_t>(h >> 8);
      jpg[i + 6] = static_cast<std::uint8_t>(h);
      jpg[i + 7] = static_cast<std::uint8_t>(w >> 8);
      jpg[i + 8] = static_cast<std::uint8_t>(w);
      break;
    }
  }
  return jpg;
}

TEST(ImageLimitsTest, HostileHeadersAreRefusedBeforeAllocating) {
  auto small = Image::withBitmap(testBitmap(16, 16));
  base::Data gif = makeGIF(false);
  // The logical screen width and height sit at bytes 6..9, low byte first.
  gif[6] = gif[8] = 0x40;  // 8000 x 8000
  gif[7] = gif[9] = 0x1f;
  struct Case {
    const char* name;
    base::Data data;
  } cases[] = {
      {"png", craftPNG(8000, 8000, false, 64)},
      {"interlaced png", craftPNG(8000, 8000, true, 64)},
      {"jpeg", withJPEGSides(*encodeJPEG(*small, 0.8, false), 8000, 8000)},
      {"progressive jpeg", withJPEGSides(*encodeJPEG(*small, 0.8, true), 8000, 8000)},
      {"gif", gif},
  };
  for (const Case& c : cases) {
    std::string error;
    EXPECT_EQ(Image::withData(c.data, 1.0, &error), nullptr) << c.name;
    // Each format must give this exact reason, and before any pixel buffer is made.
    EXPECT_EQ(error, "image too large") << c.name;
    IncrementalImageSource src;
    src.update(c.data, false);
    // The incremental source must refuse these headers even before the data is final.
    EXPECT_EQ(src.status(), IncrementalImageSource::Status::Error) << c.name;
  }
}

TEST(ImageLimitsTest, BudgetComesFromTheDeviceSettings) {
  auto png = *encodePNG(*Image::withBitmap(testBitmap(64, 64)));
  auto jpg = *encodeJPEG(*Image::withBitmap(testBitmap(64, 64)), 0.8, true);
  base::DeviceSettings tight;
  // One byte less than 64 x 64 pixels of 4 bytes.
  tight.imageDecodeBudget = 64 * 64 * 4 - 1;
  base::setDevice(tight);
  EXPECT_EQ(Image::withData(png), nullptr);
  EXPECT_EQ(Image::withData(jpg), nullptr);
  // Pixels fit, the multi-scan decoder's coefficients do not.
  tight.imageDecodeBudget = 64 * 64 * 4;
  base::setDevice(tight);
  EXPECT_NE(Image::withData(png), nullptr);
  EXPECT_EQ(Image::withData(jpg), nullptr);
  // Back to the default settings, so later tests decode with the usual budget.
  base::setDevice(base::DeviceSettings{});
  EXPECT_NE(Image::withData(jpg), nullptr);
}

TEST(ImageLimitsTest, PNGWithShortImageDataIsRefused) {
  for (bool interlaced : {false, true}) {
    // 16 rows of 1 + 16 * 4 bytes are needed; 10 rows' worth is given.
    base::Data png = craftPNG(16, 16, interlaced, 10 * 65);
    std::string error;
    EXPECT_EQ(Image::withData(png, 1.0, &error), nullptr) << interlaced;
    EXPECT_FALSE(error.empty());
    IncrementalImageSource src;
    src.update(png, false);
    // Short data must not be reported Complete.
    EXPECT_NE(src.status(), IncrementalImageSource::Status::Complete) << interlaced;
  }
  // Exactly enough data is a whole (transparent) image.
  EXPECT_TRUE(Image::withData(craftPNG(16, 16, false, 16 * 65)));
  // Prefixes of a good file stay incomplete until its end.
  auto png = *encodePNG(*Image::withBitmap(testBitmap(40, 30)));
  IncrementalImageSource src;
  // Every seventh prefix length checks each cut point within the file for a false Complete or
  // Error.
  for (std::size_t n = 1; n < png.size(); n += 7) {
    src.update(base::Data(png.begin(), png.begin() + static_cast<long>(n)), false);
    EXPECT_NE(src.status(), IncrementalImageSource::Status::Complete) << n;
    EXPECT_NE(src.status(), IncrementalImageSource::Status::Error) << n;
  }
  src.update(png, true);
  EXPECT_EQ(src.status(), IncrementalImageSource::Status::Complete);
}

TEST(ImageLimitsTest, InterlacedPNGsOfEverySmallSizeDecodeWhole) {
  // libpng writes Adam7 when asked; the end check must accept every shape.
  for (int w : {1, 2, 3, 5, 8, 9}) {
    for (int h : {1, 2, 3, 5, 8, 9}) {
      std::size_t raw = 0;
      // Each Adam7 pass has its starting column and row and its step across and down.
      const int xs[7] = {0, 4, 0, 2, 0, 1, 0}, ys[7] = {0, 0, 4, 0, 2, 0, 1};
      const int dx[7] = {8, 8, 4, 4, 2, 2, 1}, dy[7] = {8, 8, 8, 4, 4, 2, 2};
      for (int p = 0; p < 7; ++p) {
        // For example, w = h = 1 leaves only pass 0 with one column and one row, 1 + 4 = 5 bytes.
        int cols = w > xs[p] ? (w - xs[p] + dx[p] - 1) / dx[p] : 0;
        int rows = h > ys[p] ? (h - ys[p] + dy[p] - 1) / dy[p] : 0;
        // A pass with no columns writes no rows, not even filter bytes.
        if (cols > 0) raw += std::size_t(rows) * (1 + std::size_t(cols) * 4);
      }
      EXPECT_TRUE(Image::withData(craftPNG(w, h, true, raw))) << w << "x" << h;
      // One byte short must be refused, so the end check is exact for every shape.
      EXPECT_FALSE(Image::withData(craftPNG(w, h, true, raw - 1))) << w << "x" << h;
    }
  }
}

TEST(ImageLimitsTest, GIFPrefixesAreNeverErrors) {
  for (const base::Data& gif : {makeGIF(false), makeGIF(true, true)}) {
    // Every cut, including zero bytes, must stay non-error while data is not final.
    for (std::size_t n = 0; n < gif.size(); ++n) {
      IncrementalImageSource src;
      src.update(base::Data(gif.begin(), gif.begin() + static_cast<long>(n)), false);
      EXPECT_NE(src.status(), IncrementalImageSource::Status::Error) << "cut at " << n;
    }
  }
}

TEST(ImageLimitsTest, LargeBitmapPixelsAreAddressedPastTwoGigabytes) {
  // 32767 * 4 bytes a row: row 16400 starts beyond what an int can hold.
  auto b = Bitmap::create(32767, 16401);
  if (!b) GTEST_SKIP() << "no address space for a 2 GB bitmap";
  b->row(16400)[32766] = 0xff00ff00u;
  // Reads one byte of that pixel through the raw data with size_t arithmetic, showing that row()
  // reached the same place.
  EXPECT_EQ(b->data()[std::size_t(16400) * b->stride() + 32766 * 4 + 1], 0xff);
  expectNear(b->pixel(32766, 16400), 0, 1, 0, 1, 0);
  // The row above stays untouched and reads as zero.
  EXPECT_EQ(b->pixel(32766, 16399).alpha(), 0);
}

}  // namespace
}  // namespace gfx
