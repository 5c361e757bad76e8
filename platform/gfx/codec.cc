// clang-format off
#include <cstdio>  // jpeglib.h needs FILE declared first
#include <jpeglib.h>
#include <jerror.h>
// clang-format on
#include <gif_lib.h>
#include <png.h>

#include <algorithm>
#include <bit>
#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/base/device_settings.h"
#include "platform/gfx/codec_internal.h"

namespace gfx::codec {

namespace {

// Larger images are refused rather than allocated.
constexpr int kMaxSide = 16384;

// Besides being the message, this text is what pngError compares against to set tooLarge_, so a
// PNG refused in onInfo reports it instead of "corrupt PNG data".
constexpr const char* kTooLarge = "image too large";

// The budget is read from the device settings on every call, so a changed setting applies to the
// next header checked.
std::size_t budget() { return base::device()->imageDecodeBudget; }

// Whether `bytes` of decoder memory for a w x h image stay within the budget.
bool sizeOK(long long w, long long h, std::size_t extra = 0) {
  // Zero, negative or over-kMaxSide sides are refused before any multiplication, so the product
  // below stays at most 16384 * 16384 * 4 bytes.
  if (w <= 0 || h <= 0 || w > kMaxSide || h > kMaxSide) return false;
  // Four bytes per pixel plus the decoder's extra memory: a 1000 x 1000 image needs 4,000,000
  // bytes plus `extra`, which must not exceed the budget.
  return std::size_t(w) * std::size_t(h) * 4 + extra <= budget();
}

std::uint32_t premultiply(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a) {
  // Rounds c * a / 255 to nearest: c = 200, a = 128 gives (25600 + 127) / 255 = 100. The packed
  // pixel keeps alpha in the top byte, then red, green and blue.
  auto mul = [a](std::uint8_t c) -> std::uint32_t { return (c * a + 127) / 255; };
  return (std::uint32_t(a) << 24) | (mul(r) << 16) | (mul(g) << 8) | mul(b);
}

// Writes R, G, B, A bytes, the order encodePNG hands to libpng.
void unpremultiply(std::uint32_t px, std::uint8_t out[4]) {
  std::uint8_t a = px >> 24;
  auto un = [a](std::uint32_t c) -> std::uint8_t {
    // Fully transparent pixels have no recoverable colour and come back as black.
    if (a == 0) return 0;
    // Rounds c * 255 / a to nearest and clamps to 255: c = 100, a = 128 gives (25500 + 64) / 128 =
    // 199, so premultiplying 200 and undoing it yields 199.
    return static_cast<std::uint8_t>(std::min<std::uint32_t>(255, (c * 255 + a / 2) / a));
  };
  out[0] = un((px >> 16) & 0xff);
  out[1] = un((px >> 8) & 0xff);
  out[2] = un(px & 0xff);
  out[3] = a;
}

// Rows [0, rows) of `src`, in RGBA byte order, as premultiplied pixels of
// `dst` (which may be `src` itself: each pixel is read before it is written).
void rgbaToPixels(const Bitmap& src, Bitmap& dst, int rows) {
  // In place works because input and output pixels are both four bytes at the same offset.
  for (int y = 0; y < rows; ++y) {
    const auto* in = reinterpret_cast<const std::uint8_t*>(src.row(y));
    std::uint32_t* out = dst.row(y);
    for (int x = 0; x < src.width(); ++x, in += 4) out[x] = premultiply(in[0], in[1], in[2], in[3]);
  }
}

// The first `rows` rows of `b` as a bitmap of their own.
std::shared_ptr<Bitmap> copyRows(const Bitmap& b, int rows) {
  // Yields nullptr when the allocation fails; only the first `rows` rows are copied.
  auto part = Bitmap::create(b.width(), rows);
  if (part) std::memcpy(part->data(), b.data(), std::size_t(b.stride()) * std::size_t(rows));
  return part;
}

// ---- PNG ----

// Decodes into one bitmap that holds RGBA bytes (the form libpng combines
// interlaced passes in) until the pixels are handed out.
class PngDecoder final : public StreamDecoder {
 public:
  // If either libpng struct cannot be made, the decoder starts in the error state and every later
  // update returns at once.
  PngDecoder() {
    png_ = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, pngError, pngWarning);
    info_ = png_ ? png_create_info_struct(png_) : nullptr;
    if (!info_) {
      fail("out of memory");
      return;
    }
    // libpng itself rejects headers wider or taller than kMaxSide, before onInfo's budget check.
    png_set_user_limits(png_, kMaxSide, kMaxSide);
    // Progressive reading: png_process_data takes bytes in any chunks and calls onInfo, onRow and
    // onEnd with `this` as the progressive pointer.
    png_set_progressive_read_fn(png_, this, onInfo, onRow, onEnd);
  }
  ~PngDecoder() override {
    if (png_) png_destroy_read_struct(&png_, info_ ? &info_ : nullptr, nullptr);
  }

