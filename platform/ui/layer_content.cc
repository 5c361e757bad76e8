#include <cmath>
#include <cstring>
#include <memory>
#include <typeindex>
#include <typeinfo>
#include <unordered_set>
#include <vector>

#include "platform/ui/image_view.h"
#include "platform/ui/label.h"
#include "platform/ui/layer.h"
#include "platform/ui/layer_internal.h"
#include "platform/ui/scroll_view.h"
#include "platform/ui/view.h"

namespace ui {

namespace {

// Layers larger than this many pixels keep no drawn store.
constexpr double kMaxStorePixels = 4.0 * 1024 * 1024;
// View classes seen to keep the default drawRect, which draws nothing
// (learnt per rendering thread).
std::unordered_set<std::type_index>& viewClassesDrawingNothing() {
  thread_local std::unordered_set<std::type_index> classes;
  return classes;
}
// Renditions made lately and still held by a layer, by what they show:
// layers showing one picture at one size on the same fractions of a pixel
// (a grid of thumbnails) share one rather than each drawing it again.
struct SharedRendition {
  std::weak_ptr<const Image> of;
  Size size;
  double scale = 0;
  Point phase;
  std::weak_ptr<const Image> rendition;
};
constexpr std::size_t kSharedRenditions = 16;
std::vector<SharedRendition>& sharedRenditions() {
  thread_local std::vector<SharedRendition> kept;
  return kept;
}

// A label of one line of plain text and no shadow paints its glyphs in one
// go: drawn over a frame or over a clear store and copied, they blend alike.
bool labelPaintsInOnePass(const View& v) {
  if (typeid(v) != typeid(Label)) return false;
  const auto& l = static_cast<const Label&>(v);
  return l.numberOfLines() == 1 && !l.attributedText() &&
         (!l.shadowColor() || l.shadowColor()->isClear());
}
}  // namespace

void Layer::drawInContext(gfx::Context& ctx) {
  if (ownerView_) {
    ownerView_->drawLayer(*this, ctx);
  } else if (auto d = delegate_.lock()) {
    d->drawLayer(*this, ctx);
  }
}

void Layer::renderContent(gfx::Context& ctx) {
  if (backgroundColor_ && !backgroundColor_->isClear()) {
    ctx.setFillColor(*backgroundColor_);
    ctx.beginPath();
    ctx.addPath(detail::roundedBounds(bounds_, cornerRadius_));
    ctx.fillPath();
  }
  if (contents_)
    drawContents(ctx, contentRect(contentsGravity_, contents_->size(), bounds_));
  else
    rendition_.reset();
  // Very large layers (a long page) draw straight into the frame each time
  // rather than keep a store of many megabytes.
  double pixels = bounds_.size.width * bounds_.size.height * ctx.scale() * ctx.scale();
  if (pixels > kMaxStorePixels && drawsContent()) {
    backing_.reset();
    displayed_ = false;
    needsDisplay_ = false;
    ctx.save();
    ctx.clipToRect(bounds_);
    drawInContext(ctx);
    ctx.restore();
    return;
  }
  if (drawStraightIfNew(ctx)) return;
  displayIfNeeded(ctx.scale());
  if (backing_) ctx.drawBackingImage(*backing_, bounds_);
}

bool Layer::drawStraightIfNew(gfx::Context& ctx) {
  const double scale = ctx.scale();
  const bool same = backingScale_ == scale && backingRect_ == bounds_;
  // Up to date, or drawn straight last time and unchanged since: shown from
  // its store (made now in the second case).
  if (!needsDisplay_ && (displayed_ || (drewStraight_ && same))) return false;
  if (!ownerView_ || !ownerView_->drawsStraightSafely() || !drawsContent()) return false;
  // Off whole pixels, such a label (whose glyphs land on the same fractions
  // of a pixel wherever it is moved by whole pixels) is drawn as its store
  // would show, with the clip cutting no pixel in part and nothing fading
  // the copy.
  const bool aligned = ctx.isPixelAligned(bounds_);
  if (!aligned && (!labelPaintsInOnePass(*ownerView_) ||
                   !ctx.uprightDevicePoint(bounds_.origin) || ctx.alpha() < 1 ||
                   !ctx.clipIsWholePixels()))
    return false;
  needsDisplay_ = false;
  displayed_ = false;
  drewStraight_ = true;
  backingScale_ = scale;
  backingRect_ = bounds_;
  backing_.reset();
  auto draw = [this](gfx::Context& c) {
    c.save();
    c.resetDrawingState();
    drawInContext(c);
    c.restore();
  };
  if (!aligned) {
    ctx.drawAsBacking(bounds_, draw);
    return true;
  }
  ctx.save();
  ctx.clipToRect(bounds_);
  draw(ctx);
  ctx.restore();
  return true;
}

void Layer::drawContents(gfx::Context& ctx, const Rect& r) {
  const Image& image = *contents_;
  const double scale = ctx.scale();
  // Drawn upright at the context's scale, the contents are stored as they
  // land on the device pixels (with the same fractions of a pixel) and
  // copied from then on: smoothing an image shifted by half a pixel costs
  // far more than the copy.
  const std::optional<Point> at = ctx.uprightDevicePoint(r.origin);
  Point phase;
  if (at) {
    auto fraction = [](double v) {
      const double f = v - std::floor(v);
      return f < 1e-6 || f > 1 - 1e-6 ? 0.0 : f;
    };
    phase = {fraction(at->x), fraction(at->y)};
  }
  auto whole = [](double v) { return std::abs(v - std::round(v)) < 1e-6; };
  const bool aligned =
      at && phase == Point{} && whole(r.size.width * scale) && whole(r.size.height * scale);
  // Already pixel for pixel on whole pixels: the image is its own
  // rendition, copied rather than blended when it is opaque.
  const bool oneToOne = image.scale() == scale && image.size() == r.size &&
                        image.orientation() == gfx::ImageOrientation::Up && !image.isResizable();
  if (oneToOne && aligned && image.bitmap()) {
    if (rendition_ != contents_ || renditionOf_ != contents_) {
      rendition_ = renditionOf_ = contents_;
      renditionSize_ = r.size;
      renditionScale_ = scale;
      renditionPhase_ = Point{};
      renditionOpaque_ = image.isOpaque();
    }
    ctx.drawBackingImage(image, r, coverDraw_ && renditionOpaque_, renditionOpaque_);
    return;
  }
  // Moving values would make a new rendition each frame. Edges off whole
  // pixels are partly covered in the rendition: a clip that covers the
  // same pixels in part would count that twice.
  if (!at || !animations_.empty() || !image.bitmap() || (!aligned && !ctx.clipIsWholePixels()) ||
      r.size.width * r.size.height * scale * scale > kMaxStorePixels) {
    rendition_.reset();
    ctx.drawImage(image, r);
    return;
  }
  const Size pixels{std::ceil(phase.x + r.size.width * scale - 1e-6),
                    std::ceil(phase.y + r.size.height * scale - 1e-6)};
  const Rect stored(r.origin.x - phase.x / scale, r.origin.y - phase.y / scale,
                    pixels.width / scale, pixels.height / scale);
  if (!rendition_ || renditionOf_ != contents_ || renditionSize_ != r.size ||
      renditionScale_ != scale || renditionPhase_ != phase) {
    rendition_.reset();
    auto& kept = sharedRenditions();
    std::erase_if(kept, [](const SharedRendition& k) { return k.rendition.expired(); });
    for (const SharedRendition& k : kept) {
      if (k.size == r.size && k.scale == scale && k.phase == phase && k.of.lock() == contents_) {
        rendition_ = k.rendition.lock();
        break;
      }
    }
    if (!rendition_) {
      auto c = gfx::Context::createBitmap(stored.size, scale);
      if (!c) {
        ctx.drawImage(image, r);
        return;
      }
      c->drawImage(image, Rect(phase.x / scale, phase.y / scale, r.size.width, r.size.height));
      c->flush();
      rendition_ = gfx::Image::withBitmap(c->bitmap(), scale);
      if (kept.size() >= kSharedRenditions) kept.erase(kept.begin());
      kept.push_back({contents_, r.size, scale, phase, rendition_});
    }
    renditionOf_ = contents_;
    renditionSize_ = r.size;
    renditionScale_ = scale;
    renditionPhase_ = phase;
    renditionOpaque_ = aligned && rendition_->isOpaque();
  }
  ctx.drawBackingImage(*rendition_, stored, coverDraw_ && renditionOpaque_, renditionOpaque_);
}

bool Layer::drawsContent() const {
  if (!ownerView_) return !delegate_.expired();
  // These classes never draw their own content: no store to make and scan.
  const std::type_info& type = typeid(*ownerView_);
  if (type == typeid(View) || type == typeid(ImageView) || type == typeid(ScrollView)) return false;
  if (viewClassesDrawingNothing().count(std::type_index(type))) return false;
  return ownerView_->hasContentToDraw();
}

void Layer::displayIfNeeded(double scale) {
  if (!needsDisplay_ && displayed_ && backingScale_ == scale && backingRect_ == bounds_) return;
  needsDisplay_ = false;
  displayed_ = true;
  drewStraight_ = false;
  backingScale_ = scale;
  backingRect_ = bounds_;
  backing_.reset();
  if (!drawsContent() || bounds_.size.width <= 0 || bounds_.size.height <= 0) return;
  auto c = gfx::Context::createBitmap(bounds_.size, scale);
  if (!c) return;
  c->translate(-bounds_.origin.x, -bounds_.origin.y);
  c->clipToRect(bounds_);
  const bool outerDefault = View::defaultDrawRectRan_;
  View::defaultDrawRectRan_ = false;
  drawInContext(*c);
  const bool painted = c->hasPainted();
  // A view class that kept the default drawRect never draws: its layers
  // make no store from now on.
  if (ownerView_ && View::defaultDrawRectRan_ && !painted)
    viewClassesDrawingNothing().insert(std::type_index(typeid(*ownerView_)));
  View::defaultDrawRectRan_ = outerDefault;
  c->flush();
  // Nothing painted: the bitmap is still blank, no need to look.
  if (!painted) return;
  std::shared_ptr<gfx::Bitmap> pixels = c->bitmap();
  c.reset();
  // Most views draw nothing of their own: keep no store for them.
  // A row is blank when its first pixel is and every pixel equals the one
  // before it: one wide library compare per row instead of a pixel loop.
  const std::size_t rowBytes = (static_cast<std::size_t>(pixels->width()) - 1) * 4;
  for (int y = 0; y < pixels->height(); ++y) {
    const std::uint32_t* row = pixels->row(y);
    if (row[0] != 0 || std::memcmp(row, row + 1, rowBytes) != 0) {
      backing_ = gfx::Image::withBitmap(std::move(pixels), scale);
      return;
    }
  }
}

}  // namespace ui
