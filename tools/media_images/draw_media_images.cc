// Draws the media screens' bundle images and the sample back end's photos:
//   media_draw_images <resources dir> <back end content dir>
// Everything here is our own drawing; run again after changing one.
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <regex>
#include <string>

#include "platform/gfx/context.h"
#include "platform/gfx/font.h"
#include "platform/gfx/gradient.h"
#include "platform/gfx/image.h"
#include "platform/gfx/string_drawing.h"

namespace {

namespace fs = std::filesystem;
using gfx::Color;
using gfx::Context;
using gfx::Point;
using gfx::Rect;
using gfx::Size;

// Accent colour shared by the highlighted play symbol, the teaser title and both news badges.
const Color kTurquoise = Color::rgba(36 / 255.0, 242 / 255.0, 211 / 255.0);

// Leaves a closed rounded-rectangle path for the caller to clip to or fill, drawing nothing
// itself; starting just right of the top-left corner, each addArcToPoint turns one corner
// clockwise.
void roundedRect(Context& ctx, const Rect& r, double radius) {
  ctx.beginPath();
  ctx.moveTo({r.origin.x + radius, r.origin.y});
  ctx.addArcToPoint({r.maxX(), r.origin.y}, {r.maxX(), r.maxY()}, radius);
  ctx.addArcToPoint({r.maxX(), r.maxY()}, {r.origin.x, r.maxY()}, radius);
  ctx.addArcToPoint({r.origin.x, r.maxY()}, {r.origin.x, r.origin.y}, radius);
  ctx.addArcToPoint({r.origin.x, r.origin.y}, {r.maxX(), r.origin.y}, radius);
  ctx.closePath();
}

// Centres on the measured size of text in font, so text wider than r spills out equally on both
// sides.
void centred(Context& ctx, const std::string& text, const Rect& r, const gfx::Font& font) {
  Size s = gfx::sizeWithFont(text, font);
  gfx::drawString(ctx, text, Point{r.midX() - s.width / 2, r.midY() - s.height / 2}, font);
}

// Creates missing parent folders first, then reports and returns false when the context cannot
// write the file.
bool writePNG(Context& ctx, const fs::path& path) {
  fs::create_directories(path.parent_path());
  if (!ctx.writePNG(path.string())) {
    std::fprintf(stderr, "cannot write %s\n", path.c_str());
    return false;
  }
  return true;
}

// Encodes at quality 0.8. Fails with a message when the context yields no image, encoding gives
// nothing or the file cannot be opened; a failed write shows only in the returned stream state.
bool writeJPEG(Context& ctx, const fs::path& path) {
  fs::create_directories(path.parent_path());
  auto image = ctx.makeImage();
  auto bytes = image ? gfx::encodeJPEG(*image, 0.8) : std::nullopt;
  std::ofstream out(path, std::ios::binary);
  if (!bytes || !out) {
    std::fprintf(stderr, "cannot write %s\n", path.c_str());
    return false;
  }
  out.write(reinterpret_cast<const char*>(bytes->data()), std::streamsize(bytes->size()));
  return bool(out);
}

// A split-flap card: dark halves with a seam and a white digit.
void digitCard(Context& ctx, Size size, int digit) {
  Rect r(1, 1, size.width - 2, size.height - 2);
  // The clip to the rounded card is undone by restore, so the digit and seam below draw unclipped.
  ctx.save();
  roundedRect(ctx, r, 6);
  ctx.clip();
  // The upper half fades from 0.22 to 0.10 white and the lower from 0.16 to 0.06, so the halves
  // meet at different shades like two flaps.
  ctx.drawLinearGradient(gfx::Gradient::withColors({Color::white(0.22), Color::white(0.10)}),
                         {0, 0}, {0, size.height / 2});
  ctx.drawLinearGradient(gfx::Gradient::withColors({Color::white(0.16), Color::white(0.06)}),
                         {0, size.height / 2}, {0, size.height});
  ctx.restore();
  ctx.setFillColor(Color::whiteColor());
  // The text box is moved 2 pixels down; the font is 70% of the card height, 70 on a 100-high
  // card.
  centred(ctx, std::to_string(digit), Rect({0, 2}, size), gfx::Font::boldSystemFont(size.height * 0.7));
  ctx.setFillColor(Color::white(0, 0.8));
  // A 2-pixel band across the middle, rows 49 to 51 on a 100-high card.
  ctx.fillRect({0, size.height / 2 - 1, size.width, 2});
}

void playSymbol(Context& ctx, Size size, bool highlighted) {
  // The inset of 2 leaves room for the 3-wide stroke, which reaches 1.5 outside the ellipse edge.
  Rect r(2, 2, size.width - 4, size.height - 4);
  ctx.setFillColor(Color::white(0, highlighted ? 0.8 : 0.55));
  ctx.fillEllipse(r);
  ctx.setStrokeColor(highlighted ? kTurquoise : Color::whiteColor());
  ctx.setLineWidth(3);
  ctx.strokeEllipse(r);
  ctx.setFillColor(highlighted ? kTurquoise : Color::whiteColor());
  ctx.beginPath();
  // A right-pointing triangle from 40% to 74% of the width, between 28% and 72% of the height.
  ctx.moveTo({size.width * 0.40, size.height * 0.28});
  ctx.lineTo({size.width * 0.74, size.height * 0.5});
  ctx.lineTo({size.width * 0.40, size.height * 0.72});
  ctx.closePath();
  ctx.fillPath();
}

void placeholder(Context& ctx, Size size) {
  ctx.setFillColor(Color::white(0.18));
  ctx.fillRect(Rect({0, 0}, size));
  // A small landscape: sun and hills.
  const double u = std::min(size.width, size.height);
  ctx.setFillColor(Color::white(0.35));
  // The sun's size uses the shorter side so it stays round: on 300x200, u is 200 and the sun is 32
  // across.
  ctx.fillEllipse({size.width * 0.62, size.height * 0.22, u * 0.16, u * 0.16});
  ctx.beginPath();
  // Hill outline across the full width, closed along the bottom edge.
  ctx.moveTo({0, size.height * 0.78});
  ctx.lineTo({size.width * 0.3, size.height * 0.45});
  ctx.lineTo({size.width * 0.55, size.height * 0.7});
  ctx.lineTo({size.width * 0.75, size.height * 0.52});
  ctx.lineTo({size.width, size.height * 0.78});
  ctx.lineTo({size.width, size.height});
  ctx.lineTo({0, size.height});
  ctx.closePath();
  ctx.fillPath();
}

void arrow(Context& ctx, Size size, bool left) {
  ctx.setFillColor(Color::whiteColor());
  ctx.beginPath();
  const double x0 = size.width * 0.3, x1 = size.width * 0.7;
  // The tip sits at x0 for a left arrow and at x1 for a right one, with the base on the other
  // line.
  ctx.moveTo({left ? x1 : x0, size.height * 0.2});
  ctx.lineTo({left ? x0 : x1, size.height * 0.5});
  ctx.lineTo({left ? x1 : x0, size.height * 0.8});
  ctx.closePath();
  ctx.fillPath();
}

// A stage photo of our fictional contest: coloured light beams over a
// stage, a number (unless `numbered` is false) and a caption.
void stagePhoto(Context& ctx, Size size, int n, const std::string& caption, bool numbered = true) {
  // Each n gets its own hue by stepping 0.137 around the colour wheel: n = 26 gives 3.562, so hue
  // 0.562.
  const double hue = std::fmod(n * 0.137, 1.0);
  auto tone = [&](double shift, double light) {
    // Full-saturation hue to RGB scaled by light, h picking one of six sectors: hue 0.562 with no
    // shift gives h 3.372 and x 0.628, sector 3 sets g 0.628 and b 1, and light 0.25 makes about
    // (0, 0.16, 0.25).
    const double h = std::fmod(hue + shift, 1.0) * 6;
    const double x = 1 - std::fabs(std::fmod(h, 2) - 1);
    double r = 0, g = 0, b = 0;
    if (h < 1) { r = 1; g = x; } else if (h < 2) { r = x; g = 1; } else if (h < 3) { g = 1; b = x; }
    else if (h < 4) { g = x; b = 1; } else if (h < 5) { r = x; b = 1; } else { r = 1; b = x; }
    return Color::rgba(r * light, g * light, b * light);
  };
  ctx.drawLinearGradient(gfx::Gradient::withColors({tone(0, 0.25), tone(0.1, 0.05)}), {0, 0},
                         {0, size.height});
  // Five beams at 10%, 30% up to 90% of the width, 12 wide at the top and 24% of the width wide at
  // 80% height; the (i - 2) * 20 term tilts the outer beams away from the middle and leaves the
  // middle one upright.
  for (int i = 0; i < 5; ++i) {
    const double x = size.width * (0.1 + 0.2 * i);
    ctx.setFillColor(Color::rgba(1, 1, 1, 0.12));
    ctx.beginPath();
    ctx.moveTo({x - 6, 0});
    ctx.lineTo({x + 6, 0});
    ctx.lineTo({x + size.width * 0.12 + (i - 2) * 20, size.height * 0.8});
    ctx.lineTo({x - size.width * 0.12 + (i - 2) * 20, size.height * 0.8});
    ctx.closePath();
    ctx.fillPath();
  }
  // Stage floor over the bottom fifth, in the opposite hue.
  ctx.setFillColor(tone(0.5, 0.6));
  ctx.fillRect({0, size.height * 0.8, size.width, size.height * 0.2});
  ctx.setFillColor(Color::white(0, 0.6));
  // A dark figure whose bottom edge meets the floor's top edge at 80% height.
  ctx.fillEllipse({size.width * 0.45, size.height * 0.5, size.width * 0.1, size.height * 0.3});
  ctx.setFillColor(Color::whiteColor());
  if (numbered) {
    centred(ctx, std::to_string(n), {0, size.height * 0.08, size.width, size.height * 0.3},
            gfx::Font::boldSystemFont(size.height * 0.18));
  }
  if (!caption.empty()) {
    centred(ctx, caption, {0, size.height * 0.82, size.width, size.height * 0.16},
            gfx::Font::boldSystemFont(size.height * 0.06));
  }
}

// Paints onto a fresh bitmap and writes PNG, or JPEG when jpeg is set; false if no context can be
// made or writing fails.
bool draw(Size size, const fs::path& path, const std::function<void(Context&)>& paint,
          bool jpeg = false) {
  auto ctx = Context::createBitmap(size, 1.0, false);
  if (!ctx) return false;
  paint(*ctx);
  return jpeg ? writeJPEG(*ctx, path) : writePNG(*ctx, path);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: media_draw_images <resources dir> <back end content dir>\n");
    return 2;
  }
  const fs::path res = argv[1], content = argv[2];
  // Combined with &= so a failure does not stop the remaining images; the exit status reports
  // whether any failed.
  bool ok = true;
  // Digit cards 0.png to 9.png for the flip-number view, each 68x100.
  for (int d = 0; d <= 9; ++d) {
    ok &= draw({68, 100}, res / "FlipNumberView.bundle" / (std::to_string(d) + ".png"),
               [d](Context& c) { digitCard(c, {68, 100}, d); });
  }
  // "play.png" and "timeline_placeholder.png" are the timeline's.
  ok &= draw({44, 44}, res / "play_highlighted.png", [](Context& c) { playSymbol(c, {44, 44}, true); });
  ok &= draw({300, 200}, res / "img_news_placeholder.png", [](Context& c) { placeholder(c, {300, 200}); });
  ok &= draw({560, 374}, res / "teaser.png", [](Context& c) {
    // Hue of 26 without a number; the title band at 290 to 350 sits over the stage floor, which
    // starts near 299.
    stagePhoto(c, {560, 374}, 26, "", false);
    c.setFillColor(kTurquoise);
    centred(c, "LUMINA SONG CONTEST", {0, 290, 560, 60}, gfx::Font::boldSystemFont(30));
  });
  ok &= draw({20, 20}, res / "news_twitter_activ.png", [](Context& c) {
    c.setFillColor(kTurquoise);
    c.fillEllipse({1, 1, 18, 18});
    c.setFillColor(Color::whiteColor());
    centred(c, "t", {0, 0, 20, 20}, gfx::Font::boldSystemFont(14));
  });
  ok &= draw({20, 20}, res / "news_friendnet_activ.png", [](Context& c) {
    c.setFillColor(kTurquoise);
    roundedRect(c, {1, 1, 18, 18}, 4);
    c.fillPath();
    c.setFillColor(Color::whiteColor());
    centred(c, "f", {0, 0, 20, 20}, gfx::Font::boldSystemFont(14));
  });
  ok &= draw({24, 24}, res / "photo-gallery-left.png", [](Context& c) { arrow(c, {24, 24}, true); });
  ok &= draw({24, 24}, res / "photo-gallery-right.png", [](Context& c) { arrow(c, {24, 24}, false); });
  ok &= draw({24, 24}, res / "PhotoBrowser.bundle" / "images" / "previousIcon.png",
             [](Context& c) { arrow(c, {24, 24}, true); });
  ok &= draw({24, 24}, res / "PhotoBrowser.bundle" / "images" / "nextIcon.png",
             [](Context& c) { arrow(c, {24, 24}, false); });