  void update(const std::uint8_t* data, std::size_t size) override {
    // `data` is the whole file so far and `size` its length; only bytes beyond consumed_ are new,
    // and a call that does not grow the buffer does nothing.
    if (done() || size <= consumed_) return;
    std::size_t from = consumed_;
    // Advanced before decoding, so bytes that raised an error are not fed to libpng again.
    consumed_ = size;
    // pngError longjmps back here; the flags its callbacks set choose the message.
    if (setjmp(png_jmpbuf(png_))) {
      return fail(tooLarge_    ? kTooLarge
                  : truncated_ ? "PNG image data ends early"
                               : "corrupt PNG data");
    }
    png_process_data(png_, info_, const_cast<png_bytep>(data + from), size - from);
    // ended_ is only set by onEnd, after libpng has read the end of the file.
    if (!ended_) return;
    // Reaching the end chunk without the last row of the last pass means image data was missing.
    if (!lastRowSeen()) return fail("PNG image data ends early");
    out_.status = Decoded::Status::Complete;
    out_.rows = out_.height;
  }

  std::shared_ptr<Bitmap> pixels(bool final) override {
    // Nothing is returned before the first row or after a failure, since fail drops raw_.
    if (!raw_ || out_.rows <= 0 || out_.status == Decoded::Status::Error) return nullptr;
    if (converted_) return raw_;
    // Converting in place ends raw_'s life as RGBA storage, so it happens only once, for the final
    // or complete image.
    if (final || out_.status == Decoded::Status::Complete) {
      rgbaToPixels(*raw_, *raw_, out_.rows);
      converted_ = true;
      return raw_;
    }
    // A preview gets its own converted copy of the rows so far, leaving raw_ in RGBA for libpng to
    // keep combining later passes into.
    auto part = Bitmap::create(out_.width, out_.rows);
    if (part) rgbaToPixels(*raw_, *part, out_.rows);
    return part;
  }

 private:
  bool done() const {
    // png_ is null only when the constructor could not create the read struct.
    return !png_ || out_.status == Decoded::Status::Error ||
           out_.status == Decoded::Status::Complete;
  }
  void fail(const char* why) {
    out_.status = Decoded::Status::Error;
    out_.error = why;
    out_.rows = 0;
    raw_.reset();
  }
  // libpng calls back for every row of the last pass; its final row proves
  // the image data reached the end.
  bool lastRowSeen() const { return lastPass_ == finalPass_ && lastRow_ == out_.height - 1; }

  static void onInfo(png_structp png, png_infop info) {
    auto* d = static_cast<PngDecoder*>(png_get_progressive_ptr(png));
    png_uint_32 w = 0, h = 0;
    int depth = 0, colorType = 0, interlace = 0;
    png_get_IHDR(png, info, &w, &h, &depth, &colorType, &interlace, nullptr, nullptr);
    // png_error does not return: it longjmps to update's setjmp with tooLarge_ set.
    if (!sizeOK(w, h)) png_error(png, kTooLarge);
    // Together these transforms turn palette, grey, low-bit and 16-bit input into 8-bit RGB, plus
    // alpha from tRNS when present.
    png_set_expand(png);
    png_set_strip_16(png);
    png_set_gray_to_rgb(png);
    // Without an alpha channel or tRNS, an opaque 0xff filler makes every row four bytes per
    // pixel, matching raw_'s rows.
    if (!(colorType & PNG_COLOR_MASK_ALPHA) && !png_get_valid(png, info, PNG_INFO_tRNS)) {
      png_set_filler(png, 0xff, PNG_FILLER_AFTER);
    }
    // Returns the number of passes libpng will report: 7 for Adam7 interlacing, 1 otherwise.
    int passes = png_set_interlace_handling(png);
    // Applies the transforms above so rows arrive in their final RGBA form.
    png_read_update_info(png, info);
    // Interlaced rows come back pass by pass down to the last pass's (pass 6)
    // calls, which name every row even when that pass holds no pixels.
    d->finalPass_ = passes > 1 ? 6 : 0;
    // One pixel per uint32 leaves exactly four bytes per pixel for the RGBA rows written before
    // conversion.
    d->raw_ = Bitmap::create(static_cast<int>(w), static_cast<int>(h));
    if (!d->raw_) png_error(png, "out of memory");
    d->out_.width = static_cast<int>(w);
    d->out_.height = static_cast<int>(h);
    d->out_.status = Decoded::Status::Incomplete;
  }

  static void onRow(png_structp png, png_bytep row, png_uint_32 rowNum, int pass) {
    auto* d = static_cast<PngDecoder*>(png_get_progressive_ptr(png));
    // Row numbers past the height are ignored rather than written outside raw_.
    if (rowNum >= static_cast<png_uint_32>(d->out_.height)) return;
    // Recorded even for rows without data, because lastRowSeen relies on the last pass naming
    // every row.
    d->lastPass_ = pass;
    d->lastRow_ = static_cast<int>(rowNum);
    // A null row carries no new pixels for this pass.
    if (!row) return;
    // Merges this pass's pixels into what earlier passes left in the row.
    png_progressive_combine_row(
        png, reinterpret_cast<png_bytep>(d->raw_->row(static_cast<int>(rowNum))), row);
    // rows is the highest row written plus one, so it never shrinks when later passes revisit
    // earlier rows.
    d->out_.rows = std::max(d->out_.rows, static_cast<int>(rowNum) + 1);
  }

  static void onEnd(png_structp png, png_infop) {
    static_cast<PngDecoder*>(png_get_progressive_ptr(png))->ended_ = true;
  }

