#include "platform/gfx/font.h"

#include <fontconfig/fontconfig.h>
#include <hb-ot.h>
#include <pango/pangocairo.h>
#include <pango/pangofc-fontmap.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <filesystem>
#include <map>
#include <mutex>

#include "platform/gfx/text_internal.h"

namespace gfx {

namespace {

struct FontEntry {
  const char* name;
  const char* family;
  int weight;
  bool italic;
  bool condensed;
};

// The one table from the names the application uses to installed families.
const FontEntry kFontTable[] = {
    {".SystemFont", "DejaVu Sans", 400, false, false},
    {".SystemFont-Bold", "DejaVu Sans", 700, false, false},
    {".SystemFont-Italic", "DejaVu Sans", 400, true, false},
    {"Helvetica", "DejaVu Sans", 400, false, false},
    {"Helvetica-Bold", "DejaVu Sans", 700, false, false},
    {"HelveticaNeue", "DejaVu Sans", 400, false, false},
    {"HelveticaNeue-Light", "DejaVu Sans", 300, false, false},
    {"HelveticaNeue-Medium", "DejaVu Sans", 500, false, false},
    {"HelveticaNeue-Bold", "DejaVu Sans", 700, false, false},
    {"HelveticaNeue-Italic", "DejaVu Sans", 400, true, false},
    {"HelveticaNeue-CondensedBold", "DejaVu Sans", 700, false, true},
    {"AppleColorEmoji", "Noto Color Emoji", 400, false, false},
};

const char* kDejaVuDir = "/usr/share/fonts/truetype/dejavu/";
const char* kDejaVuFiles[] = {"DejaVuSans.ttf",
                              "DejaVuSans-Bold.ttf",
                              "DejaVuSans-Oblique.ttf",
                              "DejaVuSans-BoldOblique.ttf",
                              "DejaVuSans-ExtraLight.ttf",
                              "DejaVuSansCondensed-Bold.ttf"};

// Emoji in colour; text the pinned fonts cannot show falls back through them.
const char* kEmojiFile = "/usr/share/fonts/truetype/noto/NotoColorEmoji.ttf";
const char* kFallbackDirs[] = {"/usr/share/fonts/truetype/noto", "/usr/share/fonts/opentype/noto"};

// Bitmap fonts (the colour emoji) are scaled to the size asked for, and the
// emoji family pango asks for emoji is the colour one, as the system
// configuration has it; a pinned configuration starts without rules.
const char* kBitmapScaling = R"(<?xml version="1.0"?>
<fontconfig>
  <alias binding="same"><family>emoji</family><prefer><family>Noto Color Emoji</family></prefer></alias>
  <match target="font">
    <test name="outline" compare="eq"><bool>false</bool></test>
    <edit name="pixelsizefixupfactor" mode="assign">
      <divide><name target="pattern">pixelsize</name><name target="font">pixelsize</name></divide>
    </edit>
  </match>
  <match target="font">
    <test name="outline" compare="eq"><bool>false</bool></test>
    <test name="pixelsizefixupfactor" compare="not_eq"><double>1.0</double></test>
    <edit name="matrix" mode="assign">
      <times><name>matrix</name>
        <matrix><name>pixelsizefixupfactor</name><double>0</double>
                <double>0</double><name>pixelsizefixupfactor</name></matrix>
      </times>
    </edit>
    <edit name="size" mode="assign"><divide><name>size</name><name>pixelsizefixupfactor</name></divide></edit>
  </match>
</fontconfig>
)";

std::mutex gMutex;
FcConfig* gPinned = nullptr;  // guarded by gMutex; replaced, never freed while in use
std::vector<std::string> gPinnedFiles;  // what gPinned was made from; guarded by gMutex
std::atomic<int> gGeneration{0};

// Lets the pinned configuration go at exit (font maps still in use keep
// their own reference), so leak checkers do not flag its font sets.
struct PinnedRelease {
  ~PinnedRelease() {
    std::lock_guard lock(gMutex);
    if (gPinned) FcConfigDestroy(gPinned);
    gPinned = nullptr;
  }
} gPinnedRelease;

struct ThreadFonts {
  PangoFontMap* map = nullptr;
  PangoContext* context = nullptr;
  int generation = -1;
  // The pinned configuration the map was made with (the map holds it).
  FcConfig* config = nullptr;
  ~ThreadFonts() { reset(); }
  void reset() {
    if (context) g_object_unref(context);
    if (map) g_object_unref(map);
    context = nullptr;
    map = nullptr;
    config = nullptr;
  }
};

using MetricsKey = std::pair<std::string, double>;

}  // namespace

