#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/value.h"
#include "platform/gfx/color.h"
#include "platform/gfx/geometry.h"
#include "platform/gfx/gradient.h"
#include "platform/gfx/image.h"
#include "platform/gfx/path.h"

typedef struct _cairo cairo_t;

namespace gfx {

enum class LineCap { Butt = 0, Round = 1, Square = 2 };
enum class LineJoin { Miter = 0, Round = 1, Bevel = 2 };
enum class PathDrawingMode {
  Fill = 0,
  EvenOddFill = 1,
  Stroke = 2,
  FillStroke = 3,
  EvenOddFillStroke = 4
};
enum class BlendMode { Normal = 0, Multiply = 1, Screen = 2, Overlay = 3, Clear = 16, Copy = 17 };

// A drawing context over a bitmap: points with the origin at the top left and
// y growing down; `scale` pixels per point. One thread at a time (a context
// belongs to whoever made it).
class Context {
 public:
  // A transparent (or, when opaque, black) bitmap of size x scale pixels,
  // rounded up. Null when the pixel size is zero or too large.
  static std::unique_ptr<Context> createBitmap(Size size, double scale = 1.0, bool opaque = false);
  ~Context();
  Context(const Context&) = delete;
  Context& operator=(const Context&) = delete;

  Size size() const { return size_; }
  double scale() const { return scale_; }
  // The bitmap drawn into (finish drawing first: flush() is called for you by
  // makeImage and encodePNG).
  const std::shared_ptr<Bitmap>& bitmap() const {
    painted_ = true;  // the caller may write the pixels
    return bitmap_;
  }
  // Whether anything may have been drawn: false only while no painting
  // call has been made, so the bitmap is surely as it was created.
  bool hasPainted() const { return painted_; }
  void flush();

  // Graphics state: transform, clip, colours, line settings, alpha, shadow,
  // blend mode. Restore without a matching save does nothing.
  void save();
  void restore();

  void translate(double tx, double ty);
  void scaleBy(double sx, double sy);
  void rotate(double angle);
  void concat(const AffineTransform& t);
  // The user space to point space transform (the scale is not included).
  AffineTransform ctm() const;

  void setFillColor(const Color& c);
  Color fillColor() const;
  void setStrokeColor(const Color& c);
  void setLineWidth(double w);
  void setLineCap(LineCap cap);
  void setLineJoin(LineJoin join);
  void setMiterLimit(double limit);
  void setLineDash(double phase, const std::vector<double>& lengths);
  // Colours, line settings, dash and blend mode back to a new context's
  // (transform, clip, alpha and shadow kept): for drawing that expects a
  // fresh context in the middle of another's (call save() first).
  void resetDrawingState();
  // Multiplies every later drawing's alpha.
  void setAlpha(double alpha);
  void setBlendMode(BlendMode mode);
  // Offset in points of the untransformed space (y down), blur radius in
  // points; every later fill, stroke, image and text casts it. A clear colour
  // or a null colour turns it off.
  void setShadow(Size offset, double blur, std::optional<Color> color);

  // The current path (in user space, transformed as it is added).
  void beginPath();
  void moveTo(Point p);
  void lineTo(Point p);
  void curveTo(Point c1, Point c2, Point end);
  void quadCurveTo(Point c, Point end);
  void addArc(Point center, double radius, double startAngle, double endAngle, bool clockwise);
  void addArcToPoint(Point p1, Point p2, double radius);
  void addRect(const Rect& r);
  void addEllipse(const Rect& r);
  void addPath(const Path& path);
  void closePath();
  bool isPathEmpty() const;

  // Painting consumes the current path.
  void fillPath(bool evenOdd = false);
  void strokePath();
  void drawPath(PathDrawingMode mode);
  void fillRect(const Rect& r);
  void strokeRect(const Rect& r);
  void fillEllipse(const Rect& r);
  void strokeEllipse(const Rect& r);
  // Makes the rectangle transparent, ignoring colour, alpha and shadow.
  void clearRect(const Rect& r);
  // Paints the fill colour (or pattern) over the whole clip.
  void fillAll();

  // Intersects the clip with the current path (consumed) or a rectangle.
  void clip(bool evenOdd = false);
  void clipToRect(const Rect& r);
  // A rectangle of the bitmap's pixels, whatever the current transform.
  void clipToDeviceRect(const Rect& r);
  // Leaves the device rectangle `r` (on whole pixels) out of the clip.
  void clipOutDeviceRect(const Rect& r);
  // Masks what is drawn from here until the enclosing restore() with the
  // alpha of `mask` stretched over r (call save() first).
  void clipToMask(const Rect& r, const Image& mask);
  // Bounding box of the clip in user space.
  Rect clipBoundingBox() const;

