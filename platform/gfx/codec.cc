// clang-format off
#include <cstdio>  // jpeglib.h needs FILE declared first
#include <jpeglib.h>
// clang-format on
#include <gif_lib.h>
#include <png.h>

#include <algorithm>
#include <bit>
#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/gfx/codec_internal.h"

namespace gfx::codec {

namespace {

// Larger images are refused rather than allocated.
constexpr int kMaxSide = 16384;
constexpr long long kMaxPixels = 64LL * 1024 * 1024;

bool sizeOK(long long w, long long h) {
  return w > 0 && h > 0 && w <= kMaxSide && h <= kMaxSide && w * h <= kMaxPixels;
}

std::uint32_t premultiply(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a) {
  auto mul = [a](std::uint8_t c) -> std::uint32_t { return (c * a + 127) / 255; };
  return (std::uint32_t(a) << 24) | (mul(r) << 16) | (mul(g) << 8) | mul(b);
}

void unpremultiply(std::uint32_t px, std::uint8_t out[4]) {
  std::uint8_t a = px >> 24;
  auto un = [a](std::uint32_t c) -> std::uint8_t {
    if (a == 0) return 0;
    return static_cast<std::uint8_t>(std::min<std::uint32_t>(255, (c * 255 + a / 2) / a));
  };
  out[0] = un((px >> 16) & 0xff);
  out[1] = un((px >> 8) & 0xff);
  out[2] = un(px & 0xff);
  out[3] = a;
}

// ---- PNG ----

struct PngState {
  Decoded* out = nullptr;
  std::vector<std::uint8_t> rgba;  // width * height * 4, combined passes
  bool ended = false;
};

void pngInfo(png_structp png, png_infop info) {
  auto* st = static_cast<PngState*>(png_get_progressive_ptr(png));
  png_uint_32 w = 0, h = 0;
  int depth = 0, colorType = 0, interlace = 0;
  png_get_IHDR(png, info, &w, &h, &depth, &colorType, &interlace, nullptr, nullptr);
  if (!sizeOK(w, h)) png_error(png, "image too large");
  png_set_expand(png);
  png_set_strip_16(png);
  png_set_gray_to_rgb(png);
  if (!(colorType & PNG_COLOR_MASK_ALPHA) && !png_get_valid(png, info, PNG_INFO_tRNS)) {
    png_set_filler(png, 0xff, PNG_FILLER_AFTER);
  }
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  st->out->width = static_cast<int>(w);
  st->out->height = static_cast<int>(h);
  st->out->status = Decoded::Status::Incomplete;
  st->rgba.assign(std::size_t(w) * h * 4, 0);
}

void pngRow(png_structp png, png_bytep row, png_uint_32 rowNum, int) {
  auto* st = static_cast<PngState*>(png_get_progressive_ptr(png));
  if (!row || rowNum >= static_cast<png_uint_32>(st->out->height)) return;
  png_progressive_combine_row(png, st->rgba.data() + std::size_t(rowNum) * st->out->width * 4, row);
  st->out->rows = std::max(st->out->rows, static_cast<int>(rowNum) + 1);
}

void pngEnd(png_structp png, png_infop) {
  auto* st = static_cast<PngState*>(png_get_progressive_ptr(png));
  st->ended = true;
}

void pngWarning(png_structp, png_const_charp) {}
[[noreturn]] void pngError(png_structp png, png_const_charp) { png_longjmp(png, 1); }

void decodePNG(const std::uint8_t* data, std::size_t size, Decoded& out) {
  PngState st;
  st.out = &out;
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, pngError, pngWarning);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!info) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    out.status = Decoded::Status::Error;
    out.error = "out of memory";
    return;
  }
  png_set_user_limits(png, kMaxSide, kMaxSide);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    if (!st.ended) {
      out.status = Decoded::Status::Error;
      out.error = "corrupt PNG data";
      out.rows = 0;
      return;
    }
  } else {
    png_set_progressive_read_fn(png, &st, pngInfo, pngRow, pngEnd);
    png_process_data(png, info, const_cast<png_bytep>(data), size);
    png_destroy_read_struct(&png, &info, nullptr);
  }
  if (st.ended) {
    out.status = Decoded::Status::Complete;
    out.rows = out.height;
  }
  if (out.rows <= 0) return;
  out.bitmap = Bitmap::create(out.width, out.height);
  if (!out.bitmap) return;
  for (int y = 0; y < out.rows; ++y) {
    const std::uint8_t* src = st.rgba.data() + std::size_t(y) * out.width * 4;
    std::uint32_t* dst = out.bitmap->row(y);
    for (int x = 0; x < out.width; ++x, src += 4)
      dst[x] = premultiply(src[0], src[1], src[2], src[3]);
  }
}

