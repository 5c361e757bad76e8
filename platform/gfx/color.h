#pragma once

#include <array>
#include <memory>

namespace gfx {

class Image;

// An RGBA colour (components 0..1, not premultiplied), or a pattern that tiles
// an image. Immutable value; any thread.
class Color {
 public:
  // Opaque black.
  Color() = default;
  static Color rgba(double r, double g, double b, double a = 1.0);
  static Color white(double w, double a = 1.0);
  // 0xRRGGBB with an alpha.
  static Color hex(unsigned rgb, double a = 1.0);
  static Color patternImage(std::shared_ptr<const Image> image);

  static Color clearColor() { return rgba(0, 0, 0, 0); }
  static Color blackColor() { return white(0); }
  static Color whiteColor() { return white(1); }
  static Color darkGrayColor() { return white(1.0 / 3); }
  static Color lightGrayColor() { return white(2.0 / 3); }
  static Color grayColor() { return white(0.5); }
  static Color redColor() { return rgba(1, 0, 0); }
  static Color greenColor() { return rgba(0, 1, 0); }
  static Color blueColor() { return rgba(0, 0, 1); }

  double red() const { return c_[0]; }
  double green() const { return c_[1]; }
  double blue() const { return c_[2]; }
  double alpha() const { return c_[3]; }
  // {r, g, b, a}.
  const std::array<double, 4>& components() const { return c_; }
  // Grey level and alpha when r == g == b; false otherwise.
  bool getWhite(double* white, double* alpha) const;

  Color withAlpha(double a) const;
  bool isPattern() const { return pattern_ != nullptr; }
  // The tiled image of a pattern colour, else null. A pattern's components
  // are transparent black.
  const std::shared_ptr<const Image>& pattern() const { return pattern_; }
  bool isClear() const { return !pattern_ && c_[3] == 0; }

  // Same components (within 1/1024) and the same pattern image.
  bool operator==(const Color& o) const;

 private:
  std::array<double, 4> c_{0, 0, 0, 1};
  std::shared_ptr<const Image> pattern_;
};

}  // namespace gfx