// fontconfig keeps its font sets and character sets behind encoded offsets
// that leak checkers cannot follow; they live until exit by design.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

namespace internal {

int fontGeneration() { return gGeneration.load(); }

PangoContext* pangoContext() {
  thread_local ThreadFonts fonts;
  int gen = gGeneration.load();
  if (fonts.context && fonts.generation == gen) return fonts.context;
  {
    // The same files pinned again: the map and its faces serve as before.
    std::lock_guard lock(gMutex);
    if (fonts.context && gPinned && fonts.config == gPinned) {
      fonts.generation = gen;
      return fonts.context;
    }
  }
  fonts.reset();
  fonts.map = pango_cairo_font_map_new();
  {
    std::lock_guard lock(gMutex);
    if (gPinned) pango_fc_font_map_set_config(PANGO_FC_FONT_MAP(fonts.map), gPinned);
    fonts.config = gPinned;
  }
  fonts.context = pango_font_map_create_context(fonts.map);
  cairo_font_options_t* options = cairo_font_options_create();
  cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
  cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
  cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
  pango_cairo_context_set_font_options(fonts.context, options);
  cairo_font_options_destroy(options);
  pango_cairo_context_set_resolution(fonts.context, 72);
  pango_context_set_round_glyph_positions(fonts.context, FALSE);
  fonts.generation = gen;
  return fonts.context;
}

PangoFontDescription* newDescription(const Font& font) {
  PangoFontDescription* d = pango_font_description_new();
  pango_font_description_set_family(d, font.familyName().c_str());
  pango_font_description_set_weight(d, static_cast<PangoWeight>(font.weight()));
  pango_font_description_set_style(d, font.isItalic() ? PANGO_STYLE_OBLIQUE : PANGO_STYLE_NORMAL);
  pango_font_description_set_stretch(
      d, font.isCondensed() ? PANGO_STRETCH_SEMI_CONDENSED : PANGO_STRETCH_NORMAL);
  pango_font_description_set_absolute_size(d, font.pointSize() * PANGO_SCALE);
  return d;
}

}  // namespace internal

Font::Font(std::string name, std::string family, int weight, bool italic, bool condensed,
           double size)
    : name_(std::move(name)),
      family_(std::move(family)),
      weight_(weight),
      italic_(italic),
      condensed_(condensed),
      size_(size > 0 && std::isfinite(size) ? size : 12) {}

std::optional<Font> Font::named(const std::string& name, double pointSize) {
  for (const FontEntry& e : kFontTable) {
    if (name == e.name) return Font(e.name, e.family, e.weight, e.italic, e.condensed, pointSize);
  }
  return std::nullopt;
}

Font Font::systemFont(double pointSize) { return *named(".SystemFont", pointSize); }
Font Font::boldSystemFont(double pointSize) { return *named(".SystemFont-Bold", pointSize); }
Font Font::italicSystemFont(double pointSize) { return *named(".SystemFont-Italic", pointSize); }

std::vector<std::string> Font::knownNames() {
  std::vector<std::string> names;
  for (const FontEntry& e : kFontTable) names.emplace_back(e.name);
  return names;
}

Font Font::withSize(double pointSize) const {
  Font f = *this;
  f.size_ = pointSize > 0 && std::isfinite(pointSize) ? pointSize : size_;
  return f;
}

