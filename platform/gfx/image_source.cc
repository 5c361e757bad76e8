/*
 * Turns a growing byte buffer into partial images. update sniffs the format, creates a stream
 * decoder for it and feeds that decoder the whole buffer on each call, then copies the row count,
 * size, orientation and status into fields that the getters and createImage read. When no stream
 * decoder is made for the format, each call decodes the whole buffer at once instead, sniffing
 * again every time.
 */
#include "platform/gfx/image_source.h"

#include <cstring>

#include "platform/gfx/codec_internal.h"

namespace gfx {

IncrementalImageSource::IncrementalImageSource() = default;
IncrementalImageSource::~IncrementalImageSource() = default;

void IncrementalImageSource::update(const base::Data& data, bool final) {
  // Fewer bytes than before are another file: start over.
  if (data.size() < fed_) {
    decoder_.reset();
    format_ = ImageFormat::Unknown;
  }
  fed_ = data.size();
  if (!decoder_) {
    format_ = codec::sniff(data.data(), data.size());
    decoder_ = codec::StreamDecoder::create(format_);
  }
  codec::Decoded d;
  if (decoder_) {
    decoder_->update(data.data(), data.size());
    if (final) decoder_->finish(data.data(), data.size());
    d = decoder_->state();
    bitmap_ = d.rows > 0 ? decoder_->pixels(final) : nullptr;
  } else {
    d = codec::decode(data.data(), data.size());
    bitmap_ = std::move(d.bitmap);
  }
  rows_ = d.rows;
  orientation_ = d.orientation;
  width_ = d.width;
  height_ = d.height;
  switch (d.status) {
    case codec::Decoded::Status::Complete:
      status_ = Status::Complete;
      break;
    case codec::Decoded::Status::Error:
      status_ = Status::Error;
      break;
    case codec::Decoded::Status::Incomplete:
      // Bytes that end short of the image after the last one came are corrupt.
      status_ = final ? Status::Error : Status::Incomplete;
      break;
    case codec::Decoded::Status::Unknown:
      status_ = final ? Status::Error : Status::Unknown;
      break;
  }
}

std::shared_ptr<Image> IncrementalImageSource::createImage() const {
  if (!bitmap_ || rows_ <= 0) return nullptr;
  if (rows_ >= bitmap_->height()) return Image::withBitmap(bitmap_, 1.0, orientation_);
  // A bitmap shared by images must not be written again, so a partial image gets its own copy of
  // the first rows_ rows in one block. The copy relies on part having bitmap_'s stride, since both
  // have the same width. For example, 120 of 400 rows gives a 120-row image.
  auto part = Bitmap::create(bitmap_->width(), rows_);
  if (!part) return nullptr;
  std::memcpy(part->data(), bitmap_->data(), std::size_t(bitmap_->stride()) * std::size_t(rows_));
  return Image::withBitmap(std::move(part), 1.0, orientation_);
}

}  // namespace gfx
