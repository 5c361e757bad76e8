// Draws the Friendnet SDK's resource images into a bundle directory:
//   fn_draw_resources <resources dir>
// The images are our own drawings; run again after changing one.
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>

#include "platform/gfx/context.h"
#include "platform/gfx/font.h"
#include "platform/gfx/image.h"
#include "platform/gfx/string_drawing.h"

namespace {

using gfx::Color;
using gfx::Context;
using gfx::Point;
using gfx::Rect;
using gfx::Size;

// The brand colour with a lighter and a darker shade. Each gradient below runs between two of
// these three.
const Color kBrand = Color::rgba(59 / 255.0, 89 / 255.0, 152 / 255.0);
const Color kBrandLight = Color::rgba(95 / 255.0, 120 / 255.0, 171 / 255.0);
const Color kBrandDark = Color::rgba(41 / 255.0, 64 / 255.0, 116 / 255.0);

// Starts a new path, discarding any current one, and builds a closed rounded rectangle without
// drawing it. Starting radius to the right of the top-left corner lets each addArcToPoint round
// one corner, the last one ending back at the start. Callers fill, stroke or clip the result.
void roundedRect(Context& ctx, const Rect& r, double radius) {
  ctx.beginPath();
  ctx.moveTo({r.origin.x + radius, r.origin.y});
  ctx.addArcToPoint({r.maxX(), r.origin.y}, {r.maxX(), r.maxY()}, radius);
  ctx.addArcToPoint({r.maxX(), r.maxY()}, {r.origin.x, r.maxY()}, radius);
  ctx.addArcToPoint({r.origin.x, r.maxY()}, {r.origin.x, r.origin.y}, radius);
  ctx.addArcToPoint({r.origin.x, r.origin.y}, {r.maxX(), r.origin.y}, radius);
  ctx.closePath();
}

void verticalGradient(Context& ctx, const Rect& r, Color top, Color bottom) {
  // Runs from r's top edge to its bottom edge. The callers that need the gradient kept inside a
  // shape clip to that shape first.
  ctx.drawLinearGradient(gfx::Gradient::withColors({top, bottom}), {0, r.origin.y}, {0, r.maxY()});
}

// The network's mark: a white "f" in a rounded square.
void mark(Context& ctx, const Rect& r, Color fill, Color letter) {
  // save and restore keep the fill colours set here from reaching later drawing.
  ctx.save();
  roundedRect(ctx, r, r.size.width * 0.18);
  ctx.setFillColor(fill);
  ctx.fillPath();
  ctx.setFillColor(letter);
  // The letter is 80% of the box height. The +1 and +2 offsets shift it right and down from its
  // measured centre.
  gfx::Font font = gfx::Font::boldSystemFont(r.size.height * 0.8);
  Size s = gfx::sizeWithFont("f", font);
  gfx::drawString(ctx, "f", Point{r.midX() - s.width / 2 + 1, r.maxY() - s.height + 2}, font);
  ctx.restore();
}

void loginButton(Context& ctx, Size size, bool pressed) {
  // Inset by half a point so the 1-point outline sits on whole pixels at scale 1. For example, 151
  // by 43 becomes a rectangle from 0.5 to 150.5 across.
  Rect r(0.5, 0.5, size.width - 1, size.height - 1);
  ctx.save();
  roundedRect(ctx, r, 4);
  // Clipping limits the gradient to the rounded shape, and restore drops the clip again before the
  // outline is stroked.
  ctx.clip();
  if (pressed) {
    // Pressed puts the dark shade on top; the normal state puts the light shade on top.
    verticalGradient(ctx, r, kBrandDark, kBrand);
  } else {
    verticalGradient(ctx, r, kBrandLight, kBrand);
  }
  ctx.restore();
  // The clip used up the current path, so the outline is built again for the stroke.
  roundedRect(ctx, r, 4);
  ctx.setStrokeColor(kBrandDark);
  ctx.setLineWidth(1);
  ctx.strokePath();
  // The mark sits in the left cap (46 points), divided from the caption.
  ctx.setFillColor(Color::whiteColor());
  gfx::Font font = gfx::Font::boldSystemFont(28);
  Size s = gfx::sizeWithFont("f", font);
  // Centred on x 23, the middle of the 46-point left cap, and vertically in the button.
  gfx::drawString(ctx, "f", Point{23 - s.width / 2, (size.height - s.height) / 2}, font);
  ctx.setStrokeColor(Color::rgba(0.16, 0.25, 0.45, 1));
  ctx.beginPath();
  // Two 1-point lines at half-point x, dark then light, draw a groove at the cap's right edge.
  ctx.moveTo({45.5, 4});
  ctx.lineTo({45.5, size.height - 4});
  ctx.strokePath();
  ctx.setStrokeColor(Color::rgba(1, 1, 1, 0.25));
  ctx.beginPath();
  ctx.moveTo({46.5, 4});
  ctx.lineTo({46.5, size.height - 4});
  ctx.strokePath();
}

// Same clip, gradient and stroke steps as loginButton, with a 6-point radius and greys.
void silverButton(Context& ctx, Size size, bool pressed) {
  Rect r(0.5, 0.5, size.width - 1, size.height - 1);
  ctx.save();
  roundedRect(ctx, r, 6);
  ctx.clip();
  if (pressed) {
    verticalGradient(ctx, r, Color::white(0.72), Color::white(0.86));
  } else {
    verticalGradient(ctx, r, Color::white(0.98), Color::white(0.78));
  }
  ctx.restore();
  roundedRect(ctx, r, 6);
  ctx.setStrokeColor(Color::white(0.45));
  ctx.setLineWidth(1);
  ctx.strokePath();
}

// A head and shoulders in grey on a lighter ground.
void blankProfile(Context& ctx, Size size) {
  ctx.setFillColor(Color::white(0.93));
  ctx.fillRect(Rect(0, 0, size.width, size.height));
  ctx.setFillColor(Color::white(0.72));
  const double w = size.width;
  const double h = size.height;
  const double head = w * 0.36;
  ctx.fillEllipse(Rect(w / 2 - head / 2, h * 0.18, head, head));
  // Every size is a fraction of the image, so one drawing serves every shape. At 100 by 150 the
  // head is 36 wide at y 27, and the shoulders start at y 93 and run past the bottom edge, where
  // they are cut off.
  ctx.fillEllipse(Rect(w * 0.16, h * 0.62, w * 0.68, h * 0.7));
}

void genericPlace(Context& ctx, Size size) {
  ctx.setFillColor(Color::white(0.93));
  ctx.fillRect(Rect(0, 0, size.width, size.height));
  // A map pin.
  const double cx = size.width / 2;
  const double r = size.width * 0.24;
  ctx.setFillColor(kBrand);
  ctx.beginPath();
  // The arc sweeps 1.3π and leaves a 0.7π gap centred on angle 0.5π. The line to the tip at 88% of
  // the height and closePath turn that gap into the pin's point.
  ctx.addArc({cx, size.height * 0.38}, r, M_PI * 0.85, M_PI * 2.15, false);
  ctx.lineTo({cx, size.height * 0.88});
  ctx.closePath();
  ctx.fillPath();
  ctx.setFillColor(Color::whiteColor());
  // A white dot with radius 0.4 r, centred on the arc's centre.
  ctx.fillEllipse(Rect(cx - r * 0.4, size.height * 0.38 - r * 0.4, r * 0.8, r * 0.8));
}

// The web dialog's close button: a white cross in a dark ring.
void closeButton(Context& ctx, Size size) {
  // Inset 2 points so the 2-point ring stroke stays inside the image.
  const Rect r(2, 2, size.width - 4, size.height - 4);
  ctx.setFillColor(Color::rgba(0.17, 0.17, 0.17, 0.9));
  ctx.fillEllipse(r);
  ctx.setStrokeColor(Color::whiteColor());
  ctx.setLineWidth(2);
  ctx.strokeEllipse(r);
  // The cross's arms end 34% of the width in from each side, which is about 9.9 points on a
  // 29-point image.
  const double in = size.width * 0.34;
  ctx.setLineWidth(2.5);
  ctx.beginPath();
  ctx.moveTo({in, in});
  ctx.lineTo({size.width - in, size.height - in});
  ctx.moveTo({size.width - in, in});
  ctx.lineTo({in, size.height - in});
  ctx.strokePath();
}

void logo(Context& ctx, Size size) {
  // An inverted mark, a white box with a brand-coloured letter, whose sides are the image height
  // minus 4. The word starts 4 points beyond a square of the full height.
  mark(ctx, Rect(0, 2, size.height - 4, size.height - 4), Color::whiteColor(), kBrand);
  ctx.setFillColor(Color::whiteColor());
  gfx::Font font = gfx::Font::boldSystemFont(26);
  Size s = gfx::sizeWithFont("friendnet", font);
  gfx::drawString(ctx, "friendnet", Point{size.height + 4, (size.height - s.height) / 2}, font);
}

void background(Context& ctx, Size size) {
  Rect r(0, 0, size.width, size.height);
  // No clip is set, so the gradient and the lines cover the whole image.
  verticalGradient(ctx, r, kBrandLight, kBrandDark);
  // Faint diagonal lines give the plain ground some texture.
  ctx.setStrokeColor(Color::rgba(1, 1, 1, 0.04));
  ctx.setLineWidth(1);
  // Each line rises the full height over the same width. Starting at x = -height makes the lines
  // also cover the bottom-left corner; they are spaced 12 apart.
  for (double x = -size.height; x < size.width; x += 12) {
    ctx.beginPath();
    ctx.moveTo({x, size.height});
    ctx.lineTo({x + size.height, 0});
    ctx.strokePath();
  }
}

// Draws one image at scale 1, encodes it as PNG or as JPEG at quality 0.85, and writes the bytes.
// Returns false if encoding, opening, writing or closing fails.
bool write(const std::filesystem::path& path, Size size, const std::function<void(Context&)>& draw,
           bool jpeg = false) {
  // Creates any missing parent folders, since images go into nested bundle paths.
  std::filesystem::create_directories(path.parent_path());
  auto ctx = Context::createBitmap(size, 1.0, jpeg);
  draw(*ctx);
  auto image = ctx->makeImage();
  auto bytes = jpeg ? gfx::encodeJPEG(*image, 0.85) : gfx::encodePNG(*image);
  if (!bytes) return false;
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  // A short write clears ok, but the file is still closed before the function returns.
  bool ok = std::fwrite(bytes->data(), 1, bytes->size(), f) == bytes->size();
  return std::fclose(f) == 0 && ok;
}

}  // namespace