  static void pngWarning(png_structp png, png_const_charp message) {
    // Image data that stops short is only a warning to libpng.
    if (std::strstr(message, "Truncated") || std::strstr(message, "Not enough")) {
      // Marks the file as cut short so a later failure reads "PNG image data ends early".
      static_cast<PngDecoder*>(png_get_progressive_ptr(png))->truncated_ = true;
    }
  }
  // libpng requires the error handler not to return; the longjmp lands in update's setjmp.
  [[noreturn]] static void pngError(png_structp png, png_const_charp message) {
    auto* d = static_cast<PngDecoder*>(png_get_progressive_ptr(png));
    if (std::strstr(message, "Not enough") || std::strstr(message, "Truncated"))
      d->truncated_ = true;
    // Exact comparison against kTooLarge, the message onInfo raises for images over the budget.
    if (std::strcmp(message, kTooLarge) == 0) d->tooLarge_ = true;
    png_longjmp(png, 1);
  }

  png_structp png_ = nullptr;
  png_infop info_ = nullptr;
  std::shared_ptr<Bitmap> raw_;
  // Bytes of the file already given to libpng.
  std::size_t consumed_ = 0;
  bool ended_ = false;
  bool truncated_ = false;
  bool tooLarge_ = false;
  bool converted_ = false;
  // The pass whose rows close the image: 0 without interlacing, 6 with it.
  int finalPass_ = 0;
  // -1 until libpng reports its first row.
  int lastPass_ = -1;
  int lastRow_ = -1;
};

// ---- JPEG ----

struct JpegError {
  // pub is first so the jpeg_error_mgr pointer libjpeg holds can be cast back to JpegError.
  jpeg_error_mgr pub;
  std::jmp_buf jump;
};

void jpegErrorExit(j_common_ptr cinfo) {
  auto* err = reinterpret_cast<JpegError*>(cinfo->err);
  // Jumps to the setjmp of the caller that is decoding or encoding; libjpeg errors never return to
  // the library.
  std::longjmp(err->jump, 1);
}
// Warnings and trace messages are ignored, and nothing is printed.
void jpegQuiet(j_common_ptr, int) {}
void jpegNoOutput(j_common_ptr) {}

ImageOrientation exifOrientation(j_decompress_ptr cinfo) {
  // Reads the APP1 markers the JpegDecoder constructor asked libjpeg to keep.
  for (jpeg_saved_marker_ptr m = cinfo->marker_list; m; m = m->next) {
    // At least six bytes of Exif header plus the eight-byte TIFF header.
    if (m->marker != JPEG_APP0 + 1 || m->data_length < 14) continue;
    const std::uint8_t* d = m->data;
    if (std::memcmp(d, "Exif\0\0", 6) != 0) continue;
    const std::uint8_t* t = d + 6;
    std::size_t n = m->data_length - 6;
    // A first byte of 'I' means little-endian; anything else is read big-endian.
    bool le = t[0] == 'I';
    auto u16 = [&](std::size_t o) -> unsigned {
      // Reads past the segment give 0 here and n in u32, so a bad IFD offset yields an entry count
      // of 0 and no tag is found.
      if (o + 2 > n) return 0;
      return le ? t[o] | (t[o + 1] << 8) : (t[o] << 8) | t[o + 1];
    };
    auto u32 = [&](std::size_t o) -> std::size_t {
      if (o + 4 > n) return n;
      return le ? t[o] | (t[o + 1] << 8) | (t[o + 2] << 16) | (std::size_t(t[o + 3]) << 24)
                : (std::size_t(t[o]) << 24) | (t[o + 1] << 16) | (t[o + 2] << 8) | t[o + 3];
    };
    // The first IFD's offset sits at byte 4 of the TIFF header.
    std::size_t ifd = u32(4);
    unsigned count = u16(ifd);
    for (unsigned i = 0; i < count; ++i) {
      // Each entry is 12 bytes, after the IFD's two-byte entry count.
      std::size_t e = ifd + 2 + 12 * i;
      if (e + 12 > n) break;
      // Tag 0x112 is the orientation; the first such entry decides the result.
      if (u16(e) != 0x112) continue;
      static const ImageOrientation kMap[9] = {
          ImageOrientation::Up,           ImageOrientation::Up,
          ImageOrientation::UpMirrored,   ImageOrientation::Down,
          ImageOrientation::DownMirrored, ImageOrientation::LeftMirrored,
          ImageOrientation::Right,        ImageOrientation::RightMirrored,
          ImageOrientation::Left};
      // The value is read as a 16-bit number at offset 8 of the entry; values 0 and above 8 give
      // Up.
      unsigned v = u16(e + 8);
      return v <= 8 ? kMap[v] : ImageOrientation::Up;
    }
  }
  return ImageOrientation::Up;
}

// The whole-image coefficient buffers a multi-scan file needs, in bytes.
std::size_t coefficientBytes(j_decompress_ptr cinfo) {
  // Example, 640 x 480 with luma 2x2 and both chroma 1x1: luma is 80 x 60 blocks and each chroma
  // 40 x 30, 7200 blocks of 64 coefficients, 921,600 bytes with a 2-byte JCOEF.
  int maxH = 1, maxV = 1;
  for (int i = 0; i < cinfo->num_components; ++i) {
    maxH = std::max(maxH, cinfo->comp_info[i].h_samp_factor);
    maxV = std::max(maxV, cinfo->comp_info[i].v_samp_factor);
  }
  std::size_t total = 0;
  for (int i = 0; i < cinfo->num_components; ++i) {
    const jpeg_component_info& c = cinfo->comp_info[i];
    // The component's width in samples, rounded up: its share of the image width set by its factor
    // against the largest one.
    std::size_t w = (std::size_t(cinfo->image_width) * c.h_samp_factor + maxH - 1) / maxH;
    std::size_t h = (std::size_t(cinfo->image_height) * c.v_samp_factor + maxV - 1) / maxV;
    // Whole iMCUs: rounded up to the sampling factor's blocks.
    auto whole = [](std::size_t blocks, int factor) {
      return (blocks + factor - 1) / factor * factor;
    };
    std::size_t bw = whole((w + 7) / 8, c.h_samp_factor);
    std::size_t bh = whole((h + 7) / 8, c.v_samp_factor);
    // 64 coefficients per 8 x 8 block.
    total += bw * bh * 64 * sizeof(JCOEF);
  }
  return total;
}

// Resumes where the bytes ran out: the source suspends instead of failing,
// so each update decodes only what is new. A multi-scan file is shown after
// each complete scan, the last one at full quality. Arithmetic-coded files
// are the exception: the library cannot suspend inside their entropy data,
// so they stay without rows until the file is whole, and are then decoded
// in one go.
class JpegDecoder final : public StreamDecoder {
 public:
  // `wholeFile`: the bytes given are all there is (no waiting for more).
  explicit JpegDecoder(bool wholeFile = false) : wholeFile_(wholeFile) {
    // error_exit is replaced so a libjpeg error longjmps to update instead of ending the process.
    cinfo_.err = jpeg_std_error(&err_.pub);
    err_.pub.error_exit = jpegErrorExit;
    err_.pub.emit_message = jpegQuiet;
    err_.pub.output_message = jpegNoOutput;
    jpeg_create_decompress(&cinfo_);
    src_.init_source = [](j_decompress_ptr) {};
    // Returning FALSE makes libjpeg suspend when the buffer runs dry, leaving the unread bytes
    // counted in bytes_in_buffer.
    src_.fill_input_buffer = [](j_decompress_ptr) -> boolean { return FALSE; };
    src_.skip_input_data = skip;
    src_.resync_to_restart = jpeg_resync_to_restart;
    src_.term_source = [](j_decompress_ptr) {};
    src_.next_input_byte = nullptr;
    src_.bytes_in_buffer = 0;
    cinfo_.src = &src_;
    // Lets the static skip callback find this decoder.
    cinfo_.client_data = this;
    // Keeps APP1 markers, up to 0xffff bytes each, for exifOrientation.
    jpeg_save_markers(&cinfo_, JPEG_APP0 + 1, 0xffff);
  }
  ~JpegDecoder() override { jpeg_destroy_decompress(&cinfo_); }

