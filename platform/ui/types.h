#pragma once

#include <memory>
#include <vector>

#include "platform/gfx/attributed_string.h"
#include "platform/gfx/color.h"
#include "platform/gfx/font.h"
#include "platform/gfx/geometry.h"
#include "platform/gfx/image.h"

// Value types the view layer shares with the drawing layer, and the small
// enumerations of views. Any thread.
namespace ui {

using gfx::AffineTransform;
using gfx::Color;
using gfx::EdgeInsets;
using gfx::Font;
using gfx::Image;
using gfx::LineBreakMode;
using gfx::Point;
using gfx::Rect;
using gfx::Size;
using gfx::TextAlignment;
using gfx::Transform3D;

class View;
class Window;
class Layer;
class Touch;
class Event;
class GestureRecognizer;

using ViewPtr = std::shared_ptr<View>;
using TouchSet = std::vector<std::shared_ptr<Touch>>;

// How a view lays out its content (images, layer contents) in its bounds.
enum class ContentMode {
  ScaleToFill = 0,
  ScaleAspectFit = 1,
  ScaleAspectFill = 2,
  Redraw = 3,
  Center = 4,
  Top = 5,
  Bottom = 6,
  Left = 7,
  Right = 8,
  TopLeft = 9,
  TopRight = 10,
  BottomLeft = 11,
  BottomRight = 12
};

// Autoresizing mask bits: which margins and sides follow the superview's size.
enum Autoresizing : unsigned {
  kAutoresizingNone = 0,
  kAutoresizingFlexibleLeftMargin = 1u << 0,
  kAutoresizingFlexibleWidth = 1u << 1,
  kAutoresizingFlexibleRightMargin = 1u << 2,
  kAutoresizingFlexibleTopMargin = 1u << 3,
  kAutoresizingFlexibleHeight = 1u << 4,
  kAutoresizingFlexibleBottomMargin = 1u << 5,
};

// The rectangle `content` takes inside `bounds` under a content mode.
Rect contentRect(ContentMode mode, Size content, const Rect& bounds);

}  // namespace ui
