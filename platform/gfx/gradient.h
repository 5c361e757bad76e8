#pragma once

#include <vector>

#include "platform/gfx/color.h"

namespace gfx {

// Colours at locations 0..1 for linear and radial fills. Immutable value.
class Gradient {
 public:
  struct Stop {
    double location;
    Color color;
  };
  // Stops in any order (sorted by location, clamped to 0..1).
  explicit Gradient(std::vector<Stop> stops);
  // Colours spread evenly from 0 to 1.
  static Gradient withColors(const std::vector<Color>& colors);
  const std::vector<Stop>& stops() const { return stops_; }

 private:
  std::vector<Stop> stops_;
};

// Whether a gradient fill continues beyond its start or end (bits).
enum GradientDrawingOptions : unsigned {
  kGradientDrawsBeforeStartLocation = 1,
  kGradientDrawsAfterEndLocation = 2
};

}  // namespace gfx