  void update(const std::uint8_t* data, std::size_t size) override {
    // Arithmetic-coded files are not decoded step by step; they are tried whole once the data ends
    // in an end-of-image marker.
    if (phase_ == Phase::AwaitWhole) {
      if (endsWithEOI(data, size)) decodeWhole(data, size);
      return;
    }
    if (phase_ == Phase::Done || phase_ == Phase::Failed) return;
    if (size <= consumed_) return;
    // Feeds only bytes libjpeg has not yet taken; bytes left over after a suspension are fed again
    // next time.
    src_.next_input_byte = data + consumed_;
    src_.bytes_in_buffer = size - consumed_;
    // Errors from libjpeg and from refuse land here; refuse has set its own message first, so only
    // an empty one is replaced.
    if (setjmp(err_.jump)) {
      phase_ = Phase::Failed;
      out_.status = Decoded::Status::Error;
      if (out_.error.empty()) out_.error = "corrupt JPEG data";
      return;
    }
    run();
    // Example: size 1000 with a skip of 300 while 100 bytes were buffered leaves bytes_in_buffer 0
    // and skipPending_ 200, so consumed_ becomes 1200 and input resumes past the skipped data.
    consumed_ = size - src_.bytes_in_buffer + skipPending_;
    skipPending_ = 0;
    // Cleared so libjpeg holds no pointer into `data` between calls.
    src_.next_input_byte = nullptr;
    src_.bytes_in_buffer = 0;
    // The header may have shown arithmetic coding in this very call, with the file already whole.
    if (phase_ == Phase::AwaitWhole && endsWithEOI(data, size)) decodeWhole(data, size);
  }

  void finish(const std::uint8_t* data, std::size_t size) override {
    // Still short of the image afterwards, the file stays incomplete.
    if (phase_ == Phase::AwaitWhole) decodeWhole(data, size);
  }

  std::shared_ptr<Bitmap> pixels(bool final) override {
    if (!bitmap_ || out_.rows <= 0) return nullptr;
    // A partial image: `final` takes the bitmap itself, a preview gets a copy of the rows so far.
    if (out_.rows < out_.height) return final ? bitmap_ : copyRows(*bitmap_, out_.rows);
    // Once shared as a full image, freshBitmap makes the next pass write into a new bitmap.
    handedOut_ = true;
    return bitmap_;
  }

 private:
  // Single-scan files run Header, Start, Rows, Finish, Done; multi-scan files go Start, Consume,
  // StartOutput, Output, FinishOutput, back to Consume for each newer scan, then Finish; any step
  // may suspend and resume.
  enum class Phase {
    Header,
    AwaitWhole,
    Start,
    Rows,
    Finish,
    Consume,
    StartOutput,
    Output,
    FinishOutput,
    Done,
    Failed
  };

