#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/runloop/clock.h"
#include "platform/ui/layer.h"
#include "platform/ui/layer_internal.h"

namespace ui {

namespace {

// Set by a compositor while it redraws part of a frame (device pixels).
const Rect* g_cull = nullptr;
// The layer covering that part opaquely, until the drawing reaches it.
Layer* g_cover = nullptr;
Layer* g_coverMarked = nullptr;
// A layer covering part of it opaquely, and that part, until the drawing
// reaches it.
Layer* g_occluder = nullptr;
Rect g_occluded;

}  // namespace

void Layer::setCullRect(const Rect* deviceRect) { g_cull = deviceRect; }

void Layer::setCover(Layer* layer) {
  for (Layer* l = g_coverMarked; l; l = l->superlayer_) l->coverPath_ = false;
  g_cover = g_coverMarked = layer;
  for (Layer* l = layer; l; l = l->superlayer_) l->coverPath_ = true;
}

bool Layer::coverReached() { return g_cover == nullptr; }

void Layer::setOccluder(Layer* layer, const Rect& deviceRect) {
  g_occluder = layer;
  g_occluded = deviceRect;
}

bool Layer::occluderReached() { return g_occluder == nullptr; }

void Layer::withPresentation(const std::function<void()>& body) {
  // Most layers run no animation: nothing to swap (nor a clock to read).
  if (animations_.empty()) {
    body();
    return;
  }
  // Show the presentation values: swap them in, render, put the model back.
  std::vector<std::pair<std::string, AnimValue>> saved;
  bool outer = !detail::g_presenting;
  detail::g_presenting = true;
  double now = rl::monotonicNow();
  for (const auto& r : animations_) {
    const std::string& k = r.animation->keyPath();
    AnimValue model = valueForKeyPath(k);
    AnimValue shown = r.animation->valueAt(now, model);
    if (std::holds_alternative<std::monostate>(shown)) continue;
    saved.emplace_back(k, model);
    setValueForKeyPath(k, shown);
  }
  body();
  for (auto it = saved.rbegin(); it != saved.rend(); ++it)
    setValueForKeyPath(it->first, it->second);
  if (outer) detail::g_presenting = false;
}

bool Layer::leftOutOfFrame() const {
  // A compositor redrawing part of its frame skips what lies outside it
  // (or only touches its edge).
  if (g_cull) {
    const Rect common = g_cull->intersection(shownRect_);
    if (common.isNull() || common.size.width <= 0 || common.size.height <= 0) return true;
  }
  // Under a layer that covers the area with opaque pixels nothing shows.
  return g_cover && !coverPath_;
}

void Layer::renderPlaced(gfx::Context& ctx) {
  // Neither depends on presentation values: decided before swapping them.
  if (leftOutOfFrame()) return;
  withPresentation([&] {
    if (hidden_) return;
    ctx.save();
    Point origin{-anchorPoint_.x * bounds_.size.width, -anchorPoint_.y * bounds_.size.height};
    ctx.translate(position_.x, position_.y);
    ctx.concat(detail::flatten(transform_, origin, bounds_.size));
    ctx.translate(origin.x - bounds_.origin.x, origin.y - bounds_.origin.y);
    // The state saved here is restored right after the body: it serves it.
    renderBody(ctx, true);
    ctx.restore();
  });
}

void Layer::renderInContext(gfx::Context& ctx) {
  withPresentation([&] { renderBody(ctx, false); });
}

void Layer::renderBody(gfx::Context& ctx, bool saved) {
  if (hidden_ || opacity_ <= 0.001) return;
  if (leftOutOfFrame()) return;
  // Under a layer that covers the area with opaque pixels nothing shows:
  // what is painted before it is left out, and its ancestors paint only
  // what lies above it (their borders).
  bool under = false;
  bool covers = false;
  if (g_cover) {
    if (g_cover == this) {
      g_cover = nullptr;
      covers = true;
    } else {
      under = true;
    }
  }
  if (!saved) ctx.save();
  bool group = opacity_ < 0.999;
  if (group) {
    // The group's scratch surface spans the clip: in a compositor's frame,
    // keep it to where the subtree shows rather than the damaged area.
    if (g_cull && !drawsOutside_) ctx.clipToDeviceRect(shownRect_);
    ctx.beginTransparencyLayer(opacity_);
  }

  if (!under && shadowOpacity_ > 0 && shadowColor_ && !shadowColor_->isClear()) {
    std::optional<gfx::Path> shape = shadowPath_;
    if (!shape && backgroundColor_ && !backgroundColor_->isClear())
      shape = detail::roundedBounds(bounds_, cornerRadius_);
    if (shape) {
      ctx.save();
      // Only the shadow shows: the shape itself is clipped away.
      Rect big = shape->boundingBox().insetBy(-10000, -10000);
      ctx.beginPath();
      ctx.addRect(big);
      ctx.addPath(*shape);
      ctx.clip(true);
      Color c = shadowColor_->withAlpha(shadowColor_->alpha() * shadowOpacity_);
      ctx.setShadow(shadowOffset_, shadowRadius_, c);
      ctx.setFillColor(Color::blackColor());
      ctx.beginPath();
      ctx.addPath(*shape);
      ctx.fillPath();
      ctx.restore();
    }
  }

  if (mask_) {
    auto mctx = gfx::Context::createBitmap(bounds_.size, ctx.scale());
    if (mctx) {
      mctx->translate(-bounds_.origin.x, -bounds_.origin.y);
      mask_->renderPlaced(*mctx);
      auto img = mctx->makeImage();
      if (img) ctx.clipToMask(bounds_, *img);
    }
  }

  if (masksToBounds_) {
    ctx.beginPath();
    ctx.addPath(detail::roundedBounds(bounds_, cornerRadius_));
    ctx.clip();
  }
  if (!under) {
    if (g_occluder == this) g_occluder = nullptr;
    coverDraw_ = covers;
    // What an opaque layer drawn later hides is not painted first.
    const Rect hidden = g_occluder ? shownRect_.intersection(g_occluded) : Rect::null();
    if (hidden.isNull() || hidden.size.width <= 0 || hidden.size.height <= 0) {
      renderContent(ctx);
    } else if (hidden != shownRect_) {
      ctx.save();
      ctx.clipOutDeviceRect(g_occluded);
      renderContent(ctx);
      ctx.restore();
    }
    coverDraw_ = false;
  }

  if (!sublayers_.empty()) {
    // Each sublayer restores what it changes: only a sublayer transform
    // needs a state of its own.
    const bool transformed = !sublayerTransform_.isIdentity();
    if (transformed) {
      ctx.save();
      Point c{bounds_.origin.x + anchorPoint_.x * bounds_.size.width,
              bounds_.origin.y + anchorPoint_.y * bounds_.size.height};
      ctx.translate(c.x, c.y);
      ctx.concat(detail::flatten(sublayerTransform_, Point{-c.x, -c.y}, bounds_.size));
      ctx.translate(-c.x, -c.y);
    }
    // Most layers never set a z position: their order is the tree's, drawn
    // with no copy of the list; each one drawn is held while it draws, in
    // case drawing changes the tree.
    if (std::any_of(sublayers_.begin(), sublayers_.end(),
                    [](const auto& l) { return l->zPosition_ != 0; })) {
      auto order = sublayers_;
      std::stable_sort(order.begin(), order.end(),
                       [](const auto& a, const auto& b) { return a->zPosition_ < b->zPosition_; });
      for (auto& s : order) s->renderPlaced(ctx);
    } else {
      for (std::size_t i = 0; i < sublayers_.size(); ++i) {
        if (sublayers_[i]->leftOutOfFrame()) continue;
        std::shared_ptr<Layer> s = sublayers_[i];
        s->renderPlaced(ctx);
      }
    }
    if (transformed) ctx.restore();
  }

  if (borderWidth_ > 0) {
    ctx.setStrokeColor(borderColor_);
    ctx.setLineWidth(borderWidth_);
    Rect inner = bounds_.insetBy(borderWidth_ / 2, borderWidth_ / 2);
    ctx.beginPath();
    ctx.addPath(detail::roundedBounds(inner, std::max(0.0, cornerRadius_ - borderWidth_ / 2)));
    ctx.strokePath();
  }

  if (group) ctx.endTransparencyLayer();
  if (!saved) ctx.restore();
}

}  // namespace ui
