/*
 * Normalizes stops at construction, so every Gradient holds locations within 0..1 in ascending
 * order.
 */
#include "platform/gfx/gradient.h"

#include <algorithm>

namespace gfx {

Gradient::Gradient(std::vector<Stop> stops) : stops_(std::move(stops)) {
  for (Stop& s : stops_) s.location = std::clamp(s.location, 0.0, 1.0);
  // The stable sort keeps the given order of stops at equal locations, so two colours at 0.5 make
  // a hard edge in that order.
  std::stable_sort(stops_.begin(), stops_.end(),
                   [](const Stop& a, const Stop& b) { return a.location < b.location; });
}

Gradient Gradient::withColors(const std::vector<Color>& colors) {
  std::vector<Stop> stops;
  for (std::size_t i = 0; i < colors.size(); ++i) {
    // Three colours land at 0, 0.5 and 1; a single colour lands at 0; an empty list gives no
    // stops.
    double loc = colors.size() == 1 ? 0.0 : double(i) / double(colors.size() - 1);
    stops.push_back({loc, colors[i]});
  }
  return Gradient(std::move(stops));
}

}  // namespace gfx