// Exits with 2 on wrong usage and 1 if any image failed. It keeps going after a failure, so every
// other image is still written.
int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <resources dir>\n", argv[0]);
    return 2;
  }
  gfx::pinDefaultFonts();
  const std::filesystem::path root = argv[1];
  const auto sdk = root / "FriendnetSDKResources.bundle";
  const auto settings = root / "FNUserSettingsViewResources.bundle" / "images";
  bool ok = true;
  ok &= write(sdk / "FNLoginView/images/login-button-small.png", {151, 43}, [](Context& c) {
    loginButton(c, {151, 43}, false);
  });
  ok &= write(sdk / "FNLoginView/images/login-button-small-pressed.png", {151, 43}, [](Context& c) {
    loginButton(c, {151, 43}, true);
  });
  ok &= write(sdk / "FNProfilePictureView/images/fn_blank_profile_square.png", {100, 100},
              [](Context& c) {
                blankProfile(c, {100, 100});
              });
  ok &= write(sdk / "FNProfilePictureView/images/fn_blank_profile_portrait.png", {100, 150},
              [](Context& c) {
                blankProfile(c, {100, 150});
              });
  ok &= write(sdk / "FNFriendPickerView/images/default.png", {40, 40}, [](Context& c) {
    blankProfile(c, {40, 40});
  });
  ok &= write(sdk / "FNDialog/images/close.png", {29, 29}, [](Context& c) {
    closeButton(c, {29, 29});
  });
  ok &= write(sdk / "FNPlacePickerView/images/fn_generic_place.png", {40, 40}, [](Context& c) {
    genericPlace(c, {40, 40});
  });
  ok &= write(settings / "friendnet-logo.png", {200, 40}, [](Context& c) { logo(c, {200, 40}); });
  ok &= write(settings / "silver-button-normal.png", {151, 43}, [](Context& c) {
    silverButton(c, {151, 43}, false);
  });
  ok &= write(settings / "silver-button-pressed.png", {151, 43}, [](Context& c) {
    silverButton(c, {151, 43}, true);
  });
  // The four login backgrounds, portrait and landscape for two screen sizes, each written as JPEG.
  const struct {
    const char* name;
    Size size;
  } backgrounds[] = {{"loginBackgroundIPhonePortrait.jpg", {320, 480}},
                     {"loginBackgroundIPhoneLandscape.jpg", {480, 320}},
                     {"loginBackgroundIPadPortrait.jpg", {768, 1024}},
                     {"loginBackgroundIPadLandscape.jpg", {1024, 768}}};
  for (const auto& b : backgrounds) {
    // The lambda captures b by reference. write calls it before the loop moves on, so it always
    // draws the current entry.
    ok &= write(
        settings / b.name, b.size, [&](Context& c) { background(c, b.size); }, true);
  }
  if (!ok) std::fprintf(stderr, "could not write every image\n");
  return ok ? 0 : 1;
}