const Font::Metrics& Font::metrics() const {
  thread_local std::map<MetricsKey, Metrics> cache;
  thread_local int cacheGeneration = -1;
  // The font asked last, as text is mostly measured in one font at a time:
  // no key to build and look up.
  thread_local const std::pair<const MetricsKey, Metrics>* last = nullptr;
  if (cacheGeneration != gGeneration.load()) {
    cache.clear();
    last = nullptr;
    cacheGeneration = gGeneration.load();
  }
  if (last && last->first.second == size_ && last->first.first == name_) return last->second;
  MetricsKey key{name_, size_};
  auto it = cache.find(key);
  if (it != cache.end()) {
    last = &*it;
    return it->second;
  }

  Metrics m{size_ * 0.93, -size_ * 0.24, 0, size_ * 0.73, size_ * 0.55, -size_ * 0.1, size_ * 0.05};
  PangoContext* ctx = internal::pangoContext();
  PangoFontDescription* desc = internal::newDescription(*this);
  PangoFont* font = pango_font_map_load_font(pango_context_get_font_map(ctx), ctx, desc);
  if (font) {
    // The face's own extents, as the text engine's metrics give them, read
    // straight: asking the engine lays out a sample text per font for an
    // average character width never used here (most of a first frame's
    // time with new fonts).
    hb_font_t* hb = pango_font_get_hb_font(font);
    hb_font_extents_t extents{};
    hb_font_get_extents_for_direction(hb, HB_DIRECTION_LTR, &extents);
    m.ascender = extents.ascender / double(PANGO_SCALE);
    m.descender = extents.descender / double(PANGO_SCALE);
    hb_position_t pos = 0;
    m.underlinePosition =
        (hb_ot_metrics_get_position(hb, HB_OT_METRICS_TAG_UNDERLINE_OFFSET, &pos) && pos != 0
             ? pos
             : -PANGO_SCALE) /
        double(PANGO_SCALE);
    m.underlineThickness =
        (hb_ot_metrics_get_position(hb, HB_OT_METRICS_TAG_UNDERLINE_SIZE, &pos) && pos != 0
             ? pos
             : PANGO_SCALE) /
        double(PANGO_SCALE);
    int xScale = 0, yScale = 0;
    hb_font_get_scale(hb, &xScale, &yScale);
    double unit = yScale ? size_ / yScale : 0;
    if (unit > 0 && hb_ot_metrics_get_position(hb, HB_OT_METRICS_TAG_CAP_HEIGHT, &pos)) {
      m.capHeight = pos * unit;
    }
    if (unit > 0 && hb_ot_metrics_get_position(hb, HB_OT_METRICS_TAG_X_HEIGHT, &pos)) {
      m.xHeight = pos * unit;
    }
    g_object_unref(font);
  }
  pango_font_description_free(desc);
  last = &*cache.emplace(key, m).first;
  return last->second;
}

double Font::ascender() const { return metrics().ascender; }
double Font::descender() const { return metrics().descender; }
double Font::leading() const { return metrics().leading; }
double Font::lineHeight() const {
  const Metrics& m = metrics();
  return m.ascender - m.descender + m.leading;
}
double Font::capHeight() const { return metrics().capHeight; }
double Font::xHeight() const { return metrics().xHeight; }
double Font::underlinePosition() const { return metrics().underlinePosition; }
double Font::underlineThickness() const { return metrics().underlineThickness; }

std::string Font::pangoDescription() const {
  PangoFontDescription* d = internal::newDescription(*this);
  char* s = pango_font_description_to_string(d);
  std::string out = s;
  g_free(s);
  pango_font_description_free(d);
  return out;
}

bool pinFontFiles(const std::vector<std::string>& files) {
  if (files.empty()) return false;
  {
    // The same files again keep their configuration, so each thread keeps
    // its font map (a new one starts threads and loads every face again);
    // what was measured and laid out is still dropped.
    std::lock_guard lock(gMutex);
    if (gPinned && files == gPinnedFiles) {
      gGeneration.fetch_add(1);
      return true;
    }
  }
  FcConfig* cfg = FcConfigCreate();
  FcConfigParseAndLoadFromMemory(cfg, reinterpret_cast<const FcChar8*>(kBitmapScaling), FcFalse);
  for (const std::string& f : files) {
    if (!FcConfigAppFontAddFile(cfg, reinterpret_cast<const FcChar8*>(f.c_str()))) {
      FcConfigDestroy(cfg);
      return false;
    }
  }
  std::lock_guard lock(gMutex);
  // Font maps hold their own reference to the configuration they use.
  if (gPinned) FcConfigDestroy(gPinned);
  gPinned = cfg;
  gPinnedFiles = files;
  gGeneration.fetch_add(1);
  return true;
}

std::vector<std::string> defaultFontFiles() {
  std::vector<std::string> out;
  for (const char* f : kDejaVuFiles) {
    std::string path = std::string(kDejaVuDir) + f;
    std::error_code ec;
    if (std::filesystem::exists(path, ec)) out.push_back(path);
  }
  if (out.empty()) return out;
  std::error_code ec;
  if (std::filesystem::exists(kEmojiFile, ec)) out.push_back(kEmojiFile);
  // Other Noto fonts the device has cover scripts DejaVu lacks, after it.
  std::vector<std::string> more;
  for (const char* dir : kFallbackDirs) {
    for (auto it = std::filesystem::directory_iterator(dir, ec);
         !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
      std::string path = it->path().string();
      if (path != kEmojiFile && (path.ends_with(".ttf") || path.ends_with(".otf"))) {
        more.push_back(path);
      }
    }
    ec.clear();
  }
  std::sort(more.begin(), more.end());
  out.insert(out.end(), more.begin(), more.end());
  return out;
}

bool pinDefaultFonts() { return pinFontFiles(defaultFontFiles()); }

}  // namespace gfx