// ---- JPEG ----

struct JpegError {
  jpeg_error_mgr pub;
  std::jmp_buf jump;
};

void jpegErrorExit(j_common_ptr cinfo) {
  auto* err = reinterpret_cast<JpegError*>(cinfo->err);
  std::longjmp(err->jump, 1);
}
void jpegQuiet(j_common_ptr, int) {}
void jpegNoOutput(j_common_ptr) {}

// A memory source that ends a short stream with an end-of-image marker and
// remembers how far decoding had come when the bytes ran out.
struct JpegSource {
  jpeg_source_mgr pub;
  bool eof = false;
  int eofScanline = 0;
  int eofScan = 0;
};

const JOCTET kFakeEOI[2] = {0xFF, JPEG_EOI};

void jpegInitSource(j_decompress_ptr) {}
void jpegTermSource(j_decompress_ptr) {}

boolean jpegFill(j_decompress_ptr cinfo) {
  auto* src = reinterpret_cast<JpegSource*>(cinfo->src);
  if (!src->eof) {
    src->eof = true;
    src->eofScanline = static_cast<int>(cinfo->output_scanline);
    src->eofScan = cinfo->input_scan_number;
  }
  src->pub.next_input_byte = kFakeEOI;
  src->pub.bytes_in_buffer = 2;
  return TRUE;
}

void jpegSkip(j_decompress_ptr cinfo, long count) {
  auto* src = reinterpret_cast<JpegSource*>(cinfo->src);
  if (count <= 0) return;
  while (count > static_cast<long>(src->pub.bytes_in_buffer)) {
    count -= static_cast<long>(src->pub.bytes_in_buffer);
    jpegFill(cinfo);
    if (src->eof) return;
  }
  src->pub.next_input_byte += count;
  src->pub.bytes_in_buffer -= count;
}

ImageOrientation exifOrientation(j_decompress_ptr cinfo) {
  for (jpeg_saved_marker_ptr m = cinfo->marker_list; m; m = m->next) {
    if (m->marker != JPEG_APP0 + 1 || m->data_length < 14) continue;
    const std::uint8_t* d = m->data;
    if (std::memcmp(d, "Exif\0\0", 6) != 0) continue;
    const std::uint8_t* t = d + 6;
    std::size_t n = m->data_length - 6;
    bool le = t[0] == 'I';
    auto u16 = [&](std::size_t o) -> unsigned {
      if (o + 2 > n) return 0;
      return le ? t[o] | (t[o + 1] << 8) : (t[o] << 8) | t[o + 1];
    };
    auto u32 = [&](std::size_t o) -> std::size_t {
      if (o + 4 > n) return n;
      return le ? t[o] | (t[o + 1] << 8) | (t[o + 2] << 16) | (std::size_t(t[o + 3]) << 24)
                : (std::size_t(t[o]) << 24) | (t[o + 1] << 16) | (t[o + 2] << 8) | t[o + 3];
    };
    std::size_t ifd = u32(4);
    unsigned count = u16(ifd);
    for (unsigned i = 0; i < count; ++i) {
      std::size_t e = ifd + 2 + 12 * i;
      if (e + 12 > n) break;
      if (u16(e) != 0x112) continue;
      static const ImageOrientation kMap[9] = {
          ImageOrientation::Up,           ImageOrientation::Up,
          ImageOrientation::UpMirrored,   ImageOrientation::Down,
          ImageOrientation::DownMirrored, ImageOrientation::LeftMirrored,
          ImageOrientation::Right,        ImageOrientation::RightMirrored,
          ImageOrientation::Left};
      unsigned v = u16(e + 8);
      return v <= 8 ? kMap[v] : ImageOrientation::Up;
    }
  }
  return ImageOrientation::Up;
}