  static void skip(j_decompress_ptr cinfo, long count) {
    auto* d = static_cast<JpegDecoder*>(cinfo->client_data);
    // Bytes beyond those buffered are recorded in skipPending_, which update adds to consumed_ so
    // the next bytes fed come after them.
    if (count <= 0) return;
    auto n = static_cast<std::size_t>(count);
    if (n > d->src_.bytes_in_buffer) {
      d->skipPending_ += n - d->src_.bytes_in_buffer;
      n = d->src_.bytes_in_buffer;
    }
    d->src_.next_input_byte += n;
    d->src_.bytes_in_buffer -= n;
  }

  // An end-of-image marker last: the file has most likely all arrived.
  static bool endsWithEOI(const std::uint8_t* data, std::size_t size) {
    // 0xFF followed by the EOI code as the final two bytes.
    return size >= 2 && data[size - 2] == 0xFF && data[size - 1] == JPEG_EOI;
  }

  // Decodes the bytes as a whole file and takes the result, unless they end
  // short of the image (the library's "cannot suspend"): then it waits on.
  void decodeWhole(const std::uint8_t* data, std::size_t size) {
    // A separate decoder, made with wholeFile set, goes past AwaitWhole and decodes the bytes in
    // one call.
    JpegDecoder whole(true);
    whole.update(data, size);
    const Decoded& d = whole.state();
    if (d.status == Decoded::Status::Complete) {
      out_ = d;
      // pixels(true) on a complete image marks it handed out inside `whole`; here handedOut_ is
      // reset for this decoder's own bitmap.
      bitmap_ = whole.pixels(true);
      handedOut_ = false;
      phase_ = Phase::Done;
    } else if (d.status == Decoded::Status::Error && whole.err_.pub.msg_code != JERR_CANT_SUSPEND) {
      out_.status = Decoded::Status::Error;
      out_.error = d.error;
      phase_ = Phase::Failed;
    }
  }

  // Only valid during run(), whose caller update has set err_.jump.
  [[noreturn]] void refuse(const char* why) {
    out_.error = why;
    std::longjmp(err_.jump, 1);
  }

  // A bitmap the next pass may write into: a new one once images share the old.
  void freshBitmap() {
    // Reused while no caller holds the bitmap as a whole image.
    if (bitmap_ && !handedOut_) return;
    bitmap_ = Bitmap::create(out_.width, out_.height);
    handedOut_ = false;
    // refuse does not return, so rows are never written into a null bitmap.
    if (!bitmap_) refuse("out of memory");
  }

  void readRows() {
    while (cinfo_.output_scanline < cinfo_.output_height) {
      int y = static_cast<int>(cinfo_.output_scanline);
      // Without CMYK, libjpeg writes straight into the bitmap row; CMYK rows go through the
      // one-row cmyk_ buffer.
      JSAMPROW row = cmyk_.empty() ? reinterpret_cast<JSAMPROW>(bitmap_->row(y)) : cmyk_.data();
      // Zero rows means libjpeg suspended for lack of input; the scanline stays where it is for
      // the next update.
      if (jpeg_read_scanlines(&cinfo_, &row, 1) != 1) return;
      if (!cmyk_.empty()) {
        // Files with these components store them inverted.
        std::uint32_t* dst = bitmap_->row(y);
        for (int x = 0; x < out_.width; ++x) {
          const std::uint8_t* p = &cmyk_[std::size_t(x) * 4];
          // Each channel is scaled by the fourth: p[0] = 255 with p[3] = 128 gives 128. The result
          // is opaque, so premultiplying keeps it.
          dst[x] = premultiply(p[0] * p[3] / 255, p[1] * p[3] / 255, p[2] * p[3] / 255, 255);
        }
      }
      // During a multi-scan pass rows is left alone, so out_ keeps describing the last completed
      // pass until Output sets it.
      if (phase_ == Phase::Rows) out_.rows = y + 1;
    }
  }