  // The back end's gallery photos, thumbnails and news images.
  char name[32];
  // Photo and thumbnail share n, so each thumbnail has its photo's colours; %02d names them
  // photo_01.jpg to photo_30.jpg.
  for (int n = 1; n <= 30; ++n) {
    std::snprintf(name, sizeof name, "photo_%02d.jpg", n);
    ok &= draw({640, 480}, content / "media" / "photos" / name,
               [n](Context& c) { stagePhoto(c, {640, 480}, n, "Lumina Song Contest"); }, true);
    ok &= draw({150, 150}, content / "media" / "thumbnails" / name,
               [n](Context& c) { stagePhoto(c, {150, 150}, n, ""); }, true);
  }
  for (int n = 1; n <= 3; ++n) {
    std::snprintf(name, sizeof name, "news_%02d.jpg", n);
    // News images use n 41 to 43, apart from the gallery's 1 to 30.
    ok &= draw({600, 400}, content / "media" / "news" / name,
               [n](Context& c) { stagePhoto(c, {600, 400}, 40 + n, "News"); }, true);
  }
  // The artists' photos of the live show pages, "<code>_<n>.jpg" in the
  // bundle: one each, a second for every third artist (the page's photo
  // pager).
  std::ifstream artistsFile(content / "liveshow" / "artists.json");
  std::string artists((std::istreambuf_iterator<char>(artistsFile)), {});
  // Matches only the exact text "countryCode": "XX" with one space after the colon; each match
  // counts as one artist, in file order.
  const std::regex artist(R"re("countryCode": "([A-Z]{2})")re");
  int index = 0;
  for (std::sregex_iterator it(artists.begin(), artists.end(), artist), end; it != end; ++it, ++index) {
    std::string code = (*it)[1];
    // Lowercased for file names, so SE gives se_1.jpg.
    for (char& ch : code) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    // Artists at index 0, 3, 6 and so on get a second photo. Numbers 60 + index * 2 + n do not
    // repeat: index 0 gives 61 and 62, index 1 gives 63, index 2 gives 65, index 3 gives 67 and
    // 68.
    for (int n = 1; n <= (index % 3 == 0 ? 2 : 1); ++n) {
      // Capturing index and n by reference works because draw runs paint before it returns.
      ok &= draw({600, 348}, res / (code + "_" + std::to_string(n) + ".jpg"),
                 [&](Context& c) { stagePhoto(c, {600, 348}, 60 + index * 2 + n, "", false); },
                 true);
    }
  }
  // Zero matches, including an artists.json that could not be read, counts as a failure.
  if (index == 0) {
    std::fprintf(stderr, "no artists in %s\n", (content / "liveshow" / "artists.json").c_str());
    ok = false;
  }
  return ok ? 0 : 1;
}