void decodeJPEG(const std::uint8_t* data, std::size_t size, Decoded& out) {
  jpeg_decompress_struct cinfo;
  JpegError err;
  JpegSource src;
  // Reached through a pointer so that longjmp leaves them well defined.
  struct Locals {
    std::shared_ptr<Bitmap> bitmap;
    std::vector<std::uint8_t> cmyk;
  };
  const auto locals = std::make_unique<Locals>();
  std::shared_ptr<Bitmap>& bitmap = locals->bitmap;
  std::vector<std::uint8_t>& cmyk = locals->cmyk;
  cinfo.err = jpeg_std_error(&err.pub);
  err.pub.error_exit = jpegErrorExit;
  err.pub.emit_message = jpegQuiet;
  err.pub.output_message = jpegNoOutput;
  if (setjmp(err.jump)) {
    jpeg_destroy_decompress(&cinfo);
    if (!src.eof) {
      out.status = Decoded::Status::Error;
      out.error = "corrupt JPEG data";
      return;
    }
    // The bytes ran out: keep what was decoded.
    if (out.width == 0) return;
    out.status = Decoded::Status::Incomplete;
    out.rows = src.eofScan == 0 ? 0 : std::min(out.rows, src.eofScanline);
    if (out.rows > 0) out.bitmap = locals->bitmap;
    return;
  }
  jpeg_create_decompress(&cinfo);
  src.pub.init_source = jpegInitSource;
  src.pub.fill_input_buffer = jpegFill;
  src.pub.skip_input_data = jpegSkip;
  src.pub.resync_to_restart = jpeg_resync_to_restart;
  src.pub.term_source = jpegTermSource;
  src.pub.next_input_byte = data;
  src.pub.bytes_in_buffer = size;
  cinfo.src = &src.pub;
  jpeg_save_markers(&cinfo, JPEG_APP0 + 1, 0xffff);
  jpeg_read_header(&cinfo, TRUE);
  if (!sizeOK(cinfo.image_width, cinfo.image_height)) {
    jpeg_destroy_decompress(&cinfo);
    out.status = Decoded::Status::Error;
    out.error = "image too large";
    return;
  }
  out.width = static_cast<int>(cinfo.image_width);
  out.height = static_cast<int>(cinfo.image_height);
  out.orientation = exifOrientation(&cinfo);
  out.status = Decoded::Status::Incomplete;
  bool isCMYK = cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK;
  if (isCMYK) {
    cinfo.out_color_space = JCS_CMYK;
  } else {
    cinfo.out_color_space =
        std::endian::native == std::endian::little ? JCS_EXT_BGRA : JCS_EXT_ARGB;
  }
  jpeg_start_decompress(&cinfo);
  bitmap = Bitmap::create(out.width, out.height);
  if (!bitmap) longjmp(err.jump, 1);
  if (isCMYK) cmyk.resize(std::size_t(out.width) * 4);
  while (cinfo.output_scanline < cinfo.output_height) {
    int y = static_cast<int>(cinfo.output_scanline);
    JSAMPROW row = isCMYK ? cmyk.data() : reinterpret_cast<JSAMPROW>(bitmap->row(y));
    if (jpeg_read_scanlines(&cinfo, &row, 1) != 1) break;
    if (isCMYK) {
      // Files with these components store them inverted.
      std::uint32_t* dst = bitmap->row(y);
      for (int x = 0; x < out.width; ++x) {
        const std::uint8_t* p = &cmyk[std::size_t(x) * 4];
        dst[x] = premultiply(p[0] * p[3] / 255, p[1] * p[3] / 255, p[2] * p[3] / 255, 255);
      }
    }
    out.rows = y + 1;
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  if (src.eof) {
    out.status = Decoded::Status::Incomplete;
    if (src.eofScan == 0) {
      out.rows = 0;
    } else if (!cinfo.progressive_mode) {
      out.rows = std::min(out.rows, src.eofScanline);
    }
  } else {
    out.status = Decoded::Status::Complete;
  }
  if (out.rows > 0) out.bitmap = bitmap;
}

// ---- GIF ----

struct GifReader {
  const std::uint8_t* data;
  std::size_t size;
  std::size_t pos;
};

int gifRead(GifFileType* gif, GifByteType* buf, int len) {
  auto* r = static_cast<GifReader*>(gif->UserData);
  std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(len), r->size - r->pos);
  std::memcpy(buf, r->data + r->pos, n);
  r->pos += n;
  return static_cast<int>(n);
}

