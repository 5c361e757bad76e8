/*
 * Draws into a Bitmap through a cairo context that is scaled from points to device pixels. Line
 * settings, transform, clip and path live in cairo's own save stack. Colours, alpha, shadow and a
 * pending mask live in a parallel vector of State, and save and restore move both stacks by one
 * level. Fills, strokes and image draws go through paintWithShadow, which first paints a blurred
 * copy of the shape's coverage whenever a shadow colour is set. Images that sit on whole device
 * pixels take shortcuts: they are copied pixel for pixel, or smoothed once into ScalingStore and
 * copied from there on later draws.
 */
#include "platform/gfx/context.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <mutex>

#include "platform/gfx/codec_internal.h"
#include "platform/gfx/image_internal.h"

namespace gfx {

// The per-level settings that cairo has no slot for. A copy is pushed by save and dropped by
// restore, and the top of the stack is always the live state.
struct Context::State {
  Color fill = Color::blackColor();
  Color stroke = Color::blackColor();
  double alpha = 1.0;
  Size shadowOffset;
  double shadowBlur = 0;
  std::optional<Color> shadowColor;
  // A mask applied to a group opened by clipToMask, when this state is popped.
  std::shared_ptr<const Image> mask;
  Rect maskRect;
};

namespace {

// The return after the switch covers a value outside the listed modes, which then draws as Normal.
cairo_operator_t toCairo(BlendMode m) {
  switch (m) {
    case BlendMode::Normal:
      return CAIRO_OPERATOR_OVER;
    case BlendMode::Multiply:
      return CAIRO_OPERATOR_MULTIPLY;
    case BlendMode::Screen:
      return CAIRO_OPERATOR_SCREEN;
    case BlendMode::Overlay:
      return CAIRO_OPERATOR_OVERLAY;
    case BlendMode::Clear:
      return CAIRO_OPERATOR_CLEAR;
    case BlendMode::Copy:
      return CAIRO_OPERATOR_SOURCE;
  }
  return CAIRO_OPERATOR_OVER;
}

// Replays a Path's elements onto cr's current path in user space. Nothing already on that path is
// cleared first.
void addPathTo(cairo_t* cr, const Path& path) {
  for (const Path::Element& e : path.elements()) {
    switch (e.op) {
      case Path::Op::Move:
        cairo_move_to(cr, e.pts[0].x, e.pts[0].y);
        break;
      case Path::Op::Line:
        cairo_line_to(cr, e.pts[0].x, e.pts[0].y);
        break;
      case Path::Op::Curve:
        cairo_curve_to(cr, e.pts[0].x, e.pts[0].y, e.pts[1].x, e.pts[1].y, e.pts[2].x, e.pts[2].y);
        break;
      case Path::Op::Close:
        cairo_close_path(cr);
        break;
    }
  }
}

// Three box blurs approximate a gaussian of the given sigma (in pixels) on an
// 8-bit alpha plane.
void blurAlpha(std::vector<std::uint8_t>& a, int w, int h, double sigma) {
  // At sigma 0.25 the width below already works out to 1, which is a one-pixel box that changes
  // nothing, so such small blurs are skipped.
  if (sigma <= 0.25) return;
  // Box width from sigma. For sigma 2: 2 * 3 * 2.5066 / 4 = 3.76, plus 0.5 floors to 4, so r = 2
  // and the window holds 2r + 1 = 5 samples.
  int d = std::max(1, static_cast<int>(std::floor(sigma * 3 * std::sqrt(2 * M_PI) / 4 + 0.5)));
  int r = d / 2;
  std::vector<std::uint8_t> tmp(a.size());
  // One box pass over every row (horiz) or every column. at and out index the same line in src and
  // dst, whichever direction is used.
  auto pass = [&](std::vector<std::uint8_t>& src, std::vector<std::uint8_t>& dst, bool horiz) {
    int lines = horiz ? h : w, len = horiz ? w : h;
    for (int l = 0; l < lines; ++l) {
      auto at = [&](int i) -> std::uint8_t& {
        return horiz ? src[std::size_t(l) * w + i] : src[std::size_t(i) * w + l];
      };
      auto out = [&](int i) -> std::uint8_t& {
        return horiz ? dst[std::size_t(l) * w + i] : dst[std::size_t(i) * w + l];
      };
      int sum = 0, win = 2 * r + 1;
      // The first window is centred on sample 0. Samples outside the line count as 0, so coverage
      // fades at the plane's edges.
      for (int i = -r; i <= r; ++i) sum += (i >= 0 && i < len) ? at(i) : 0;
      for (int i = 0; i < len; ++i) {
        // The rounded mean of the window. Adding win / 2 rounds to nearest instead of down.
        out(i) = static_cast<std::uint8_t>((sum + win / 2) / win);
        int add = i + r + 1, sub = i - r;
        // Slides the window one step: it gains the sample r + 1 ahead and drops the one r behind.
        sum += (add < len ? at(add) : 0) - (sub >= 0 ? at(sub) : 0);
      }
    }
  };
  // Each round blurs rows into tmp and then columns back into a, so after three rounds the result
  // is back in the caller's vector.
  for (int k = 0; k < 3; ++k) {
    pass(a, tmp, true);
    pass(tmp, a, false);
  }
}

}  // namespace

std::unique_ptr<Context> Context::createBitmap(Size size, double scale, bool opaque) {
  // The negated tests also reject NaN sizes and scales.
  if (!(scale > 0) || !(size.width > 0) || !(size.height > 0)) return nullptr;
  // The epsilon keeps float noise from adding a pixel. For example, 100.0000000001 at scale 1
  // gives 100, while 10.25 at scale 2 gives 21.
  double pw = std::ceil(size.width * scale - 1e-9), ph = std::ceil(size.height * scale - 1e-9);
  // Each side is limited to 32767 pixels.
  if (pw > 32767 || ph > 32767) return nullptr;
  auto bitmap = Bitmap::create(static_cast<int>(pw), static_cast<int>(ph));
  if (!bitmap) return nullptr;
  // An opaque context starts with every pixel at 0xff000000 instead of zero.
  if (opaque) {
    for (int y = 0; y < bitmap->height(); ++y)
      std::fill_n(bitmap->row(y), bitmap->width(), 0xff000000u);
  }
  return std::unique_ptr<Context>(new Context(std::move(bitmap), size, scale));
}

Context::Context(std::shared_ptr<Bitmap> bitmap, Size size, double scale)
    : bitmap_(std::move(bitmap)), size_(size), scale_(scale) {
  // cairo_create takes its own reference to the surface, so the local one is released at once. The
  // bitmap_ member keeps the pixel memory alive.
  cairo_surface_t* s = internal::surfaceFor(*bitmap_);
  cr_ = cairo_create(s);
  cairo_surface_destroy(s);
  // One user unit becomes scale device pixels, so callers draw in points.
  cairo_scale(cr_, scale, scale);
  // The base State, which restore never pops.
  states_.emplace_back();
}

// Unwinds pending saves first, so that groups opened by clipToMask are popped and masked onto the
// bitmap before cairo goes away.
Context::~Context() {
  while (states_.size() > 1) restore();
  cairo_destroy(cr_);
}

Context::State& Context::state() { return states_.back(); }
const Context::State& Context::state() const { return states_.back(); }

// Writes pending cairo drawing into the bitmap's memory, and must come before the pixels are read
// or copied.
void Context::flush() { cairo_surface_flush(cairo_get_target(cr_)); }

void Context::save() {
  cairo_save(cr_);
  State s = state();
  // A mask belongs to the level that pushed its group. The new level starts without one, so that
  // clipToMask can open a group of its own there.
  s.mask.reset();
  states_.push_back(std::move(s));
}

void Context::restore() {
  // Unmatched restores leave the base level, and its cairo state, in place.
  if (states_.size() <= 1) return;
  State popped = std::move(states_.back());
  states_.pop_back();
  // This level opened a group in clipToMask. The group is popped before the cairo_restore below,
  // because it was pushed after this level's cairo_save.
  if (popped.mask) {
    cairo_pattern_t* group = cairo_pop_group(cr_);
    cairo_set_source(cr_, group);
    const Image& m = *popped.mask;
    auto bmp = internal::orientedBitmap(m);
    if (bmp) {
      cairo_save(cr_);
      cairo_surface_t* ms = internal::retainedSurface(bmp);
      cairo_pattern_t* mp = cairo_pattern_create_for_surface(ms);
      // Maps maskRect onto the mask's pixels. For example, a 50-pt-wide rect over a 100-px mask
      // scales by 0.5. The matrix is inverted because a pattern matrix maps user space to pattern
      // space.
      cairo_matrix_t mm;
      cairo_matrix_init_translate(&mm, popped.maskRect.origin.x, popped.maskRect.origin.y);
      cairo_matrix_scale(&mm, popped.maskRect.size.width / bmp->width(),
                         popped.maskRect.size.height / bmp->height());
      cairo_matrix_invert(&mm);
      cairo_pattern_set_matrix(mp, &mm);
      // PAD repeats the mask's edge pixels outside maskRect, where the group is masked by those
      // edges.
      cairo_pattern_set_extend(mp, CAIRO_EXTEND_PAD);
      cairo_restore(cr_);
      cairo_mask(cr_, mp);
      cairo_pattern_destroy(mp);
      cairo_surface_destroy(ms);
    }
    cairo_pattern_destroy(group);
  }
  // Matches the cairo_save made by save().
  cairo_restore(cr_);
}

void Context::translate(double tx, double ty) { cairo_translate(cr_, tx, ty); }
void Context::scaleBy(double sx, double sy) { cairo_scale(cr_, sx, sy); }
void Context::rotate(double angle) { cairo_rotate(cr_, angle); }
void Context::concat(const AffineTransform& t) {
  cairo_matrix_t m;
  cairo_matrix_init(&m, t.a, t.b, t.c, t.d, t.tx, t.ty);
  cairo_transform(cr_, &m);
}

AffineTransform Context::ctm() const {
  cairo_matrix_t m;
  cairo_get_matrix(cr_, &m);
  // Divides out the constructor's scale, so a fresh context reports identity. At scale 2, after
  // translate(10, 0), m.x0 is 20 and tx is returned as 10.
  return {m.xx / scale_, m.yx / scale_, m.xy / scale_, m.yy / scale_, m.x0 / scale_, m.y0 / scale_};
}

void Context::setFillColor(const Color& c) { state().fill = c; }
Color Context::fillColor() const { return state().fill; }
void Context::setStrokeColor(const Color& c) { state().stroke = c; }
// A negative width is drawn as width 0.
void Context::setLineWidth(double w) { cairo_set_line_width(cr_, std::max(0.0, w)); }
void Context::setLineCap(LineCap cap) {
  cairo_set_line_cap(cr_, cap == LineCap::Round    ? CAIRO_LINE_CAP_ROUND
                          : cap == LineCap::Square ? CAIRO_LINE_CAP_SQUARE
                                                   : CAIRO_LINE_CAP_BUTT);
}
void Context::setLineJoin(LineJoin join) {
  cairo_set_line_join(cr_, join == LineJoin::Round   ? CAIRO_LINE_JOIN_ROUND
                           : join == LineJoin::Bevel ? CAIRO_LINE_JOIN_BEVEL
                                                     : CAIRO_LINE_JOIN_MITER);
}
void Context::setMiterLimit(double limit) { cairo_set_miter_limit(cr_, limit); }
void Context::setLineDash(double phase, const std::vector<double>& lengths) {
  // An empty lengths vector turns dashing off.
  cairo_set_dash(cr_, lengths.data(), static_cast<int>(lengths.size()), phase);
}
// Resets the colours and cairo's line, blend, fill-rule and path settings. Alpha, shadow, mask,
// clip and the transform are kept.
void Context::resetDrawingState() {
  State& s = state();
  s.fill = Color::blackColor();
  s.stroke = Color::blackColor();
  cairo_set_line_width(cr_, 2.0);
  cairo_set_line_cap(cr_, CAIRO_LINE_CAP_BUTT);
  cairo_set_line_join(cr_, CAIRO_LINE_JOIN_MITER);
  cairo_set_miter_limit(cr_, 10.0);
  cairo_set_dash(cr_, nullptr, 0, 0);
  cairo_set_operator(cr_, CAIRO_OPERATOR_OVER);
  cairo_set_fill_rule(cr_, CAIRO_FILL_RULE_WINDING);
  cairo_new_path(cr_);
}

void Context::setAlpha(double alpha) { state().alpha = std::clamp(alpha, 0.0, 1.0); }
double Context::alpha() const { return state().alpha; }
void Context::setBlendMode(BlendMode mode) { cairo_set_operator(cr_, toCairo(mode)); }

// A clear colour is stored as no shadow, so paintWithShadow skips its scratch pass.
void Context::setShadow(Size offset, double blur, std::optional<Color> color) {
  State& s = state();
  s.shadowOffset = offset;
  s.shadowBlur = std::max(0.0, blur);
  s.shadowColor = (color && !color->isClear()) ? color : std::nullopt;
}

// Sets cr's source from a Color. A pattern with a bitmap tiles it, and the context alpha does not
// apply to it. Any other colour, including a pattern without a bitmap, paints its components.
void Context::setSource(cairo_t* cr, const Color& c) const {
  if (c.pattern() && c.pattern()->bitmap()) {
    const Image& img = *c.pattern();
    auto bmp = internal::orientedBitmap(img);
    if (bmp) {
      cairo_surface_t* s = internal::retainedSurface(bmp);
      cairo_pattern_t* p = cairo_pattern_create_for_surface(s);
      cairo_pattern_set_extend(p, CAIRO_EXTEND_REPEAT);
      cairo_matrix_t m;
      // The pattern space is user space times the image scale, so one tile spans the image's size
      // in points.
      cairo_matrix_init_scale(&m, img.scale(), img.scale());
      cairo_pattern_set_matrix(p, &m);
      cairo_set_source(cr, p);
      cairo_pattern_destroy(p);
      cairo_surface_destroy(s);
      return;
    }
  }
  // The colour's alpha times the context alpha. For example, 0.5 * 0.4 paints at 0.2.
  cairo_set_source_rgba(cr, c.red(), c.green(), c.blue(), c.alpha() * state().alpha);
}

// Runs op twice when a shadow is set. The first run goes on an A8 scratch surface whose coverage
// is blurred and painted in the shadow colour at the offset. The second run goes on cr_ itself, so
// the shape lands over its shadow.
void Context::paintWithShadow(const Rect& userBounds, const std::function<void(cairo_t*)>& op) {
  painted_ = true;
  const State& s = state();
  if (s.shadowColor && !userBounds.isNull() && !userBounds.isEmpty()) {
    // The blur radius as a device-pixel sigma. For blur 4 at scale 2, sigma is 4 and margin is
    // ceil(12) + 2 = 14 pixels.
    double sigma = s.shadowBlur * scale_ / 2;
    double margin = std::ceil(sigma * 3) + 2;
    // Device-space box of what the operation can touch.
    double xs[4], ys[4];
    // The four corners are transformed one by one, so that a rotated transform still gets a device
    // box that holds all of them.
    Rect b = userBounds.standardized();
    double cx[4] = {b.minX(), b.maxX(), b.minX(), b.maxX()};
    double cy[4] = {b.minY(), b.minY(), b.maxY(), b.maxY()};
    for (int i = 0; i < 4; ++i) {
      xs[i] = cx[i];
      ys[i] = cy[i];
      cairo_user_to_device(cr_, &xs[i], &ys[i]);
    }
    double x0 = std::floor(*std::min_element(xs, xs + 4)) - margin;
    double y0 = std::floor(*std::min_element(ys, ys + 4)) - margin;
    double x1 = std::ceil(*std::max_element(xs, xs + 4)) + margin;
    double y1 = std::ceil(*std::max_element(ys, ys + 4)) + margin;
    // Keep the scratch surface near the bitmap.
    double dx = s.shadowOffset.width * scale_, dy = s.shadowOffset.height * scale_;
    // Parts of the box that would land more than margin outside the bitmap after the offset are
    // cut. Their blurred coverage could not reach a visible pixel.
    x0 = std::max(x0, -dx - margin);
    y0 = std::max(y0, -dy - margin);
    x1 = std::min(x1, bitmap_->width() - dx + margin);
    y1 = std::min(y1, bitmap_->height() - dy + margin);
    int w = static_cast<int>(x1 - x0), h = static_cast<int>(y1 - y0);
    // An empty box, or one larger than 8192 on a side, gets no shadow. The shape itself is still
    // drawn below.
    if (w > 0 && h > 0 && w <= 8192 && h <= 8192) {
      cairo_surface_t* scratch = cairo_image_surface_create(CAIRO_FORMAT_A8, w, h);
      // With this offset, device point (x0, y0) falls on the scratch surface's first pixel, so
      // cr_'s transform can be reused unchanged.
      cairo_surface_set_device_offset(scratch, -x0, -y0);
      cairo_t* t = cairo_create(scratch);
      cairo_matrix_t m;
      cairo_get_matrix(cr_, &m);
      // The transform, path and line settings are copied so that op traces the same shape on the
      // scratch surface. op sets its own source and fill rule.
      cairo_set_matrix(t, &m);
      cairo_path_t* path = cairo_copy_path(cr_);
      cairo_append_path(t, path);
      cairo_path_destroy(path);
      cairo_set_line_width(t, cairo_get_line_width(cr_));
      cairo_set_line_cap(t, cairo_get_line_cap(cr_));
      cairo_set_line_join(t, cairo_get_line_join(cr_));
      cairo_set_miter_limit(t, cairo_get_miter_limit(cr_));
      int dashes = cairo_get_dash_count(cr_);
      if (dashes > 0) {
        std::vector<double> d(dashes);
        double phase = 0;
        cairo_get_dash(cr_, d.data(), &phase);
        cairo_set_dash(t, d.data(), dashes, phase);
      }
      op(t);
      cairo_destroy(t);
      cairo_surface_flush(scratch);
      unsigned char* data = cairo_image_surface_get_data(scratch);
      int stride = cairo_image_surface_get_stride(scratch);
      // A cairo stride may exceed w, so rows are packed into a tight plane for blurAlpha and then
      // copied back.
      std::vector<std::uint8_t> plane(std::size_t(w) * h);
      for (int y = 0; y < h; ++y)
        std::copy_n(data + std::size_t(y) * stride, w, &plane[std::size_t(y) * w]);
      blurAlpha(plane, w, h, sigma);
      for (int y = 0; y < h; ++y)
        std::copy_n(&plane[std::size_t(y) * w], w, data + std::size_t(y) * stride);
      // Tells cairo that the surface memory changed behind its back.
      cairo_surface_mark_dirty(scratch);
      // The offset is cleared so that cairo_mask_surface places the surface's first pixel at
      // exactly (x0 + dx, y0 + dy).
      cairo_surface_set_device_offset(scratch, 0, 0);
      cairo_save(cr_);
      // Under the identity matrix those mask coordinates are device pixels.
      cairo_identity_matrix(cr_);
      const Color& c = *s.shadowColor;
      cairo_set_source_rgba(cr_, c.red(), c.green(), c.blue(), c.alpha() * s.alpha);
      cairo_mask_surface(cr_, scratch, x0 + dx, y0 + dy);
      cairo_restore(cr_);
      cairo_surface_destroy(scratch);
    }
  }
  // The real drawing. op uses the preserving calls, so the path is still there for it.
  op(cr_);
}

void Context::beginPath() { cairo_new_path(cr_); }
void Context::moveTo(Point p) { cairo_move_to(cr_, p.x, p.y); }
void Context::lineTo(Point p) {
  // With no current point, the first lineTo only sets the start, which matches a moveTo.
  if (!cairo_has_current_point(cr_)) {
    cairo_move_to(cr_, p.x, p.y);
    return;
  }
  cairo_line_to(cr_, p.x, p.y);
}
void Context::curveTo(Point c1, Point c2, Point end) {
  // With no current point the curve starts at its first control point.
  if (!cairo_has_current_point(cr_)) cairo_move_to(cr_, c1.x, c1.y);
  cairo_curve_to(cr_, c1.x, c1.y, c2.x, c2.y, end.x, end.y);
}
void Context::quadCurveTo(Point c, Point end) {
  // The start is the current point, or the control point when there is none. The cubic points come
  // from the last element that Path builds for the quadratic.
  double x0 = c.x, y0 = c.y;
  if (cairo_has_current_point(cr_)) cairo_get_current_point(cr_, &x0, &y0);
  Path p;
  p.moveTo({x0, y0});
  p.quadCurveTo(c, end);
  if (!cairo_has_current_point(cr_)) cairo_move_to(cr_, x0, y0);
  const auto& e = p.elements().back();
  cairo_curve_to(cr_, e.pts[0].x, e.pts[0].y, e.pts[1].x, e.pts[1].y, e.pts[2].x, e.pts[2].y);
}

void Context::addArc(Point center, double radius, double a0, double a1, bool clockwise) {
  Path p;
  // Seeding p with the current point lets Path::addArc join the arc to it. That seed element is
  // skipped when the elements are replayed onto cairo.
  if (cairo_has_current_point(cr_)) {
    double x, y;
    cairo_get_current_point(cr_, &x, &y);
    p.moveTo({x, y});
  }
  p.addArc(center, radius, a0, a1, clockwise);
  std::size_t skip = cairo_has_current_point(cr_) ? 1 : 0;
  Path rest;
  const auto& els = p.elements();
  for (std::size_t i = skip; i < els.size(); ++i) {
    const auto& e = els[i];
    if (e.op == Path::Op::Move) cairo_move_to(cr_, e.pts[0].x, e.pts[0].y);
    if (e.op == Path::Op::Line) cairo_line_to(cr_, e.pts[0].x, e.pts[0].y);
    if (e.op == Path::Op::Curve) {
      cairo_curve_to(cr_, e.pts[0].x, e.pts[0].y, e.pts[1].x, e.pts[1].y, e.pts[2].x, e.pts[2].y);
    }
  }
}

void Context::addArcToPoint(Point p1, Point p2, double radius) {
  Path p;
  // The arc starts from the current point, or from p1 when there is none. Element 0 is always the
  // seed moveTo, so replay starts at 1.
  double x = p1.x, y = p1.y;
  if (cairo_has_current_point(cr_)) cairo_get_current_point(cr_, &x, &y);
  p.moveTo({x, y});
  p.addArcToPoint(p1, p2, radius);
  if (!cairo_has_current_point(cr_)) cairo_move_to(cr_, x, y);
  const auto& els = p.elements();
  for (std::size_t i = 1; i < els.size(); ++i) {
    const auto& e = els[i];
    if (e.op == Path::Op::Line) cairo_line_to(cr_, e.pts[0].x, e.pts[0].y);
    if (e.op == Path::Op::Curve) {
      cairo_curve_to(cr_, e.pts[0].x, e.pts[0].y, e.pts[1].x, e.pts[1].y, e.pts[2].x, e.pts[2].y);
    }
  }
}

void Context::addRect(const Rect& r) {
  cairo_rectangle(cr_, r.origin.x, r.origin.y, r.size.width, r.size.height);
}
void Context::addEllipse(const Rect& r) { addPathTo(cr_, Path::ellipse(r)); }
void Context::addPath(const Path& path) { addPathTo(cr_, path); }
void Context::closePath() {
  // With no current point, closing is a no-op.
  if (cairo_has_current_point(cr_)) cairo_close_path(cr_);
}
bool Context::isPathEmpty() const {
  // The path is empty when cairo's copy holds no data at all, so even a lone moveTo counts as not
  // empty.
  cairo_path_t* p = cairo_copy_path(cr_);
  bool empty = p->num_data == 0;
  cairo_path_destroy(p);
  return empty;
}

namespace {
// Converts cairo's corner-pair extents into an origin and a size.
Rect extentsRect(double x0, double y0, double x1, double y1) {
  return Rect(x0, y0, x1 - x0, y1 - y0);
}
}  // namespace

void Context::fillPath(bool evenOdd) {
  // cairo_path_extents ignores the fill rule. The rule is set on cr_ and again inside op, because
  // the scratch context of a shadow needs its own.
  cairo_set_fill_rule(cr_, evenOdd ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
  double x0, y0, x1, y1;
  cairo_path_extents(cr_, &x0, &y0, &x1, &y1);
  Color fill = state().fill;
  // The path's user-space extents bound the shadow's scratch box.
  paintWithShadow(extentsRect(x0, y0, x1, y1), [&](cairo_t* cr) {
    cairo_set_fill_rule(cr, evenOdd ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
    setSource(cr, fill);
    cairo_fill_preserve(cr);
  });
  // Both passes preserved the path, so it is cleared only here.
  cairo_new_path(cr_);
}

void Context::strokePath() {
  double x0, y0, x1, y1;
  // Stroke extents include the line width and caps, so the shadow box covers the whole pen.
  cairo_stroke_extents(cr_, &x0, &y0, &x1, &y1);
  Color stroke = state().stroke;
  paintWithShadow(extentsRect(x0, y0, x1, y1), [&](cairo_t* cr) {
    setSource(cr, stroke);
    cairo_stroke_preserve(cr);
  });
  cairo_new_path(cr_);
}

void Context::drawPath(PathDrawingMode mode) {
  bool evenOdd = mode == PathDrawingMode::EvenOddFill || mode == PathDrawingMode::EvenOddFillStroke;
  bool fill = mode != PathDrawingMode::Stroke;
  // A stroke happens only for the three stroke modes, while every mode except Stroke fills.
  bool stroke = mode == PathDrawingMode::Stroke || mode == PathDrawingMode::FillStroke ||
                mode == PathDrawingMode::EvenOddFillStroke;
  double x0, y0, x1, y1;
  cairo_stroke_extents(cr_, &x0, &y0, &x1, &y1);
  Color f = state().fill, s = state().stroke;
  paintWithShadow(extentsRect(x0, y0, x1, y1), [&](cairo_t* cr) {
    // The fill is painted first, so the stroke lies over it.
    if (fill) {
      cairo_set_fill_rule(cr, evenOdd ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
      setSource(cr, f);
      cairo_fill_preserve(cr);
    }
    if (stroke) {
      setSource(cr, s);
      cairo_stroke_preserve(cr);
    }
  });
  cairo_new_path(cr_);
}

void Context::fillRect(const Rect& r) {
  // Discards any path being built, so only this shape is drawn.
  cairo_new_path(cr_);
  addRect(r);
  fillPath();
}
void Context::strokeRect(const Rect& r) {
  cairo_new_path(cr_);
  addRect(r);
  strokePath();
}
void Context::fillEllipse(const Rect& r) {
  cairo_new_path(cr_);
  addEllipse(r);
  fillPath();
}
void Context::strokeEllipse(const Rect& r) {
  cairo_new_path(cr_);
  addEllipse(r);
  strokePath();
}

void Context::clearRect(const Rect& r) {
  // Clears to transparent with no shadow and no alpha. The save and restore bring the caller's
  // blend mode back afterwards.
  painted_ = true;
  cairo_save(cr_);
  cairo_new_path(cr_);
  addRect(r);
  cairo_set_operator(cr_, CAIRO_OPERATOR_CLEAR);
  cairo_fill(cr_);
  cairo_restore(cr_);
}

void Context::fillAll() {
  painted_ = true;
  cairo_new_path(cr_);
  // The clip's bounding box is in user space, so this fills every pixel the clip allows.
  Rect clip = clipBoundingBox();
  addRect(clip);
  fillPath();
}

void Context::clip(bool evenOdd) {
  cairo_set_fill_rule(cr_, evenOdd ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
  // cairo_clip consumes the current path.
  cairo_clip(cr_);
}

void Context::clipToRect(const Rect& r) {
  cairo_new_path(cr_);
  addRect(r);
  cairo_clip(cr_);
}

void Context::clipToDeviceRect(const Rect& r) {
  cairo_matrix_t m;
  cairo_get_matrix(cr_, &m);
  // Under the identity matrix, r is in device pixels. The caller's transform is put back
  // afterwards.
  cairo_identity_matrix(cr_);
  cairo_new_path(cr_);
  cairo_rectangle(cr_, r.minX(), r.minY(), r.size.width, r.size.height);
  cairo_clip(cr_);
  cairo_set_matrix(cr_, &m);
}

void Context::clipOutDeviceRect(const Rect& r) {
  cairo_matrix_t m;
  cairo_get_matrix(cr_, &m);
  cairo_identity_matrix(cr_);
  // The clip as whole pixels around it, less r: a clip of whole-pixel boxes
  // keeps drawing on its fast paths.
  double x0, y0, x1, y1;
  // For example, clip extents of (0.5, 0, 99.5, 50) round out to (0, 0, 100, 50).
  cairo_clip_extents(cr_, &x0, &y0, &x1, &y1);
  x0 = std::floor(x0);
  y0 = std::floor(y0);
  x1 = std::ceil(x1);
  y1 = std::ceil(y1);
  const cairo_fill_rule_t rule = cairo_get_fill_rule(cr_);
  cairo_new_path(cr_);
  cairo_rectangle(cr_, x0, y0, x1 - x0, y1 - y0);
  cairo_rectangle(cr_, r.minX(), r.minY(), r.size.width, r.size.height);
  // The outer box minus r under even-odd leaves the clip everywhere except inside r.
  cairo_set_fill_rule(cr_, CAIRO_FILL_RULE_EVEN_ODD);
  cairo_clip(cr_);
  // The fill rule persists in cairo's state, so the caller's rule is put back for later fills.
  cairo_set_fill_rule(cr_, rule);
  cairo_set_matrix(cr_, &m);
}

void Context::clipToMask(const Rect& r, const Image& mask) {
  // Call save first. The base level is never popped, so a mask set on it is never applied. Each
  // level takes one mask, and a second call is ignored.
  if (!mask.bitmap()) return;
  State& s = state();
  if (s.mask) return;  // one mask per saved state
  s.mask = Image::withImage(mask, mask.scale(), mask.orientation());
  s.maskRect = r;
  // Drawing from here until the matching restore goes into this group, which restore then masks.
  cairo_push_group(cr_);
}

Rect Context::clipBoundingBox() const {
  double x0, y0, x1, y1;
  cairo_clip_extents(cr_, &x0, &y0, &x1, &y1);
  return extentsRect(x0, y0, x1, y1);
}

namespace {

// Adds each stop with its alpha scaled by the context alpha, and returns p so it can wrap the
// create call.
cairo_pattern_t* gradientPattern(cairo_pattern_t* p, const Gradient& g, double alpha) {
  for (const auto& s : g.stops()) {
    const Color& c = s.color;
    cairo_pattern_add_color_stop_rgba(p, s.location, c.red(), c.green(), c.blue(),
                                      c.alpha() * alpha);
  }
  return p;
}

}  // namespace

void Context::drawLinearGradient(const Gradient& g, Point start, Point end, unsigned options) {
  painted_ = true;
  cairo_pattern_t* p =
      gradientPattern(cairo_pattern_create_linear(start.x, start.y, end.x, end.y), g, alpha());
  // PAD extends the end colours past both ends. The clip below removes whichever side the options
  // leave out.
  bool before = options & kGradientDrawsBeforeStartLocation;
  bool after = options & kGradientDrawsAfterEndLocation;
  cairo_pattern_set_extend(p, CAIRO_EXTEND_PAD);
  cairo_save(cr_);
  double dx = end.x - start.x, dy = end.y - start.y;
  double len = std::hypot(dx, dy);
  // A zero-length axis, or both options set, paints the whole clip.
  if (len > 0 && !(before && after)) {
    // Limit the paint to the band between (or beside) the two ends.
    double ux = dx / len, uy = dy / len, big = 1e6;
    double lo = before ? -big : 0, hi = after ? len + big : len;
    cairo_new_path(cr_);
    // A band along the axis from lo to hi, reaching 1e6 to each side. For start (0, 0) and end
    // (100, 0) with no options, that is x 0..100 and y ±1e6.
    cairo_move_to(cr_, start.x + ux * lo - uy * big, start.y + uy * lo + ux * big);
    cairo_line_to(cr_, start.x + ux * hi - uy * big, start.y + uy * hi + ux * big);
    cairo_line_to(cr_, start.x + ux * hi + uy * big, start.y + uy * hi - ux * big);
    cairo_line_to(cr_, start.x + ux * lo + uy * big, start.y + uy * lo - ux * big);
    cairo_close_path(cr_);
    cairo_clip(cr_);
  }
  cairo_set_source(cr_, p);
  cairo_paint(cr_);
  cairo_restore(cr_);
  cairo_pattern_destroy(p);
}

void Context::drawRadialGradient(const Gradient& g, Point c0, double r0, Point c1, double r1,
                                 unsigned options) {
  painted_ = true;
  cairo_pattern_t* p = gradientPattern(
      cairo_pattern_create_radial(c0.x, c0.y, std::max(0.0, r0), c1.x, c1.y, std::max(0.0, r1)), g,
      alpha());
  bool before = options & kGradientDrawsBeforeStartLocation;
  bool after = options & kGradientDrawsAfterEndLocation;
  cairo_pattern_set_extend(p, CAIRO_EXTEND_PAD);
  cairo_save(cr_);
  cairo_new_path(cr_);
  // Without the after option, painting stops at the end circle.
  if (!after) {
    cairo_arc(cr_, c1.x, c1.y, std::max(0.0, r1), 0, 2 * M_PI);
    cairo_clip(cr_);
  }
  // Even-odd over a huge square with the start circle removes the inside of the start circle.
  if (!before && r0 > 0) {
    cairo_set_fill_rule(cr_, CAIRO_FILL_RULE_EVEN_ODD);
    cairo_rectangle(cr_, -1e6, -1e6, 2e6, 2e6);
    cairo_new_sub_path(cr_);
    cairo_arc(cr_, c0.x, c0.y, r0, 0, 2 * M_PI);
    cairo_clip(cr_);
  }
  cairo_set_source(cr_, p);
  cairo_paint(cr_);
  cairo_restore(cr_);
  cairo_pattern_destroy(p);
}

namespace {

// Paints the source pixels (sx, sy, sw, sh) of `surface` into the user
// rectangle `dst`, stretched, or tiled at `tileScale` when positive.
void paintSlice(cairo_t* cr, cairo_surface_t* surface, double sx, double sy, double sw, double sh,
                const Rect& dst, double alpha, double tileScale = 0) {
  // An empty source or target paints nothing.
  if (sw <= 0 || sh <= 0 || dst.size.width <= 0 || dst.size.height <= 0) return;
  // The source rectangle becomes its own surface, so PAD and REPEAT use the slice's edges and not
  // the whole image.
  cairo_surface_t* sub = cairo_surface_create_for_rectangle(surface, sx, sy, sw, sh);
  cairo_pattern_t* p = cairo_pattern_create_for_surface(sub);
  cairo_matrix_t m;
  // Tiles repeat from dst's origin, and one source pixel covers 1 / tileScale points.
  if (tileScale > 0) {
    cairo_pattern_set_extend(p, CAIRO_EXTEND_REPEAT);
    cairo_matrix_init_translate(&m, dst.origin.x, dst.origin.y);
    cairo_matrix_scale(&m, 1 / tileScale, 1 / tileScale);
  } else {
    cairo_pattern_set_extend(p, CAIRO_EXTEND_PAD);
    cairo_matrix_init_translate(&m, dst.origin.x, dst.origin.y);
    // Stretching maps the slice onto dst. A 10-px slice into a 40-pt rect scales by 4.
    cairo_matrix_scale(&m, dst.size.width / sw, dst.size.height / sh);
  }
  // The matrix is inverted because cairo wants user space mapped to pattern space.
  cairo_matrix_invert(&m);
  cairo_pattern_set_matrix(p, &m);
  cairo_pattern_set_filter(p, CAIRO_FILTER_GOOD);
  cairo_save(cr);
  cairo_new_path(cr);
  cairo_rectangle(cr, dst.origin.x, dst.origin.y, dst.size.width, dst.size.height);
  // The clip keeps padded or repeated pixels from spilling outside dst.
  cairo_clip(cr);
  cairo_set_source(cr, p);
  cairo_paint_with_alpha(cr, alpha);
  cairo_restore(cr);
  cairo_pattern_destroy(p);
  cairo_surface_destroy(sub);
}

// Images smoothed to a size on whole device pixels, shared by every
// context: the same button face stretched the same way on each new page, or
// a small picture at twice its pixels in each row, is smoothed once and
// copied from then on. A few recent ones are kept; an entry lasts no longer
// than its image's bitmap.
class ScalingStore {
 public:
  // An entry is matched by source bitmap address and target pixel size, plus orientation, caps and
  // mode. The entry's weak source pointer tells a live bitmap from a freed one whose address was
  // reused.
  struct Key {
    const Bitmap* source;
    int width, height;
    ImageOrientation orientation;
    EdgeInsets caps;
    ImageResizingMode mode;
    bool operator==(const Key&) const = default;
  };

  static ScalingStore& shared() {
    static ScalingStore* store = new ScalingStore;
    return *store;
  }

  std::shared_ptr<const Bitmap> find(const Key& key) {
    std::lock_guard lock(mutex_);
    for (std::size_t i = 0; i < entries_.size(); ++i) {
      Entry& e = entries_[i];
      if (!(e.key == key)) continue;
      // The bitmap behind this key is gone, so the entry is dropped and the caller rebuilds it.
      if (e.source.expired()) {
        entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(i));
        return nullptr;
      }
      // Most recent last.
      std::rotate(entries_.begin() + static_cast<std::ptrdiff_t>(i),
                  entries_.begin() + static_cast<std::ptrdiff_t>(i) + 1, entries_.end());
      return entries_.back().pixels;
    }
    return nullptr;
  }

  void add(const Key& key, std::weak_ptr<const Bitmap> source, std::shared_ptr<const Bitmap> pixels) {
    std::lock_guard lock(mutex_);
    // Replaces a same-key entry and sweeps out the entries of freed bitmaps.
    std::erase_if(entries_, [&](const Entry& e) { return e.key == key || e.source.expired(); });
    entries_.push_back({key, std::move(source), std::move(pixels)});
    std::size_t bytes = 0;
    for (const Entry& e : entries_) bytes += std::size_t(e.pixels->stride()) * e.pixels->height();
    // The oldest entries are dropped until at most 48 entries and 4,194,304 bytes remain. The new
    // entry is last, so it goes only when it alone exceeds the byte limit.
    while (entries_.size() > kMaxEntries || bytes > kMaxBytes) {
      bytes -= std::size_t(entries_.front().pixels->stride()) * entries_.front().pixels->height();
      entries_.erase(entries_.begin());
    }
  }

  static constexpr std::size_t kMaxEntries = 48;
  static constexpr std::size_t kMaxBytes = 4u << 20;
  // Only targets of at most 65536 pixels, such as 256 x 256, are stored.
  static constexpr long kMaxPixels = 256 * 256;

 private:
  struct Entry {
    Key key;
    std::weak_ptr<const Bitmap> source;
    std::shared_ptr<const Bitmap> pixels;
  };
  std::mutex mutex_;
  std::vector<Entry> entries_;
};

}  // namespace

// Returns false to let drawImage draw directly. Returns true once the smoothed pixels have been
// copied at the device point.
bool Context::drawStoredScaling(const Image& image, const Rect& r, double a) {
  // The context that fills the store draws through drawImage, and would otherwise look itself up
  // again.
  if (fillsScalingStore_) return false;
  // There is no point when a shadow is set or the transform rotates or rescales, so the shadow
  // path still runs for those cases.
  const std::optional<Point> at = uprightDevicePoint(r.origin);
  if (!at) return false;
  auto whole = [](double v) { return std::abs(v - std::round(v)) < 1e-6; };
  const double pw = r.size.width * scale_, ph = r.size.height * scale_;
  // Origin and size must be on whole device pixels. At scale 2, (5, 5, 20.5, 10) gives a size of
  // 41 x 20.
  if (!whole(at->x) || !whole(at->y) || !whole(pw) || !whole(ph)) return false;
  const int w = static_cast<int>(std::lround(pw)), h = static_cast<int>(std::lround(ph));
  const std::shared_ptr<const Bitmap>& source = image.bitmap();
  if (w <= 0 || h <= 0 || long(w) * h > ScalingStore::kMaxPixels) return false;
  // Already pixel for pixel: copied as it is.
  if (image.orientation() == ImageOrientation::Up && !image.isResizable() &&
      w == source->width() && h == source->height())
    return false;
  const ScalingStore::Key key{source.get(), w, h, image.orientation(), image.capInsets(),
                              image.resizingMode()};
  std::shared_ptr<const Bitmap> pixels = ScalingStore::shared().find(key);
  if (!pixels) {
    // createBitmap rounds the size up, so a context that does not come out at exactly w x h is not
    // stored.
    auto c = createBitmap(r.size, scale_);
    if (!c || c->bitmap_->width() != w || c->bitmap_->height() != h) return false;
    c->fillsScalingStore_ = true;
    c->drawImage(image, Rect(Point{}, r.size));
    c->flush();
    pixels = c->bitmap_;
    ScalingStore::shared().add(key, source, pixels);
  }
  // The origin was whole, so rounding only removes float noise before the nearest-pixel copy.
  copyPixels(std::move(pixels), std::round(at->x), std::round(at->y), a, false, false);
  return true;
}

void Context::drawBackingImage(const Image& image, const Rect& r, bool replace, bool opaque) {
  painted_ = true;
  const auto& bmp = image.bitmap();
  if (!bmp) return;
  cairo_matrix_t m;
  cairo_get_matrix(cr_, &m);
  double sc = image.scale();
  // Aligned means that one image pixel falls on one device pixel, with no rotation, orientation or
  // caps. Only then can the bitmap be copied unscaled.
  bool aligned = m.xy == 0 && m.yx == 0 && std::abs(m.xx - sc) < 1e-9 &&
                 std::abs(m.yy - sc) < 1e-9 && image.orientation() == ImageOrientation::Up &&
                 !image.isResizable();
  if (!aligned) {
    drawImage(image, r);
    return;
  }
  // The device position of r's origin, rounded to a whole pixel.
  double dx = std::round(m.xx * r.origin.x + m.x0), dy = std::round(m.yy * r.origin.y + m.y0);
  copyPixels(bmp, dx, dy, alpha(), replace, opaque);
}

void Context::copyPixels(std::shared_ptr<const Bitmap> pixels, double dx, double dy,
                         double alpha, bool replace, bool opaque) {
  const int w = pixels->width(), h = pixels->height();
  cairo_surface_t* s = internal::retainedSurface(std::move(pixels), opaque);
  cairo_save(cr_);
  // Under the identity matrix, dx and dy are device pixels.
  cairo_identity_matrix(cr_);
  cairo_set_source_surface(cr_, s, dx, dy);
  // Nearest filtering copies pixels without resampling.
  cairo_pattern_set_filter(cairo_get_source(cr_), CAIRO_FILTER_NEAREST);
  cairo_new_path(cr_);
  cairo_rectangle(cr_, dx, dy, w, h);
  // The clip stops SOURCE from clearing everything outside the copied rectangle, where the surface
  // pattern is transparent.
  cairo_clip(cr_);
  // Replace writes the pixels, transparency included, in place of what is there. It does so only
  // at full alpha, and otherwise blends.
  if (replace && alpha >= 1) {
    cairo_set_operator(cr_, CAIRO_OPERATOR_SOURCE);
    cairo_paint(cr_);
  } else {
    cairo_paint_with_alpha(cr_, alpha);
  }
  cairo_restore(cr_);
  cairo_surface_destroy(s);
}

bool Context::isPixelAligned(const Rect& r) const {
  const std::optional<Point> at = uprightDevicePoint(r.origin);
  if (!at) return false;
  auto whole = [](double v) { return std::abs(v - std::round(v)) < 1e-6; };
  return whole(at->x) && whole(at->y) && whole(r.size.width * scale_) &&
         whole(r.size.height * scale_);
}

bool Context::clipIsWholePixels() const {
  cairo_rectangle_list_t* list = cairo_copy_clip_rectangle_list(cr_);
  // A clip that cairo cannot list as rectangles counts as not whole.
  bool whole = list->status == CAIRO_STATUS_SUCCESS;
  auto onPixel = [](double v) { return std::abs(v - std::round(v)) < 1e-6; };
  for (int i = 0; whole && i < list->num_rectangles; ++i) {
    const cairo_rectangle_t& r = list->rectangles[i];
    double x0 = r.x, y0 = r.y, x1 = r.x + r.width, y1 = r.y + r.height;
    // The rectangles are in user space, so each corner is checked in device space.
    cairo_user_to_device(cr_, &x0, &y0);
    cairo_user_to_device(cr_, &x1, &y1);
    whole = onPixel(x0) && onPixel(y0) && onPixel(x1) && onPixel(y1);
  }
  cairo_rectangle_list_destroy(list);
  return whole;
}

std::optional<Point> Context::uprightDevicePoint(Point p) const {
  // Null with a shadow set, so that pixel-copy shortcuts give way to drawing that paints the
  // shadow.
  if (state().shadowColor) return std::nullopt;
  cairo_matrix_t m;
  cairo_get_matrix(cr_, &m);
  // Only a transform that is exactly the constructor's scale with no rotation maps p to a point on
  // the device grid.
  if (m.xy != 0 || m.yx != 0 || std::abs(m.xx - scale_) > 1e-9 || std::abs(m.yy - scale_) > 1e-9)
    return std::nullopt;
  return Point{m.xx * p.x + m.x0, m.yy * p.y + m.y0};
}

// Draws content onto this context on the same pixel grid that a backing bitmap of r would have,
// with that bitmap placed as drawBackingImage places it. Whole pixels are drawn directly under a
// device clip. A fractional right column or bottom row is drawn into a small bitmap of its own and
// copied.
void Context::drawAsBacking(const Rect& r, const std::function<void(Context&)>& draw) {
  cairo_matrix_t m;
  cairo_get_matrix(cr_, &m);
  // Where drawBackingImage would copy the bitmap to (the same sums).
  const double dx = std::round(m.xx * r.origin.x + m.x0);
  const double dy = std::round(m.yy * r.origin.y + m.y0);
  // User space as that bitmap has it, its pixel (px, py) at device (x, y).
  auto place = [&](cairo_t* cr, double x, double y) {
    cairo_matrix_t n;
    cairo_matrix_init_translate(&n, x, y);
    cairo_matrix_scale(&n, scale_, scale_);
    cairo_matrix_translate(&n, -r.origin.x, -r.origin.y);
    cairo_set_matrix(cr, &n);
  };
  const double w = r.size.width * scale_, h = r.size.height * scale_;
  // The epsilon keeps 20.0000000001 pixels from counting as a partial 21st.
  const double wholeW = std::floor(w + 1e-9), wholeH = std::floor(h + 1e-9);
  if (wholeW > 0 && wholeH > 0) {
    save();
    clipToDeviceRect(Rect(dx, dy, wholeW, wholeH));
    place(cr_, dx, dy);
    draw(*this);
    restore();
  }
  // A part pixel's store: `cols` x `rows` pixels from (px, py) of the bitmap.
  auto part = [&](double px, double py, double cols, double rows) {
    auto c = createBitmap(Size{cols / scale_, rows / scale_}, scale_);
    if (!c) return;
    // Pixel (px, py) of the backing bitmap becomes the small bitmap's first pixel. The clip to r
    // limits drawing to what the backing bitmap holds.
    place(c->cr_, -px, -py);
    c->clipToRect(r);
    draw(*c);
    c->flush();
    // Mostly the glyphs stop short of it: nothing to copy.
    const Bitmap& b = *c->bitmap();
    bool blank = true;
    for (int y = 0; blank && y < b.height(); ++y)
      for (int x = 0; blank && x < b.width(); ++x) blank = b.row(y)[x] == 0;
    if (!blank) copyPixels(c->bitmap(), dx + px, dy + py, alpha(), false, false);
  };
  // For r 10.25 pt wide at scale 2, w is 20.5 and wholeW is 20, so column 20 is drawn one pixel
  // wide.
  if (w > wholeW + 1e-9 && wholeH > 0) part(wholeW, 0, 1, wholeH);
  // The bottom row spans ceil(w) pixels, so it also covers the corner where the partial column and
  // row meet.
  if (h > wholeH + 1e-9) part(0, wholeH, std::ceil(w - 1e-9), 1);
}

void Context::drawImage(const Image& image, const Rect& rect, double imageAlpha) {
  painted_ = true;
  // A null rect or missing bitmap draws nothing. painted_ is still set.
  if (!image.bitmap() || rect.isNull()) return;
  Rect r = rect.standardized();
  // Per-draw alpha times the context alpha.
  double a = imageAlpha * alpha();
  if (drawStoredScaling(image, r, a)) return;
  auto bmp = internal::orientedBitmap(image);
  if (!bmp) return;
  cairo_surface_t* s = internal::retainedSurface(bmp);
  double sc = image.scale();
  double pw = bmp->width(), ph = bmp->height();
  auto op = [&](cairo_t* cr) {
    if (!image.isResizable()) {
      paintSlice(cr, s, 0, 0, pw, ph, r, a);
      return;
    }
    EdgeInsets c = image.capInsets();
    // Caps keep their size unless the target is smaller than both together.
    double l = c.left, rt = c.right, t = c.top, b = c.bottom;
    // When the caps overflow the target, they shrink in proportion. Caps of 10 and 30 into 20 pt
    // scale by 0.5, to 5 and 15.
    if (l + rt > r.size.width && l + rt > 0) {
      double k = r.size.width / (l + rt);
      l *= k;
      rt *= k;
    }
    if (t + b > r.size.height && t + b > 0) {
      double k = r.size.height / (t + b);
      t *= k;
      b *= k;
    }
    // Source cut lines in pixels are the caps in points times the image scale. Target cut lines
    // are in user space.
    double sxs[4] = {0, c.left * sc, pw - c.right * sc, pw};
    double sys[4] = {0, c.top * sc, ph - c.bottom * sc, ph};
    double dxs[4] = {r.minX(), r.minX() + l, r.maxX() - rt, r.maxX()};
    double dys[4] = {r.minY(), r.minY() + t, r.maxY() - b, r.maxY()};
    bool tile = image.resizingMode() == ImageResizingMode::Tile;
    for (int i = 0; i < 3; ++i) {
      for (int j = 0; j < 3; ++j) {
        Rect d(dxs[j], dys[i], dxs[j + 1] - dxs[j], dys[i + 1] - dys[i]);
        bool middle = (i == 1 || j == 1);
        // Only the centre slice tiles, and only in Tile mode. The edges and corners always
        // stretch.
        paintSlice(cr, s, sxs[j], sys[i], sxs[j + 1] - sxs[j], sys[i + 1] - sys[i], d, a,
                   tile && middle && i == 1 && j == 1 ? sc : 0);
      }
    }
  };
  // The shadow takes the image's coverage.
  paintWithShadow(r, op);
  // The surface is released after op has used it for both passes.
  cairo_surface_destroy(s);
}

void Context::drawImage(const Image& image, Point p, double imageAlpha) {
  Size s = image.size();
  drawImage(image, Rect(p, s), imageAlpha);
}

// Tiles are anchored at the user-space origin, not at r, and each tile spans the image's size in
// points. No shadow is drawn.
void Context::drawTiledImage(const Image& image, const Rect& r) {
  painted_ = true;
  auto bmp = internal::orientedBitmap(image);
  if (!bmp) return;
  cairo_surface_t* s = internal::retainedSurface(bmp);
  cairo_pattern_t* p = cairo_pattern_create_for_surface(s);
  cairo_pattern_set_extend(p, CAIRO_EXTEND_REPEAT);
  cairo_matrix_t m;
  cairo_matrix_init_scale(&m, image.scale(), image.scale());
  cairo_pattern_set_matrix(p, &m);
  cairo_save(cr_);
  cairo_new_path(cr_);
  addRect(r);
  cairo_clip(cr_);
  cairo_set_source(cr_, p);
  cairo_paint_with_alpha(cr_, alpha());
  cairo_restore(cr_);
  cairo_pattern_destroy(p);
  cairo_surface_destroy(s);
}

// Drawing goes into a group until endTransparencyLayer. The layer's alpha is held on its own
// stack.
void Context::beginTransparencyLayer(double layerAlpha) {
  layerAlphas_.push_back(std::clamp(layerAlpha, 0.0, 1.0));
  cairo_push_group(cr_);
}

void Context::endTransparencyLayer() {
  painted_ = true;
  if (layerAlphas_.empty()) return;
  // The context alpha is taken when the layer ends, not when it begins.
  double a = layerAlphas_.back() * alpha();
  layerAlphas_.pop_back();
  // An end without a begin returns above, so a group is popped only when one was pushed.
  cairo_pop_group_to_source(cr_);
  cairo_paint_with_alpha(cr_, a);
}

std::shared_ptr<Image> Context::makeImage() {
  // The bitmap is flushed and then copied, so later drawing does not change the returned image.
  flush();
  auto copy = bitmap_->copy();
  if (!copy) return nullptr;
  return Image::withBitmap(std::move(copy), scale_);
}

std::optional<base::Data> Context::encodePNG() {
  flush();
  return codec::encodePNG(*bitmap_);
}

bool Context::writePNG(const std::string& path) {
  auto data = encodePNG();
  if (!data) return false;
  // An existing file is truncated.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data->data()),
            static_cast<std::streamsize>(data->size()));
  // False when the stream failed to open or to write.
  return static_cast<bool>(out);
}

}  // namespace gfx
