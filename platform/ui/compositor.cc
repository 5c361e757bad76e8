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

}  // namespace

// Walks the tree with each layer's bounds-to-device transform: records where
// each subtree shows now (within the bounds of the ancestors that clip to
// theirs) and collects, for changed layers, where they showed before and
// where they show now.
class CompositorWalk {
 public:
  std::vector<Rect> damage;
  bool animating = false;

  Rect visit(Layer& l, const AffineTransform& toDevice, const std::optional<Rect>& clip) {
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
    l.animatedLastFrame_ = live;
    if (l.mask_ && l.mask_->changed_) {
      l.mask_->changed_ = false;
      l.changed_ = true;
    }
    Rect shown;
    l.drawsOutside_ = dynamic_cast<const ShapeLayer*>(&l) != nullptr;
    if (!l.hidden_ && l.opacity_ > 0.001) {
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
        Rect mine = toDevice.apply(l.bounds_).insetBy(-1, -1).integral();
        inner = clip ? clip->intersection(mine) : mine;
      }
      for (auto& sub : l.sublayers_) {
        Rect r = visit(*sub, sub->transformToSuperlayer().concat(toDevice), inner);
        l.drawsOutside_ = l.drawsOutside_ || sub->drawsOutside_;
        if (l.masksToBounds_) r = r.intersection(own);
        if (!r.isNull()) shown = unite(shown, r);
      }
    } else {
      // Hidden subtrees show nothing; what they showed is damaged through them.
      forget(l);
    }
    // Edges drawn with antialiasing reach into the next pixel.
    if (!shown.isEmpty()) shown = shown.insetBy(-1, -1).integral();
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
  double now_ = rl::monotonicNow();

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
  CompositorWalk walk;
  AffineTransform toDevice = AffineTransform::makeTranslation(-b.origin.x, -b.origin.y)
                                 .concat(AffineTransform::makeScale(scale, scale));
  walk.visit(layer, toDevice, std::nullopt);
  Rect whole(0, 0, std::ceil(b.size.width * scale), std::ceil(b.size.height * scale));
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
    ctx_->clearRect(points);
    // Animated frames are composited whole: no layer is left out.
    Layer::setCullRect(walk.animating ? nullptr : &d);
    layer.renderInContext(*ctx_);
    Layer::setCullRect(nullptr);
    ctx_->restore();
  }
  ctx_->flush();
}

const gfx::Bitmap* Compositor::frame() const { return ctx_ ? ctx_->bitmap().get() : nullptr; }

std::shared_ptr<gfx::Image> Compositor::image() const { return ctx_ ? ctx_->makeImage() : nullptr; }

}  // namespace ui
