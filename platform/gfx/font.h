#pragma once

#include <optional>
#include <string>
#include <vector>

namespace gfx {

// A font: a platform font name at a point size, mapped to an installed family
// through one table (font.cc, kFontTable):
//
//   name                     family           weight   style
//   ".SystemFont"            DejaVu Sans      normal   normal   (system font)
//   ".SystemFont-Bold"       DejaVu Sans      bold     normal   (bold system font)
//   ".SystemFont-Italic"     DejaVu Sans      normal   oblique  (italic system font)
//   "Helvetica"              DejaVu Sans      normal   normal
//   "Helvetica-Bold"         DejaVu Sans      bold     normal
//   "HelveticaNeue"          DejaVu Sans      normal   normal
//   "HelveticaNeue-Light"    DejaVu Sans      light    normal
//   "HelveticaNeue-Medium"   DejaVu Sans      medium   normal
//   "HelveticaNeue-Bold"     DejaVu Sans      bold     normal
//   "HelveticaNeue-Italic"   DejaVu Sans      normal   oblique
//   "HelveticaNeue-CondensedBold"  DejaVu Sans  bold  normal  (condensed width)
//   "AppleColorEmoji"        Noto Color Emoji normal   normal
//
// DejaVu Sans comes from the fonts-dejavu-core package, the colour emoji
// from fonts-noto-color-emoji; characters a font lacks (emoji in any font,
// other scripts) fall back glyph by glyph through the pinned fonts, which
// take in after DejaVu whatever other Noto fonts the machine has. A weight the family
// lacks is synthesised or falls to the nearest one by fontconfig.
// Metrics follow the platform: ascender positive, descender negative,
// lineHeight = ascender - descender + leading. Immutable value; any thread.
class Font {
 public:
  // The font for a name of the table; nullopt for any other name.
  static std::optional<Font> named(const std::string& name, double pointSize);
  static Font systemFont(double pointSize);
  static Font boldSystemFont(double pointSize);
  static Font italicSystemFont(double pointSize);
  // The names of the table.
  static std::vector<std::string> knownNames();

  Font() : Font(systemFont(12)) {}

  const std::string& fontName() const { return name_; }
  const std::string& familyName() const { return family_; }
  double pointSize() const { return size_; }
  // CSS-style weight (300 light, 400 normal, 500 medium, 700 bold).
  int weight() const { return weight_; }
  bool isItalic() const { return italic_; }
  bool isCondensed() const { return condensed_; }
  Font withSize(double pointSize) const;

  double ascender() const;
  double descender() const;  // negative
  double leading() const;
  double lineHeight() const;
  double capHeight() const;
  double xHeight() const;
  double underlinePosition() const;  // negative: below the baseline
  double underlineThickness() const;

  // Pango description string of the installed font, e.g. "DejaVu Sans Bold 12px".
  std::string pangoDescription() const;

  bool operator==(const Font& o) const { return name_ == o.name_ && size_ == o.size_; }

 private:
  struct Metrics {
    double ascender, descender, leading, capHeight, xHeight, underlinePosition, underlineThickness;
  };
  Font(std::string name, std::string family, int weight, bool italic, bool condensed, double size);
  const Metrics& metrics() const;

  std::string name_;
  std::string family_;
  int weight_ = 400;
  bool italic_ = false;
  bool condensed_ = false;
  double size_ = 12;
};

// Restricts every font lookup of the process to the given font files, so text
// measures the same on every machine (tests and the device program pin the
// DejaVu files). Returns false, changing nothing, when a file cannot be
// loaded. Call before any text is laid out on other threads.
bool pinFontFiles(const std::vector<std::string>& files);
// The DejaVu Sans files of fonts-dejavu-core (regular, bold, oblique,
// bold-oblique, extra-light, condensed bold) that exist on this machine.
std::vector<std::string> defaultFontFiles();
// pinFontFiles(defaultFontFiles()).
bool pinDefaultFonts();

}  // namespace gfx
