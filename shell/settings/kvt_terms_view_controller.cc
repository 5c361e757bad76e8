/*
 * Shows the terms and privacy texts through KVTLegalTextViewController. On each appearance it
 * reads the localized .txt file named by fileName(), measures its height and rebuilds a
 * translucent black panel with a label inside a new scroll view. On system 6.0 and later, every
 * string listed by the screen's headings() that appears in the text is set in a medium font.
 * KVTTermsViewController and KVTPrivacyViewController supply the heading lists, which cover
 * several languages at once.
 */
#include "shell/settings/kvt_terms_view_controller.h"

#include <cmath>

#include "platform/base/text.h"
#include "platform/gfx/string_drawing.h"
#include "platform/ui/device.h"
#include "shell/kit/analytics.h"
#include "shell/kit/fonts.h"
#include "shell/kit/text.h"
#include "shell/settings/kvt_bundle_text.h"
#include "shell/settings/settings_style.h"

namespace {

// A numeric comparison orders "10.0" after "6.0", which a plain text comparison would not.
bool beforeSix() {
  return base::compare(ui::Device::currentDevice().systemVersion(), "6.0", base::kNumericSearch) ==
         base::Ordering::Ascending;
}

ui::Rect termsIntegral(const ui::Rect& r) {
  const double x = std::floor(r.origin.x);
  const double y = std::floor(r.origin.y);
  return {x, y, std::ceil(r.origin.x + r.size.width) - x,
          std::ceil(r.origin.y + r.size.height) - y};
}

std::u16string utf16(const std::string& text) { return gfx::AttributedString(text).utf16(); }

// Only A to Z are changed, so the lowered copy keeps the length of the original and match offsets
// in it fit the original text.
std::u16string lowered(std::u16string text) {
  for (auto& c : text) {
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
  }
  return text;
}

}  // namespace

// --- Shared ---

void KVTLegalTextViewController::viewDidLoad() {
  KVTBaseContentViewController::viewDidLoad();
  setTitle(screen_kit::localizedText(titleKey()));
  KVTSendView(screenName());
}

std::string KVTLegalTextViewController::localizedFilePath() const {
  return KVTLocalizedBundleFile(fileName(), "txt");
}

double KVTLegalTextViewController::calcHeight(const std::optional<std::string>& text,
                                              const ui::Font& font) const {
  // Without text, the measured height is 0. Otherwise it is the wrapped height at measureWidth(),
  // rounded up.
  const double measured =
      text ? std::ceil(gfx::sizeWithFont(*text, font, {measureWidth(), 1e300},
                                         ui::LineBreakMode::WordWrap)
                           .height)
           : 0;
  // The corrections fit the texts they were made for; the measured height
  // keeps any other text whole. The text starts up to 14 points below the
  // panel's top, and its last line keeps a margin of 10 inside the panel.
  constexpr double kTextInset = 24;
  // This adds the larger of 24 and the correction: a measured 401 with a correction of 30 gives
  // 431, and with 10 gives 425.
  return std::max(measured + kTextInset, measured + correction(beforeSix()));
}

gfx::AttributedString KVTLegalTextViewController::emphasiseHeadings(
    gfx::AttributedString& text) const {
  const auto heading =
      screen_kit::font(screen_kit::kFontMedium, 12, screen_kit::FontFallback::boldSystem);
  const std::u16string plain = text.utf16();
  const std::u16string plainLower = lowered(plain);
  const std::string imprint = KVTImprintText();
  // Only the first match of each entry is emphasised. The imprint is matched ignoring ASCII case;
  // every other entry must match exactly. An entry that never occurs, or is empty, is skipped.
  for (const std::string& entry : headings()) {
    const bool anyCase = entry == imprint;
    const std::u16string needle = anyCase ? lowered(utf16(entry)) : utf16(entry);
    if (needle.empty()) continue;
    const size_t at = (anyCase ? plainLower : plain).find(needle);
    if (at == std::u16string::npos) continue;
    // The range counts UTF-16 units from the search above, so characters outside ASCII still line
    // up with the attributed string.
    text.addAttribute(gfx::kFontAttributeName, heading,
                      {static_cast<std::int64_t>(at), static_cast<std::int64_t>(needle.size())});
  }
  return text;
}

void KVTLegalTextViewController::viewDidAppear(bool animated) {
  KVTBaseContentViewController::viewDidAppear(animated);
  const double H = settings_style::frameHeight();
  const std::string content = KVTReadBundleText(localizedFilePath());
  const auto font = screen_kit::font(screen_kit::kFontLight, 12);
  const double h = calcHeight(content, font);

  // Each appearance builds the content anew: the last build goes first.
  if (scrollView_) scrollView_->removeFromSuperview();
  backgroundView_ = std::make_shared<ui::View>(termsIntegral({10, 10, 300, h}));
  backgroundView_->setBackgroundColor(ui::Color::white(0, 0.6));
  // The label and the panel share height h, and the scroll content adds 20, which leaves 10 points
  // below the panel.
  text_ = std::make_shared<AttributedLabel>(termsIntegral({20, textTop(), 280, h}));
  text_->setNumberOfLines(0);
  text_->setFont(font);
  text_->setLineBreakMode(ui::LineBreakMode::WordWrap);
  text_->setTextColor(ui::Color::whiteColor());
  text_->setBackgroundColor(ui::Color::clearColor());
  text_->setVerticalAlignment(1);
  // Before system 6.0 the text is set plain, without the heading fonts.
  if (beforeSix()) {
    text_->setText(content);
  } else {
    text_->setTextAfterInheritingLabelAttributesAndConfiguringWithBlock(
        content, [this](gfx::AttributedString& text) { return emphasiseHeadings(text); });
  }
  scrollView_ = std::make_shared<ui::ScrollView>(ui::Rect(0, 0, 320, H - 44));
  scrollView_->setScrollEnabled(true);
  scrollView_->setContentSize({280, h + 20});
  scrollView_->addSubview(backgroundView_);
  scrollView_->addSubview(text_);
  view()->addSubview(scrollView_);
  scrollView_->flashScrollIndicators();
}

