/*
 * Implements a layer that fills and strokes a vector path, with path, colors, line width and
 * stroke range readable and settable by key path. Each setter calls touch() and reports the old
 * and new values through willChange before storing. valueForKeyPath and setValueForKeyPath map the
 * key strings onto those fields and setters, falling back to Layer for other keys. renderContent
 * draws the base content, fills the path, then strokes only the part between strokeStart and
 * strokeEnd, cut out by trimPath from a flattened copy of the path.
 */
#include <algorithm>
#include <cmath>
#include <vector>

#include "platform/ui/layer.h"
#include "platform/ui/layer_internal.h"

namespace ui {

using gfx::Path;

void ShapeLayer::setPath(Path p) {
  touch();
  willChange("path", path_, p);
  path_ = std::move(p);
}
void ShapeLayer::setFillColor(std::optional<Color> c) {
  touch();
  // willChange is reported only when both the old and new colors exist, so setting a color from
  // none or clearing it gives no change values.
  if (c && fillColor_) willChange("fillColor", *fillColor_, *c);
  fillColor_ = std::move(c);
}
void ShapeLayer::setStrokeColor(std::optional<Color> c) {
  touch();
  if (c && strokeColor_) willChange("strokeColor", *strokeColor_, *c);
  strokeColor_ = std::move(c);
}
void ShapeLayer::setLineWidth(double w) {
  touch();
  willChange("lineWidth", lineWidth_, w);
  lineWidth_ = w;
}
void ShapeLayer::setStrokeStart(double s) {
  touch();
  willChange("strokeStart", strokeStart_, s);
  strokeStart_ = s;
}
void ShapeLayer::setStrokeEnd(double e) {
  touch();
  willChange("strokeEnd", strokeEnd_, e);
  strokeEnd_ = e;
}

AnimValue ShapeLayer::valueForKeyPath(const std::string& k) const {
  if (k == "path") return path_;
  // A missing color reads as an empty AnimValue.
  if (k == "fillColor") return fillColor_ ? AnimValue(*fillColor_) : AnimValue{};
  if (k == "strokeColor") return strokeColor_ ? AnimValue(*strokeColor_) : AnimValue{};
  if (k == "lineWidth") return lineWidth_;
  if (k == "strokeStart") return strokeStart_;
  if (k == "strokeEnd") return strokeEnd_;
  return Layer::valueForKeyPath(k);
}

bool ShapeLayer::setValueForKeyPath(const std::string& k, const AnimValue& v) {
  // Each key is handled only when the value holds the matching type; any other pairing falls
  // through to Layer.
  auto d = detail::as<double>(v);
  if (k == "path" && detail::as<Path>(v)) return setPath(std::get<Path>(v)), true;
  if (k == "fillColor" && detail::as<Color>(v)) return setFillColor(std::get<Color>(v)), true;
  if (k == "strokeColor" && detail::as<Color>(v)) return setStrokeColor(std::get<Color>(v)), true;
  if (k == "lineWidth" && d) return setLineWidth(*d), true;
  if (k == "strokeStart" && d) return setStrokeStart(*d), true;
  if (k == "strokeEnd" && d) return setStrokeEnd(*d), true;
  return Layer::setValueForKeyPath(k, v);
}

namespace {

// The part of a path between fractions `from` and `to` of its length
// (curves measured by flattening).
Path trimPath(const Path& path, double from, double to) {
  // The full range returns the path as it is, without flattening.
  if (from <= 0 && to >= 1) return path;
  // Flattens into one polyline per subpath; a Line or Curve before any Move starts a polyline at
  // cur.
  std::vector<std::vector<Point>> subpaths;
  Point cur, start;
  for (const auto& e : path.elements()) {
    switch (e.op) {
      case Path::Op::Move:
        cur = start = e.pts[0];
        subpaths.push_back({cur});
        break;
      case Path::Op::Line:
        if (subpaths.empty()) subpaths.push_back({cur});
        subpaths.back().push_back(e.pts[0]);
        cur = e.pts[0];
        break;
      case Path::Op::Curve: {
        if (subpaths.empty()) subpaths.push_back({cur});
        // Samples the cubic Bézier from cur at 16 even parameter steps.
        for (int i = 1; i <= 16; ++i) {
          double t = i / 16.0, u = 1 - t;
          Point p{u * u * u * cur.x + 3 * u * u * t * e.pts[0].x + 3 * u * t * t * e.pts[1].x +
                      t * t * t * e.pts[2].x,
                  u * u * u * cur.y + 3 * u * u * t * e.pts[0].y + 3 * u * t * t * e.pts[1].y +
                      t * t * t * e.pts[2].y};
          subpaths.back().push_back(p);
        }
        cur = e.pts[2];
        break;
      }
      case Path::Op::Close:
        // Close adds a segment back to the subpath's start, so its length counts towards the
        // stroke.
        if (!subpaths.empty()) subpaths.back().push_back(start);
        cur = start;
        break;
    }
  }
  double total = 0;
  for (const auto& sp : subpaths)
    for (size_t i = 1; i < sp.size(); ++i)
      total += std::hypot(sp[i].x - sp[i - 1].x, sp[i].y - sp[i - 1].y);
  Path out;
  // A zero-length path or an empty range yields an empty path.
  if (total <= 0 || to <= from) return out;
  // Walks segments by cumulative length pos and keeps each segment's overlap with a..b. For
  // example, a 100-point line with from 0.25 and to 0.5 keeps points 25 to 50.
  double a = from * total, b = to * total, pos = 0;
  for (const auto& sp : subpaths) {
    bool drawing = false;
    for (size_t i = 1; i < sp.size(); ++i) {
      Point p = sp[i - 1], q = sp[i];
      double len = std::hypot(q.x - p.x, q.y - p.y);
      double s0 = std::max(a, pos), s1 = std::min(b, pos + len);
      if (len > 0 && s1 > s0) {
        Point x = detail::lerp(p, q, (s0 - pos) / len);
        Point y = detail::lerp(p, q, (s1 - pos) / len);
        // A new moveTo follows any gap or new subpath, so kept pieces join only while consecutive
        // segments overlap the range.
        if (!drawing) out.moveTo(x);
        out.lineTo(y);
        drawing = true;
      } else {
        drawing = false;
      }
      pos += len;
    }
  }
  return out;
}

}  // namespace

void ShapeLayer::renderContent(gfx::Context& ctx) {
  Layer::renderContent(ctx);
  if (path_.isEmpty()) return;
  if (fillColor_ && !fillColor_->isClear()) {
    ctx.setFillColor(*fillColor_);
    ctx.beginPath();
    ctx.addPath(path_);
    ctx.fillPath();
  }
  if (strokeColor_ && !strokeColor_->isClear() && lineWidth_ > 0) {
    // Stroke fractions are clamped to 0..1; a start at or past the end leaves nothing to stroke.
    Path stroke =
        trimPath(path_, std::clamp(strokeStart_, 0.0, 1.0), std::clamp(strokeEnd_, 0.0, 1.0));
    if (stroke.isEmpty()) return;
    ctx.setStrokeColor(*strokeColor_);
    ctx.setLineWidth(lineWidth_);
    ctx.setLineCap(lineCap_);
    ctx.setLineJoin(lineJoin_);
    // The dash pattern applies only to this stroke and is reset afterwards, so later drawing on
    // the context is not dashed.
    if (!dash_.empty()) ctx.setLineDash(0, dash_);
    ctx.beginPath();
    ctx.addPath(stroke);
    ctx.strokePath();
    if (!dash_.empty()) ctx.setLineDash(0, {});
  }
}

}  // namespace ui
