// Draws the bundle's buttons that carry a word (back, close, go-live), the
// news toolbar's share icons and the timeline cards' Twitter button into
// resources/, each at one and two pixels a point ("name.png" and
// "name@2x.png"):
//   draw_button_images <resources dir>
// The words are the ones the file names say ("_en": English, "_de":
// German, "_sv": Swedish, "_nl": Dutch); run again after changing one.
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>

#include "platform/gfx/context.h"
#include "platform/gfx/font.h"
#include "platform/gfx/path.h"
#include "platform/gfx/string_drawing.h"

namespace {

namespace fs = std::filesystem;
using gfx::Color;
using gfx::Context;
using gfx::Font;
using gfx::Point;
using gfx::Rect;
using gfx::Size;

const Color kPink = Color::rgba(248 / 255.0, 33 / 255.0, 91 / 255.0);
const Color kTwitterBlue = Color::rgba(60 / 255.0, 170 / 255.0, 230 / 255.0);
const Color kFriendnetBlue = Color::rgba(59 / 255.0, 89 / 255.0, 152 / 255.0);

// The bar buttons' height and their face inside it (the navigation bar is
// 44 points high; the face keeps clear of its edges).
constexpr double kButtonHeight = 30;
constexpr double kFaceTop = 4;
constexpr double kFaceHeight = 22;
constexpr double kWordSize = 12;

// A word whose capitals sit in the middle of `r` vertically, from `left`.
void word(Context& ctx, const std::string& text, double left, const Rect& r, const Font& font) {
  const double baseline = std::round(r.midY() + font.capHeight() / 2);
  gfx::drawString(ctx, text, Point{left, baseline - font.ascender()}, font);
}

double wordWidth(const std::string& text, const Font& font) {
  return gfx::sizeWithFont(text, font).width;
}

// A back button's face: a rounded box with a point on its left.
gfx::Path backFace(const Rect& r) {
  const double point = 9;
  const double radius = 5;
  gfx::Path p;
  p.moveTo({r.origin.x, r.midY()});
  p.lineTo({r.origin.x + point, r.origin.y});
  p.addArcToPoint({r.maxX(), r.origin.y}, {r.maxX(), r.maxY()}, radius);
  p.addArcToPoint({r.maxX(), r.maxY()}, {r.origin.x + point, r.maxY()}, radius);
  p.lineTo({r.origin.x + point, r.maxY()});
  p.close();
  return p;
}

void face(Context& ctx, const gfx::Path& path, bool active) {
  ctx.beginPath();
  ctx.addPath(path);
  ctx.setFillColor(Color::white(1, active ? 0.38 : 0.16));
  ctx.fillPath();
  ctx.beginPath();
  ctx.addPath(path);
  ctx.setStrokeColor(Color::white(1, active ? 0.9 : 0.6));
  ctx.setLineWidth(1);
  ctx.strokePath();
}

struct Picture {
  Size size;
  std::function<void(Context&)> paint;
};

// The back button: the word after the point.
Picture backButton(const std::string& text, bool active) {
  const Font font = Font::boldSystemFont(kWordSize);
  const double width = std::ceil(wordWidth(text, font)) + 26;
  return {{width, kButtonHeight}, [=](Context& ctx) {
            const Rect r(1.5, kFaceTop + 0.5, width - 3, kFaceHeight);
            face(ctx, backFace(r), active);
            ctx.setFillColor(Color::whiteColor());
            word(ctx, text, r.origin.x + 13, r, font);
          }};
}

// The close button of the tablet's sheets: the word in a rounded box.
Picture closeButton(const std::string& text, bool active) {
  const Font font = Font::boldSystemFont(kWordSize);
  const double width = std::ceil(wordWidth(text, font)) + 20;
  return {{width, kButtonHeight}, [=](Context& ctx) {
            const Rect r(1.5, kFaceTop + 0.5, width - 3, kFaceHeight);
            face(ctx, gfx::Path::roundedRect(r, 5), active);
            ctx.setFillColor(Color::whiteColor());
            word(ctx, text, r.origin.x + 9, r, font);
          }};
}

// The live show's go-live button: a pill with the "live" light and the
// word; grey while the screen does not follow the show, pink while it does.
Picture goLiveButton(bool live) {
  return {{64, kButtonHeight}, [=](Context& ctx) {
            const Rect r(2, 3, 60, 24);
            ctx.beginPath();
            ctx.addPath(gfx::Path::roundedRect(r, r.size.height / 2));
            ctx.setFillColor(live ? kPink : Color::rgba(90 / 255.0, 90 / 255.0, 110 / 255.0, 0.9));
            ctx.fillPath();
            ctx.setFillColor(live ? Color::whiteColor() : Color::white(0.67));
            ctx.fillEllipse({10, r.midY() - 4, 8, 8});
            const Font font = Font::boldSystemFont(11);
            ctx.setFillColor(live ? Color::whiteColor() : Color::white(0.88));
            const double w = wordWidth("LIVE", font);
            word(ctx, "LIVE", std::round(40 - w / 2), r, font);
          }};
}

// A share action's mark: the network's letter in white, centred in `r`
// and as tall for its box as on the news toolbar.
void shareLetter(Context& ctx, bool twitter, const Rect& r) {
  ctx.setFillColor(Color::whiteColor());
  const Font font = Font::boldSystemFont(std::round(14 * r.size.height / 18));
  const std::string letter = twitter ? "t" : "f";
  const double w = wordWidth(letter, font);
  gfx::drawString(ctx, letter, Point{r.midX() - w / 2, r.midY() - font.lineHeight() / 2}, font);
}

// The share icons' normal state, in the networks' own colours (the
// highlighted ones are the media screens'): a "t" in a circle, an "f" in a
// rounded square.
Picture shareIcon(bool twitter) {
  return {{20, 20}, [=](Context& ctx) {
            const Rect r(1, 1, 18, 18);
            ctx.beginPath();
            ctx.addPath(twitter ? gfx::Path::ellipse(r) : gfx::Path::roundedRect(r, 4));
            ctx.setFillColor(twitter ? kTwitterBlue : kFriendnetBlue);
            ctx.fillPath();
            shareLetter(ctx, twitter, r);
          }};
}

// The timeline cards' Twitter button: the toolbars' "t" in a round face,
// faint on the card until pressed, then in the network's colour.
Picture timelineTwitterButton(bool active) {
  return {{27, 27}, [=](Context& ctx) {
            const Rect r(1, 1, 25, 25);
            ctx.beginPath();
            ctx.addPath(gfx::Path::ellipse(r));
            ctx.setFillColor(active ? kTwitterBlue : Color::white(1, 60 / 255.0));
            ctx.fillPath();
            shareLetter(ctx, true, r);
          }};
}

bool write(const fs::path& dir, const std::string& stem, const Picture& picture) {
  bool ok = true;
  for (double scale : {1.0, 2.0}) {
    auto ctx = Context::createBitmap(picture.size, scale, false);
    if (!ctx) return false;
    picture.paint(*ctx);
    const fs::path path = dir / (stem + (scale > 1 ? "@2x" : "") + ".png");
    if (!ctx->writePNG(path.string())) {
      std::fprintf(stderr, "cannot write %s\n", path.c_str());
      ok = false;
    }
  }
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <resources dir>\n", argv[0]);
    return 2;
  }
  if (!gfx::pinDefaultFonts()) {
    std::fprintf(stderr, "the DejaVu Sans fonts are missing (fonts-dejavu-core)\n");
    return 1;
  }
  const fs::path res = argv[1];
  bool ok = true;
  for (bool active : {false, true}) {
    const std::string state = active ? "_active" : "";
    ok &= write(res, "btn_back" + state + "_en", backButton("Back", active));
    ok &= write(res, "btn_back" + state + "_de", backButton("Zurück", active));
    ok &= write(res, "btn_schliessen" + state + "_en", closeButton("Close", active));
    ok &= write(res, "btn_schliessen" + state + "_de", closeButton("Schließen", active));
    ok &= write(res, "btn_back" + state + "_sv", backButton("Tillbaka", active));
    ok &= write(res, "btn_schliessen" + state + "_sv", closeButton("Stäng", active));
    ok &= write(res, "btn_back" + state + "_nl", backButton("Terug", active));
    ok &= write(res, "btn_schliessen" + state + "_nl", closeButton("Sluiten", active));
  }
  ok &= write(res, "btn_go_live", goLiveButton(false));
  ok &= write(res, "btn_now_live", goLiveButton(true));
  ok &= write(res, "news_twitter_inactiv", shareIcon(true));
  ok &= write(res, "news_friendnet_inactiv", shareIcon(false));
  ok &= write(res, "twitter", timelineTwitterButton(false));
  ok &= write(res, "twitter_activ", timelineTwitterButton(true));
  return ok ? 0 : 1;
}