  void run() {
    // Each step that suspends returns with phase_ unchanged, so the next update retries that same
    // step.
    for (;;) {
      switch (phase_) {
        case Phase::Header: {
          // TRUE requires an image to be present, not only tables.
          if (jpeg_read_header(&cinfo_, TRUE) == JPEG_SUSPENDED) return;
          bool multiScan = jpeg_has_multiple_scans(&cinfo_);
          // Multi-scan files also hold the whole image's coefficients, so those bytes count
          // against the budget.
          if (!sizeOK(cinfo_.image_width, cinfo_.image_height,
                      multiScan ? coefficientBytes(&cinfo_) : 0)) {
            refuse("image too large");
          }
          out_.width = static_cast<int>(cinfo_.image_width);
          out_.height = static_cast<int>(cinfo_.image_height);
          out_.orientation = exifOrientation(&cinfo_);
          out_.status = Decoded::Status::Incomplete;
          // CMYK and YCCK files are decoded as CMYK and converted in readRows; all others as
          // four-byte pixels.
          bool isCMYK = cinfo_.jpeg_color_space == JCS_CMYK || cinfo_.jpeg_color_space == JCS_YCCK;
          if (isCMYK) {
            cinfo_.out_color_space = JCS_CMYK;
            cmyk_.resize(std::size_t(out_.width) * 4);
          } else {
            cinfo_.out_color_space =
                std::endian::native == std::endian::little ? JCS_EXT_BGRA : JCS_EXT_ARGB;
          }
          // Buffered-image mode lets each finished scan be shown before the file is complete.
          cinfo_.buffered_image = multiScan ? TRUE : FALSE;
          // A decoder built with wholeFile_ goes on to Start even for arithmetic coding.
          phase_ = cinfo_.arith_code && !wholeFile_ ? Phase::AwaitWhole : Phase::Start;
          if (phase_ == Phase::AwaitWhole) return;
          break;
        }
        case Phase::Start:
          // FALSE means libjpeg suspended while reading ahead.
          if (!jpeg_start_decompress(&cinfo_)) return;
          freshBitmap();
          phase_ = cinfo_.buffered_image ? Phase::Consume : Phase::Rows;
          break;
        case Phase::Rows:
          readRows();
          if (cinfo_.output_scanline < cinfo_.output_height) return;
          phase_ = Phase::Finish;
          break;
        case Phase::Finish:
          if (!jpeg_finish_decompress(&cinfo_)) return;
          out_.status = Decoded::Status::Complete;
          out_.rows = out_.height;
          phase_ = Phase::Done;
          return;
        case Phase::Consume: {
          int r;
          do {
            // Reads all input available; completedScan_ keeps the number of the latest scan fully
            // read.
            r = jpeg_consume_input(&cinfo_);
            if (r == JPEG_SCAN_COMPLETED) completedScan_ = cinfo_.input_scan_number;
          } while (r != JPEG_SUSPENDED && r != JPEG_REACHED_EOI);
          // End of image also completes the scan in progress.
          if (r == JPEG_REACHED_EOI) completedScan_ = cinfo_.input_scan_number;
          // Nothing newer than the pass already shown: wait for more data.
          if (completedScan_ <= shownScan_) return;
          phase_ = Phase::StartOutput;
          break;
        }
        case Phase::StartOutput: {
          // True once the end-of-image marker has been read, making this the full-quality pass.
          bool last = jpeg_input_complete(&cinfo_);
          // Passes before the last one are previews: the fast transform will do.
          cinfo_.dct_method = last ? JDCT_ISLOW : JDCT_IFAST;
          // Outputs the image as of the latest completed scan; FALSE means libjpeg suspended.
          if (!jpeg_start_output(&cinfo_, completedScan_)) return;
          shownScan_ = completedScan_;
          freshBitmap();
          phase_ = Phase::Output;
          break;
        }
        case Phase::Output:
          readRows();
          if (cinfo_.output_scanline < cinfo_.output_height) return;
          // The new pass is whole, so the image is reported at full height.
          out_.rows = out_.height;
          phase_ = Phase::FinishOutput;
          break;
        case Phase::FinishOutput:
          if (!jpeg_finish_output(&cinfo_)) return;
          // Finished only when all input is read and the pass just shown includes the last scan;
          // otherwise newer scans are awaited.
          if (jpeg_input_complete(&cinfo_) && shownScan_ >= cinfo_.input_scan_number) {
            phase_ = Phase::Finish;
          } else {
            phase_ = Phase::Consume;
          }
          break;
        case Phase::AwaitWhole:
        case Phase::Done:
        case Phase::Failed:
          return;
      }
    }
  }

  // The bytes given are the whole file, so arithmetic-coded data is decoded at once.
  const bool wholeFile_;
  jpeg_decompress_struct cinfo_{};
  JpegError err_{};
  jpeg_source_mgr src_{};
  Phase phase_ = Phase::Header;
  std::size_t consumed_ = 0;
  // Bytes libjpeg asked to skip beyond the current buffer.
  std::size_t skipPending_ = 0;
  std::shared_ptr<Bitmap> bitmap_;
  // pixels has given out bitmap_ as a full image, so it must not be written again.
  bool handedOut_ = false;
  // Empty unless the file is CMYK or YCCK.
  std::vector<std::uint8_t> cmyk_;
  // Scan numbers start at 1, so 0 means none yet.
  int completedScan_ = 0;
  int shownScan_ = 0;
};

// ---- GIF ----

struct GifReader {
  // The file's bytes so far and the read position giflib has reached.
  const std::uint8_t* data;
  std::size_t size;
  std::size_t pos;
};

int gifRead(GifFileType* gif, GifByteType* buf, int len) {
  auto* r = static_cast<GifReader*>(gif->UserData);
  // Copies at most what remains; a short count is what lets decodeGIF treat a failed read as data
  // still arriving.
  std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(len), r->size - r->pos);
  std::memcpy(buf, r->data + r->pos, n);
  r->pos += n;
  return static_cast<int>(n);
}

