#include "platform/ui/compositor.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "platform/runloop/clock.h"
#include "platform/ui/device.h"
#include "platform/ui/layer.h"
#include "platform/ui/view.h"

namespace ui {

namespace {

Rect unite(const Rect& a, const Rect& b) {
  if (a.isEmpty()) return b;
  if (b.isEmpty()) return a;
  return a.unionWith(b);
}

// Merges overlapping rectangles; many small ones become their bounding box.
std::vector<Rect> coalesce(std::vector<Rect> rects) {
  rects.erase(std::remove_if(rects.begin(), rects.end(), [](const Rect& r) { return r.isEmpty(); }),
              rects.end());
  for (bool merged = true; merged;) {
    merged = false;
    for (std::size_t i = 0; i < rects.size() && !merged; ++i) {
      for (std::size_t j = i + 1; j < rects.size(); ++j) {
        if (!rects[i].intersects(rects[j])) continue;
        rects[i] = rects[i].unionWith(rects[j]);
        rects.erase(rects.begin() + static_cast<std::ptrdiff_t>(j));
        merged = true;
        break;
      }
    }
  }
  if (rects.size() > 8) {
    Rect all;
    for (const Rect& r : rects) all = unite(all, r);
    rects = {all};
  }
  return rects;
}

// The device pixels wholly inside r.
Rect innerPixels(const Rect& r) {
  if (r.isNull()) return r;
  const double x0 = std::ceil(r.minX()), y0 = std::ceil(r.minY());
  const double x1 = std::floor(r.maxX()), y1 = std::floor(r.maxY());
  if (x1 <= x0 || y1 <= y0) return Rect::null();
  return Rect(x0, y0, x1 - x0, y1 - y0);
}

bool wholePixels(const Rect& r) {
  auto whole = [](double v) { return std::abs(v - std::round(v)) < 1e-6; };
  return whole(r.minX()) && whole(r.minY()) && whole(r.maxX()) && whole(r.maxY());
}

}  // namespace

// Walks the tree with each layer's bounds-to-device transform: records where
// each subtree shows now (within the bounds of the ancestors that clip to
// theirs) and collects, for changed layers, where they showed before and
// where they show now.
class CompositorWalk {
 public:
  explicit CompositorWalk(double scale) : scale_(scale) {}

  std::vector<Rect> damage;
  bool animating = false;
  // Layers that paint opaque pixels over a device rectangle, drawn as they
  // are placed (no animation, fade, mask or turn on the way), in tree order.
  std::vector<std::pair<Layer*, Rect>> covers;

  // The last of those that covers the whole area.
  Layer* coverFor(const Rect& area) const {
    for (auto it = covers.rbegin(); it != covers.rend(); ++it)
      if (it->second.contains(area)) return it->first;
    return nullptr;
  }

  // Of those drawn after `cover`, the one covering the most of the area
  // (and that part), when it is enough to be worth leaving out below it.
  std::pair<Layer*, Rect> occluderFor(const Rect& area, const Layer* cover) const {
    constexpr double kMinPixels = 64 * 64;
    auto it = covers.begin();
    if (cover)
      it = std::find_if(covers.begin(), covers.end(), [&](const auto& c) { return c.first == cover; }) + 1;
    std::pair<Layer*, Rect> best{nullptr, Rect::null()};
    double most = kMinPixels;
    for (; it != covers.end(); ++it) {
      const Rect part = it->second.intersection(area);
      if (part.isNull()) continue;
      const double pixels = part.size.width * part.size.height;
      if (pixels >= most) {
        most = pixels;
        best = {it->first, part};
      }
    }
    return best;
  }

