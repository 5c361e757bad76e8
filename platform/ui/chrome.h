#pragma once

#include <memory>

#include "platform/ui/types.h"

// Drawing shared by the platform's controls: the glossy faces of bar,
// alert and sheet buttons. Main thread (images are made at the screen's
// scale).
namespace ui::chrome {

// `a` moved towards `b` by t (0..1), alpha included.
Color mix(const Color& a, const Color& b, double t);

// A resizable button face `height` points high: a rounded rectangle with a
// `border`, a vertical gradient from `top` to `bottom`, a light line inside
// its top edge and, when `etched`, a light line below it as if pressed into
// the surface. A `pointed` face ends in a point on its left, as back
// buttons do.
std::shared_ptr<Image> buttonFace(const Color& top, const Color& bottom, const Color& border,
                                  double radius, double height, bool etched, bool pointed = false);

// The face of a bordered bar button in a bar of colour `base`: lighter at the
// top, in a dark border, darker when `pressed`.
std::shared_ptr<Image> barButtonFace(const Color& base, bool pressed, bool pointed = false);

}  // namespace ui::chrome