// Decodes only the first image on a canvas of the logical screen's size; running out of data gives
// Incomplete with whatever rows were drawn.
void decodeGIF(const std::uint8_t* data, std::size_t size, Decoded& out) {
  GifReader reader{data, size, 0};
  int error = 0;
  GifFileType* gif = DGifOpen(&reader, gifRead, &error);
  if (!gif) {
    // A header or colour table cut short is a file still arriving.
    if (error != D_GIF_ERR_READ_FAILED && reader.pos < size) {
      out.status = Decoded::Status::Error;
      out.error = "corrupt GIF data";
    }
    return;
  }
  // Used for success as well: it sets the status, records a message only for Error, and closes the
  // file.
  auto fail = [&](Decoded::Status s, const char* why) {
    out.status = s;
    if (s == Decoded::Status::Error) out.error = why;
    DGifCloseFile(gif, &error);
  };
  if (!sizeOK(gif->SWidth, gif->SHeight)) return fail(Decoded::Status::Error, "image too large");
  out.width = gif->SWidth;
  out.height = gif->SHeight;
  out.status = Decoded::Status::Incomplete;
  // Set by a graphics control extension read before the image.
  int transparent = NO_TRANSPARENT_COLOR;
  for (;;) {
    GifRecordType type;
    // A read failure here means the file stops before the next record.
    if (DGifGetRecordType(gif, &type) == GIF_ERROR) return fail(Decoded::Status::Incomplete, "");
    if (type == TERMINATE_RECORD_TYPE) return fail(Decoded::Status::Error, "GIF without image");
    if (type == EXTENSION_RECORD_TYPE) {
      int code = 0;
      GifByteType* ext = nullptr;
      if (DGifGetExtension(gif, &code, &ext) == GIF_ERROR) {
        return fail(Decoded::Status::Incomplete, "");
      }
      // The graphics control block needs four bytes of data, the first byte giving the length.
      if (code == GRAPHICS_EXT_FUNC_CODE && ext && ext[0] >= 4) {
        GraphicsControlBlock gcb;
        if (DGifExtensionToGCB(ext[0], ext + 1, &gcb) == GIF_OK) transparent = gcb.TransparentColor;
      }
      // Drains the remaining sub-blocks until giflib returns null.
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
    // A frame's own colour table is preferred over the global one.
    const ColorMapObject* cmap = d.ColorMap ? d.ColorMap : gif->SColorMap;
    if (!cmap || d.Width <= 0 || d.Height <= 0 || d.Width > kMaxSide || d.Height > kMaxSide) {
      return fail(Decoded::Status::Error, "GIF without colours");
    }
    // Canvas pixels outside the frame, or transparent, keep whatever Bitmap::create put there.
    out.bitmap = Bitmap::create(out.width, out.height);
    if (!out.bitmap) return fail(Decoded::Status::Error, "out of memory");
    std::vector<GifPixelType> line(d.Width);
    std::vector<int> order;
    if (d.Interlace) {
      // Interlaced rows arrive in four passes; for height 10 the order is 0, 8, 4, 2, 6, 1, 3, 5,
      // 7, 9.
      const int start[4] = {0, 4, 2, 1}, step[4] = {8, 8, 4, 2};
      for (int p = 0; p < 4; ++p) {
        for (int y = start[p]; y < d.Height; y += step[p]) order.push_back(y);
      }
    } else {
      for (int y = 0; y < d.Height; ++y) order.push_back(y);
    }
    // Rows in the first pass: (10 + 7) / 8 = 2 for height 10.
    int firstPassRows = d.Interlace ? (d.Height + 7) / 8 : 0;
    for (std::size_t i = 0; i < order.size(); ++i) {
      if (DGifGetLine(gif, line.data(), d.Width) == GIF_ERROR) {
        // With no rows shown yet, the partial bitmap is dropped.
        if (out.rows == 0) out.bitmap.reset();
        return fail(Decoded::Status::Incomplete, "");
      }
      // Frame rows sit at the frame's offset on the canvas; rows outside it are decoded but not
      // drawn.
      int cy = d.Top + order[i];
      if (cy >= 0 && cy < out.height) {
        std::uint32_t* dst = out.bitmap->row(cy);
        for (int x = 0; x < d.Width; ++x) {
          int cx = d.Left + x;
          if (cx < 0 || cx >= out.width) continue;
          int idx = line[x];
          // Transparent indices and indices beyond the colour table leave the canvas pixel
          // untouched.
          if (idx == transparent || idx >= cmap->ColorCount) continue;
          const GifColorType& c = cmap->Colors[idx];
          dst[cx] = premultiply(c.Red, c.Green, c.Blue, 255);
        }
      }
      if (d.Interlace) {
        // Once the first pass is in, the whole height counts as shown, with later passes filling
        // in between.
        if (static_cast<int>(i) + 1 >= firstPassRows) out.rows = out.height;
      } else {
        // Non-interlaced: rows grows with the canvas row, so a frame at Top 5 gives 6 after its
        // first line, capped at the height.
        out.rows = std::min(out.height, std::max(out.rows, cy + 1));
      }
    }
    // Any canvas rows below the frame count as done too.
    out.rows = out.height;
    // Only the first image is decoded; later frames are never read.
    return fail(Decoded::Status::Complete, "");
  }
}

// GIFs are small: each update decodes the whole prefix again.
class GifDecoder final : public StreamDecoder {
 public:
  // Each update starts from an empty state and decodes the whole prefix from the first byte.
  void update(const std::uint8_t* data, std::size_t size) override {
    out_ = Decoded{};
    out_.format = ImageFormat::GIF;
    decodeGIF(data, size, out_);
    // The bitmap moves here, so state() never carries one.
    bitmap_ = std::move(out_.bitmap);
  }
  std::shared_ptr<Bitmap> pixels(bool) override { return out_.rows > 0 ? bitmap_ : nullptr; }

 private:
  std::shared_ptr<Bitmap> bitmap_;
};

// ---- encoders ----

void encodeWarning(png_structp, png_const_charp) {}
// Any libpng error longjmps to encodePNG's setjmp, which discards the output.
[[noreturn]] void encodeError(png_structp png, png_const_charp) { png_longjmp(png, 1); }

void pngWrite(png_structp png, png_bytep bytes, png_size_t n) {
  auto* out = static_cast<base::Data*>(png_get_io_ptr(png));
  // Appends each chunk libpng produces to the output.
  out->insert(out->end(), bytes, bytes + n);
}
// Nothing to flush: the output lives in memory.
void pngFlush(png_structp) {}

}  // namespace