void decodeGIF(const std::uint8_t* data, std::size_t size, Decoded& out) {
  GifReader reader{data, size, 0};
  int error = 0;
  GifFileType* gif = DGifOpen(&reader, gifRead, &error);
  if (!gif) {
    if (error != D_GIF_ERR_READ_FAILED) {
      out.status = Decoded::Status::Error;
      out.error = "corrupt GIF data";
    }
    return;
  }
  auto fail = [&](Decoded::Status s, const char* why) {
    out.status = s;
    if (s == Decoded::Status::Error) out.error = why;
    DGifCloseFile(gif, &error);
  };
  if (!sizeOK(gif->SWidth, gif->SHeight)) return fail(Decoded::Status::Error, "bad GIF size");
  out.width = gif->SWidth;
  out.height = gif->SHeight;
  out.status = Decoded::Status::Incomplete;
  int transparent = NO_TRANSPARENT_COLOR;
  for (;;) {
    GifRecordType type;
    if (DGifGetRecordType(gif, &type) == GIF_ERROR) return fail(Decoded::Status::Incomplete, "");
    if (type == TERMINATE_RECORD_TYPE) return fail(Decoded::Status::Error, "GIF without image");
    if (type == EXTENSION_RECORD_TYPE) {
      int code = 0;
      GifByteType* ext = nullptr;
      if (DGifGetExtension(gif, &code, &ext) == GIF_ERROR) {
        return fail(Decoded::Status::Incomplete, "");
      }
      if (code == GRAPHICS_EXT_FUNC_CODE && ext && ext[0] >= 4) {
        GraphicsControlBlock gcb;
        if (DGifExtensionToGCB(ext[0], ext + 1, &gcb) == GIF_OK) transparent = gcb.TransparentColor;
      }
      while (ext) {
        if (DGifGetExtensionNext(gif, &ext) == GIF_ERROR) {
          return fail(Decoded::Status::Incomplete, "");
        }
      }
      continue;
    }
    if (type != IMAGE_DESC_RECORD_TYPE) continue;
    if (DGifGetImageDesc(gif) == GIF_ERROR) return fail(Decoded::Status::Incomplete, "");
    const GifImageDesc& d = gif->Image;
    const ColorMapObject* cmap = d.ColorMap ? d.ColorMap : gif->SColorMap;
    if (!cmap || d.Width <= 0 || d.Height <= 0 || d.Width > kMaxSide || d.Height > kMaxSide) {
      return fail(Decoded::Status::Error, "GIF without colours");
    }
    out.bitmap = Bitmap::create(out.width, out.height);
    if (!out.bitmap) return fail(Decoded::Status::Error, "out of memory");
    std::vector<GifPixelType> line(d.Width);
    std::vector<int> order;
    if (d.Interlace) {
      const int start[4] = {0, 4, 2, 1}, step[4] = {8, 8, 4, 2};
      for (int p = 0; p < 4; ++p) {
        for (int y = start[p]; y < d.Height; y += step[p]) order.push_back(y);
      }
    } else {
      for (int y = 0; y < d.Height; ++y) order.push_back(y);
    }
    int firstPassRows = d.Interlace ? (d.Height + 7) / 8 : 0;
    for (std::size_t i = 0; i < order.size(); ++i) {
      if (DGifGetLine(gif, line.data(), d.Width) == GIF_ERROR) {
        if (out.rows == 0) out.bitmap.reset();
        return fail(Decoded::Status::Incomplete, "");
      }
      int cy = d.Top + order[i];
      if (cy >= 0 && cy < out.height) {
        std::uint32_t* dst = out.bitmap->row(cy);
        for (int x = 0; x < d.Width; ++x) {
          int cx = d.Left + x;
          if (cx < 0 || cx >= out.width) continue;
          int idx = line[x];
          if (idx == transparent || idx >= cmap->ColorCount) continue;
          const GifColorType& c = cmap->Colors[idx];
          dst[cx] = premultiply(c.Red, c.Green, c.Blue, 255);
        }
      }
      if (d.Interlace) {
        if (static_cast<int>(i) + 1 >= firstPassRows) out.rows = out.height;
      } else {
        out.rows = std::min(out.height, std::max(out.rows, cy + 1));
      }
    }
    out.rows = out.height;
    return fail(Decoded::Status::Complete, "");
  }
}