  // `coverClip`: the pixels the ancestors' clips leave whole, when the way
  // down can cover (null otherwise).
  Rect visit(Layer& l, const AffineTransform& toDevice, const std::optional<Rect>& clip,
             const std::optional<Rect>& coverClip) {
    // Only an animation within its active time changes what shows from
    // frame to frame: one that has ended shows a fixed value (its last, or
    // the model's) until its timer removes it. The first frame after it
    // ended shows that value where the layer is.
    bool live = false;
    for (const auto& r : l.animations_) {
      if (now_ < r.animation->endTime()) {
        live = true;
        break;
      }
    }
    if (live) {
      animating = true;
    } else if (l.animatedLastFrame_) {
      l.changed_ = true;
    }
    for (const Rect& r : l.lostDamage_) damage.push_back(r);
    l.lostDamage_.clear();
    if (l.mask_ && l.mask_->changed_) {
      l.mask_->changed_ = false;
      l.changed_ = true;
    }
    Rect shown;
    l.drawsOutside_ = dynamic_cast<const ShapeLayer*>(&l) != nullptr;
    // A layer faded out in the model still shows while its fade runs, and
    // where it showed then is damaged in the frame after.
    const bool fading = live || l.animatedLastFrame_;
    l.animatedLastFrame_ = live;
    if (!l.hidden_ && (l.opacity_ > 0.001 || fading)) {
      Rect area = l.bounds_;
      if (l.contents_)
        area = unite(area, contentRect(l.contentsGravity_, l.contents_->size(), l.bounds_));
      if (l.shadowOpacity_ > 0) {
        double spread = 2 * l.shadowRadius_ + std::abs(l.shadowOffset_.width) +
                        std::abs(l.shadowOffset_.height);
        area = area.insetBy(-spread, -spread);
      }
      Rect own = toDevice.apply(area);
      shown = own;
      std::optional<Rect> inner = clip;
      if (l.masksToBounds_) {
        Rect mine = toDevice.apply(l.bounds_).integral();
        inner = clip ? clip->intersection(mine) : mine;
      }
      std::optional<Rect> innerCover = coverClip;
      if (innerCover) innerCover = coverPlace(l, toDevice, *innerCover);
      for (auto& sub : l.sublayers_) {
        Rect r = visit(*sub, sub->transformToSuperlayer().concat(toDevice), inner, innerCover);
        l.drawsOutside_ = l.drawsOutside_ || sub->drawsOutside_;
        if (l.masksToBounds_) r = r.intersection(own);
        if (!r.isNull()) shown = unite(shown, r);
      }
    } else {
      // Hidden subtrees show nothing; what they showed is damaged through them.
      forget(l);
    }
    // Antialiased edges touch only the pixels they cross; a shape's path
    // may reach a little past the layer.
    if (!shown.isEmpty()) shown = (l.drawsOutside_ ? shown.insetBy(-1, -1) : shown).integral();
    if (clip && !shown.isEmpty()) shown = shown.intersection(*clip);
    if (l.changed_) {
      damage.push_back(l.shownRect_);
      damage.push_back(shown);
      l.changed_ = false;
    }
    l.shownRect_ = shown;
    return shown;
  }

 private:
  double scale_;
  double now_ = rl::monotonicNow();

  // Notes whether the layer covers pixels with opaque ones, drawn as the
  // walk sees it; answers what its sublayers may cover (null: nothing).
  std::optional<Rect> coverPlace(Layer& l, const AffineTransform& toDevice, const Rect& clip) {
    const bool upright = toDevice.b == 0 && toDevice.c == 0 && toDevice.a > 0 && toDevice.d > 0;
    // What renderBody draws otherwise: a group, a mask, values of an
    // animation, a rounded clip.
    if (!upright || l.opacity_ < 0.999 || l.mask_ || !l.animations_.empty() ||
        (l.masksToBounds_ && l.cornerRadius_ > 0))
      return std::nullopt;
    const Rect bounds = toDevice.apply(l.bounds_);
    const Rect within = l.masksToBounds_ ? clip.intersection(innerPixels(bounds)) : clip;
    if (within.isNull()) return std::nullopt;
    Rect opaque = Rect::null();
    if (l.backgroundColor_ && !l.backgroundColor_->isPattern() &&
        l.backgroundColor_->alpha() >= 1 && l.cornerRadius_ <= 0)
      opaque = innerPixels(bounds);
    // The contents as last drawn, copied pixel for pixel; or an opaque image
    // at the frame's scale, shown pixel for pixel, not drawn yet (as on a
    // page just built).
    const auto oneToOne = [&](const Image& image, const Rect& r) {
      return toDevice.a == scale_ && toDevice.d == scale_ && image.scale() == scale_ &&
             image.size() == r.size &&
             image.orientation() == gfx::ImageOrientation::Up && !image.isResizable() &&
             image.bitmap() && image.isOpaque();
    };
    if (l.contents_ && dynamic_cast<const ShapeLayer*>(&l) == nullptr) {
      const Rect r = contentRect(l.contentsGravity_, l.contents_->size(), l.bounds_);
      const Rect shown = toDevice.apply(r);
      const bool stored = l.rendition_ && l.renditionOpaque_ && l.renditionOf_ == l.contents_ &&
                          l.renditionScale_ == scale_ && r.size == l.renditionSize_;
      if ((stored || oneToOne(*l.contents_, r)) && wholePixels(shown) &&
          (opaque.isNull() ||
           shown.size.width * shown.size.height > opaque.size.width * opaque.size.height))
        opaque = Rect(std::round(shown.minX()), std::round(shown.minY()),
                      std::round(shown.size.width), std::round(shown.size.height));
    }
    if (!opaque.isNull()) {
      opaque = opaque.intersection(within);
      if (!opaque.isEmpty()) covers.emplace_back(&l, opaque);
    }
    return within;
  }