ImageFormat sniff(const std::uint8_t* d, std::size_t n) {
  static const std::uint8_t kPNG[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  // Compares only the bytes present, so a short prefix of the signature matches.
  if (n >= 1 && std::memcmp(d, kPNG, std::min<std::size_t>(n, 8)) == 0) {
    // Fewer than eight bytes stay Unknown; decode then treats them as possibly incomplete.
    return n >= 8 ? ImageFormat::PNG : ImageFormat::Unknown;
  }
  // The start-of-image marker followed by the 0xFF of the next marker.
  if (n >= 3 && d[0] == 0xFF && d[1] == 0xD8 && d[2] == 0xFF) return ImageFormat::JPEG;
  if (n >= 6 && (std::memcmp(d, "GIF87a", 6) == 0 || std::memcmp(d, "GIF89a", 6) == 0)) {
    return ImageFormat::GIF;
  }
  return ImageFormat::Unknown;
}

std::unique_ptr<StreamDecoder> StreamDecoder::create(ImageFormat format) {
  switch (format) {
    case ImageFormat::PNG:
      return std::make_unique<PngDecoder>();
    case ImageFormat::JPEG:
      return std::make_unique<JpegDecoder>();
    case ImageFormat::GIF:
      return std::make_unique<GifDecoder>();
    case ImageFormat::Unknown:
      break;
  }
  // Unknown formats have no decoder.
  return nullptr;
}

Decoded decode(const std::uint8_t* data, std::size_t size) {
  Decoded out;
  out.format = sniff(data, size);
  if (out.format == ImageFormat::Unknown) {
    // A prefix of a known signature may still become an image.
    bool maybe = size == 0 || (size < 8 && (data[0] == 0x89 || data[0] == 0xFF || data[0] == 'G'));
    if (!maybe) {
      out.status = Decoded::Status::Error;
      out.error = "not a PNG, JPEG or GIF image";
    }
    return out;
  }
  auto decoder = StreamDecoder::create(out.format);
  decoder->update(data, size);
  // finish lets a JPEG still waiting at AwaitWhole be decoded whole from what is there.
  decoder->finish(data, size);
  // Saved because state() replaces the whole result.
  ImageFormat format = out.format;
  out = decoder->state();
  out.format = format;
  // With `final` set, a partial image comes back without a copy.
  out.bitmap = decoder->pixels(true);
  if (out.rows <= 0) out.bitmap.reset();
  return out;
}

std::optional<base::Data> encodePNG(const Bitmap& bitmap) {
  base::Data out;
  // One RGBA row buffer is reused for every row.
  std::vector<std::uint8_t> row(std::size_t(bitmap.width()) * 4);
  png_structp png =
      png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, encodeError, encodeWarning);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!info) {
    png_destroy_write_struct(&png, nullptr);
    return std::nullopt;
  }
  // Reached through encodeError's longjmp; the partial output is discarded.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return std::nullopt;
  }
  png_set_write_fn(png, &out, pngWrite, pngFlush);
  // A device run writes screens by the dozen: the library's search over
  // all row filters cost more than the deflating; screens (flat colours,
  // vertical gradients) pack as small with the "up" filter alone.
  png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_UP);
  // 8-bit RGBA, not interlaced; pixels are unpremultiplied first since PNG stores straight alpha.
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
    // The buffer jpeg_mem_dest allocated is released with free.
    std::free(buffer);
    return std::nullopt;
  }
  jpeg_create_compress(&cinfo);
  // libjpeg grows `buffer` as it writes and sets `size` when compression finishes.
  jpeg_mem_dest(&cinfo, &buffer, &size);
  cinfo.image_width = static_cast<JDIMENSION>(bitmap.width());
  cinfo.image_height = static_cast<JDIMENSION>(bitmap.height());
  // Four bytes per pixel, with the alpha byte skipped.
  cinfo.input_components = 4;
  // Premultiplied pixels read as opaque are the image composed over black.
  cinfo.in_color_space = std::endian::native == std::endian::little ? JCS_EXT_BGRX : JCS_EXT_XRGB;
  jpeg_set_defaults(&cinfo);
  // Quality is clamped to 0..100; TRUE limits the quantisation tables to baseline values.
  jpeg_set_quality(&cinfo, std::clamp(quality, 0, 100), TRUE);
  if (progressive) jpeg_simple_progression(&cinfo);
  jpeg_start_compress(&cinfo, TRUE);
  while (cinfo.next_scanline < cinfo.image_height) {
    // libjpeg takes non-const rows; bitmap rows are passed directly.
    JSAMPROW row = const_cast<JSAMPROW>(
        reinterpret_cast<const JSAMPLE*>(bitmap.row(static_cast<int>(cinfo.next_scanline))));
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  // Copies the compressed bytes before the buffer is freed.
  base::Data out(buffer, buffer + size);
  std::free(buffer);
  return out;
}

}  // namespace gfx::codec