void KVTLegalTextViewController::adjustWhenMenuOpens(bool opens) {
  KVTBaseContentViewController::adjustWhenMenuOpens(opens);
  if (scrollView_) {
    // While the menu is open, the scroll view moves 10 points to the right.
    scrollView_->setFrame({opens ? 10.0 : 0.0, 0, 320, settings_style::contentHeight()});
  }
}

// --- Terms ---

bool KVTTermsViewController::isKindOfClass(std::string_view name) const {
  return name == "KVTTermsViewController" || KVTBaseContentViewController::isKindOfClass(name);
}

void KVTTermsViewController::viewDidLoad() {
  KVTLegalTextViewController::viewDidLoad();
  if (displayedFromVC()) setCustomBackButton();
}

std::vector<std::string> KVTTermsViewController::headings() const {
  const std::string imprint = KVTImprintText();
  const std::string support = KVTSupportEmail();
  std::vector<std::string> all;
  // Each language's list starts with its first section heading, followed by the rest of its
  // headings.
  const std::vector<std::vector<std::string>> languages = {
      {"1.\tGeneral", "2.\tScope of Services", "free of charge", "3.\tCosts", "4.\tLinks",
       "5.\tCode of Conduct for Live-Chat", "6.\tIntellectual Property", "7.\tLiability",
       "8.\tData Protection", "9.\tClosing Provisions", "About us",
       "Editorial Control as well as rights of content", "App Development"},
      {"1.\tAllgemein", "2.\tLeistungsumfang", "kostenlos", "3.\tKosten", "4.\tLinks",
       "5.\tVerhaltensrichtlinien für den Live-Chat", "6.\tGeistiges Eigentum", "7.\tHaftung",
       "8.\tDatenschutz", "9.\tAbschlussbestimmung", "Impressum",
       "Redaktionelle Verantwortung sowie Rechte an den Inhalten", "App Entwicklung"},
      {"1.\tAllmänt", "2.\tTjänsternas omfattning", "kostnadsfritt", "3.\tKostnader",
       "4.\tLänkar", "5.\tUppföranderegler för livechatt", "6.\tImmateriell äganderätt",
       "7.\tAnsvar", "8.\tDataskydd", "9.\tAvslutande villkor", "Om oss",
       "Ansvarig utgivare och förfoganderätt", "Apputveckling"},
      {"1.\tAlgemeen", "2.\tOmvang van de services", "gratis", "3.\tKosten", "4.\tLinks",
       "5.\tGedragscode voor Live-Chat", "6.\tIntellectuele Eigendom", "7.\tAansprakelijkheid",
       "8.\tPrivacy Statement", "9.\tSlotbepalingen", "Over ons",
       "Redactionele controle alsmede rechten van de inhoud", "App Development"},
  };
  // Each of the four languages adds 16 entries: the imprint, its first heading, "pelmor", the
  // support address and its other 12 headings. That makes 64 entries in all, and repeated ones
  // only re-mark the same first match.
  for (const auto& language : languages) {
    all.push_back(imprint);
    all.push_back(language[0]);
    all.push_back("pelmor");
    all.push_back(support);
    all.insert(all.end(), language.begin() + 1, language.end());
  }
  return all;
}

// --- Privacy ---

bool KVTPrivacyViewController::isKindOfClass(std::string_view name) const {
  return name == "KVTPrivacyViewController" || KVTBaseContentViewController::isKindOfClass(name);
}

// All four languages share one list, so a heading found in any language's file is emphasised.
std::vector<std::string> KVTPrivacyViewController::headings() const {
  const std::string imprint = KVTImprintText();
  const std::string support = KVTSupportEmail();
  // "3.\tFriendnet Connect" appears twice, but only its first occurrence in the text is marked.
  return {
      imprint, support,
      "2.\tCollection, processing and transfer of personal data by the App",
      "3.\tFriendnet Connect", "4.\tTwitter", "5.\tAnalytics", "6.\tOther Third Party services",
      "1.\tGeneral",
      imprint, support,
      "2.\tErhebung, Verarbeitung und Übermittlung personenbezogener Daten innerhalb der App",
      "3.\tFriendnet Verbindung", "6.\tDienstleistungen Dritter", "1.\tAllgemein",
      imprint, support,
      "2.\tVerzamelen, verwerken en overdragen van persoonsgegevens door de App",
      "3.\tFriendnet Connect", "6.\tAndere diensten van derden", "1.\tAlgemeen",
      imprint, support,
      "2.\tInsamling, behandlig och överföring av personuppgifter via appen",
      "6.\tAnnan tjänst från tredje part", "1.\tAllmänt",
  };
}