  void drawLinearGradient(const Gradient& g, Point start, Point end, unsigned options = 0);
  void drawRadialGradient(const Gradient& g, Point startCenter, double startRadius, Point endCenter,
                          double endRadius, unsigned options = 0);

  // Draws the image filling `r` (orientation applied; a resizable image keeps
  // its caps), with an extra alpha.
  void drawImage(const Image& image, const Rect& r, double alpha = 1.0);
  // At its own size with the top-left corner at p.
  void drawImage(const Image& image, Point p, double alpha = 1.0);
  // Draws a layer's stored pixels over r: copied pixel for pixel, at the
  // nearest whole device pixel, when the image's scale and the transform
  // match without rotation; drawn as drawImage otherwise. Casts no shadow.
  // With `replace`, the copy takes the place of what was there (for pixels
  // known to be opaque, where it shows as drawing over would, without
  // reading what is below). With `opaque`, the caller knows every pixel of
  // the image is opaque: it is copied rather than blended wherever the clip
  // lets it (what shows is the same).
  void drawBackingImage(const Image& image, const Rect& r, bool replace = false,
                        bool opaque = false);
  // Whether r lands on whole device pixels, unrotated at the context's
  // scale, with no shadow to cast: an image drawn into a bitmap of r's size
  // at this scale and then copied in with drawBackingImage shows as drawing
  // it here would.
  bool isPixelAligned(const Rect& r) const;
  // Where the user-space point p lands in device pixels when the context
  // draws unrotated at its own scale with no shadow to cast (null
  // otherwise): pixels drawn for a spot with the same fractions of a pixel
  // show the same when copied there with drawBackingImage.
  std::optional<Point> uprightDevicePoint(Point p) const;
  // Runs `draw` so that what it paints over r shows as drawing it into a
  // bitmap of r's size at this scale (clipped to r) and copying that in
  // with drawBackingImage would, with no bitmap for the whole pixels: they
  // are drawn straight at the copy's place; a last column and row that r
  // covers in part come through bitmaps of their own (drawing there once
  // more), as the clip's fraction of them blends differently on a frame
  // than on a clear bitmap. For an upright context with a clip of whole
  // pixels and no alpha (see above); `draw` may run up to three times.
  void drawAsBacking(const Rect& r, const std::function<void(Context&)>& draw);
  // Whether the clip covers each device pixel wholly or not at all (none
  // in part): pixels drawn apart with partly covered edges then show
  // through it as they would drawn here.
  bool clipIsWholePixels() const;
  // Tiles the image from the user-space origin across r.
  void drawTiledImage(const Image& image, const Rect& r);

  // Everything drawn until the matching end is composed as one group, with
  // the alpha applied to the group as a whole.
  void beginTransparencyLayer(double alpha = 1.0);
  void endTransparencyLayer();

  // A snapshot image of what has been drawn (scale as the context's).
  std::shared_ptr<Image> makeImage();
  std::optional<base::Data> encodePNG();
  // Writes the PNG to a file; false on failure.
  bool writePNG(const std::string& path);

  // The underlying cairo context, for the text layout code of this library.
  cairo_t* cairo() const {
    painted_ = true;
    return cr_;
  }
  // Runs a drawing operation on the cairo context with the current shadow:
  // `op` is called once more on a scratch context of the same transform and
  // path to make the shadow's shape. `userBounds` bounds what it draws.
  void paintWithShadow(const Rect& userBounds, const std::function<void(cairo_t*)>& op);
  // Sets a colour (pattern colours tile their image) as the cairo source,
  // with the context's alpha applied.
  void setSource(cairo_t* cr, const Color& c) const;
  double alpha() const;

  struct State;

 private:
  Context(std::shared_ptr<Bitmap> bitmap, Size size, double scale);
  State& state();
  const State& state() const;
  // Copies `image` smoothed to `r` from the shared store of scaled images
  // (making it there first); false when it is not drawn that way.
  bool drawStoredScaling(const Image& image, const Rect& r, double alpha);
  // Copies the pixels with their top-left corner on device pixel (dx, dy).
  void copyPixels(std::shared_ptr<const Bitmap> pixels, double dx, double dy, double alpha,
                  bool replace, bool opaque);

  std::shared_ptr<Bitmap> bitmap_;
  Size size_;
  double scale_;
  cairo_t* cr_ = nullptr;
  std::vector<State> states_;
  std::vector<double> layerAlphas_;
  mutable bool painted_ = false;
  bool fillsScalingStore_ = false;
};

}  // namespace gfx