// ---- encoders ----

void pngWrite(png_structp png, png_bytep bytes, png_size_t n) {
  auto* out = static_cast<base::Data*>(png_get_io_ptr(png));
  out->insert(out->end(), bytes, bytes + n);
}
void pngFlush(png_structp) {}

}  // namespace

ImageFormat sniff(const std::uint8_t* d, std::size_t n) {
  static const std::uint8_t kPNG[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  if (n >= 1 && std::memcmp(d, kPNG, std::min<std::size_t>(n, 8)) == 0) {
    return n >= 8 ? ImageFormat::PNG : ImageFormat::Unknown;
  }
  if (n >= 3 && d[0] == 0xFF && d[1] == 0xD8 && d[2] == 0xFF) return ImageFormat::JPEG;
  if (n >= 6 && (std::memcmp(d, "GIF87a", 6) == 0 || std::memcmp(d, "GIF89a", 6) == 0)) {
    return ImageFormat::GIF;
  }
  return ImageFormat::Unknown;
}

Decoded decode(const std::uint8_t* data, std::size_t size) {
  Decoded out;
  out.format = sniff(data, size);
  switch (out.format) {
    case ImageFormat::PNG:
      decodePNG(data, size, out);
      break;
    case ImageFormat::JPEG:
      decodeJPEG(data, size, out);
      break;
    case ImageFormat::GIF:
      decodeGIF(data, size, out);
      break;
    case ImageFormat::Unknown: {
      // A prefix of a known signature may still become an image.
      bool maybe = size < 8 && size > 0 && (data[0] == 0x89 || data[0] == 0xFF || data[0] == 'G');
      if (!maybe) {
        out.status = Decoded::Status::Error;
        out.error = "not a PNG, JPEG or GIF image";
      }
      break;
    }
  }
  if (out.rows <= 0) out.bitmap.reset();
  return out;
}

std::optional<base::Data> encodePNG(const Bitmap& bitmap) {
  base::Data out;
  std::vector<std::uint8_t> row(std::size_t(bitmap.width()) * 4);
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, pngError, pngWarning);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!info) {
    png_destroy_write_struct(&png, nullptr);
    return std::nullopt;
  }
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return std::nullopt;
  }
  png_set_write_fn(png, &out, pngWrite, pngFlush);
  png_set_IHDR(png, info, bitmap.width(), bitmap.height(), 8, PNG_COLOR_TYPE_RGB_ALPHA,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (int y = 0; y < bitmap.height(); ++y) {
    const std::uint32_t* src = bitmap.row(y);
    for (int x = 0; x < bitmap.width(); ++x) unpremultiply(src[x], &row[std::size_t(x) * 4]);
    png_write_row(png, row.data());
  }
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return out;
}

std::optional<base::Data> encodeJPEG(const Bitmap& bitmap, int quality, bool progressive) {
  jpeg_compress_struct cinfo;
  JpegError err;
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  cinfo.err = jpeg_std_error(&err.pub);
  err.pub.error_exit = jpegErrorExit;
  err.pub.emit_message = jpegQuiet;
  err.pub.output_message = jpegNoOutput;
  if (setjmp(err.jump)) {
    jpeg_destroy_compress(&cinfo);
    std::free(buffer);
    return std::nullopt;
  }
  jpeg_create_compress(&cinfo);
  jpeg_mem_dest(&cinfo, &buffer, &size);
  cinfo.image_width = static_cast<JDIMENSION>(bitmap.width());
  cinfo.image_height = static_cast<JDIMENSION>(bitmap.height());
  cinfo.input_components = 4;
  // Premultiplied pixels read as opaque are the image composed over black.
  cinfo.in_color_space = std::endian::native == std::endian::little ? JCS_EXT_BGRX : JCS_EXT_XRGB;
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, std::clamp(quality, 0, 100), TRUE);
  if (progressive) jpeg_simple_progression(&cinfo);
  jpeg_start_compress(&cinfo, TRUE);
  while (cinfo.next_scanline < cinfo.image_height) {
    JSAMPROW row = const_cast<JSAMPROW>(
        reinterpret_cast<const JSAMPLE*>(bitmap.row(static_cast<int>(cinfo.next_scanline))));
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  base::Data out(buffer, buffer + size);
  std::free(buffer);
  return out;
}

}  // namespace gfx::codec