  void forget(Layer& l) {
    for (auto& sub : l.sublayers_) {
      if (sub->changed_) damage.push_back(sub->shownRect_);
      sub->changed_ = true;  // shown again in full once the ancestor shows
      sub->shownRect_ = Rect();
      forget(*sub);
    }
  }
};

Compositor::Compositor(std::shared_ptr<View> root, double scale)
    : root_(std::move(root)), scale_(scale) {}

Compositor::~Compositor() = default;

void Compositor::render() {
  damage_.clear();
  if (!root_) return;
  root_->layoutIfNeeded();
  Layer& layer = *root_->layer();
  Rect b = layer.bounds();
  double scale = scale_ > 0 ? scale_ : Screen::mainScreen().scale();
  bool full = !ctx_ || b != frameRect_ || scale != ctx_->scale();
  if (full) {
    ctx_ = gfx::Context::createBitmap(b.size, scale);
    frameRect_ = b;
    if (!ctx_) return;
  }
  CompositorWalk walk(scale);
  AffineTransform toDevice = AffineTransform::makeTranslation(-b.origin.x, -b.origin.y)
                                 .concat(AffineTransform::makeScale(scale, scale));
  const Rect whole(0, 0, std::ceil(b.size.width * scale), std::ceil(b.size.height * scale));
  walk.visit(layer, toDevice, std::nullopt, whole);
  if (full || walk.animating) {
    damage_ = {whole};
  } else {
    for (Rect& r : walk.damage) r = r.intersection(whole);
    damage_ = coalesce(std::move(walk.damage));
  }
  for (const Rect& d : damage_) {
    Rect points(d.origin.x / scale + b.origin.x, d.origin.y / scale + b.origin.y,
                d.size.width / scale, d.size.height / scale);
    ctx_->save();
    ctx_->translate(-b.origin.x, -b.origin.y);
    ctx_->clipToRect(points);
    // Under a layer that covers the area with opaque pixels nothing shows:
    // neither what the frame held there nor the layers below it.
    Layer* cover = walk.coverFor(d);
    const auto [occluder, occluded] = walk.occluderFor(d, cover);
    if (!cover) {
      // What the occluder will cover need not be cleared either.
      ctx_->save();
      if (occluder) ctx_->clipOutDeviceRect(occluded);
      ctx_->clearRect(points);
      ctx_->restore();
    }
    // Animated frames are composited whole: no layer is left out.
    Layer::setCullRect(walk.animating ? nullptr : &d);
    Layer::setCover(cover);
    Layer::setOccluder(occluder, occluded);
    layer.renderInContext(*ctx_);
    const bool covered = Layer::coverReached() && Layer::occluderReached();
    Layer::setCover(nullptr);
    Layer::setOccluder(nullptr, Rect::null());
    if (!covered) {
      // It did not draw after all: the area is drawn in full.
      ctx_->clearRect(points);
      layer.renderInContext(*ctx_);
    }
    Layer::setCullRect(nullptr);
    ctx_->restore();
  }
  ctx_->flush();
}

const gfx::Bitmap* Compositor::frame() const { return ctx_ ? ctx_->bitmap().get() : nullptr; }

std::shared_ptr<gfx::Image> Compositor::image() const { return ctx_ ? ctx_->makeImage() : nullptr; }

}  // namespace ui
