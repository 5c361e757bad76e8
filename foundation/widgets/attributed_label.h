#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/data_detector.h"
#include "platform/base/date.h"
#include "platform/base/keyed_archive.h"
#include "platform/base/value.h"
#include "platform/gfx/attributed_string.h"
#include "platform/gfx/text_layout.h"
#include "platform/ui/label.h"

// Attribute names that the label's drawing reads (callers may set them).
inline constexpr const char* kALStrikeOutAttributeName = "ALStrikeOutAttribute";
inline constexpr const char* kALBackgroundFillColorAttributeName = "ALBackgroundFillColor";
inline constexpr const char* kALBackgroundStrokeColorAttributeName = "ALBackgroundStrokeColor";
inline constexpr const char* kALBackgroundLineWidthAttributeName = "ALBackgroundLineWidth";
inline constexpr const char* kALBackgroundCornerRadiusAttributeName = "ALBackgroundCornerRadius";

// Which kinds of links a label detects by itself (bits; -1 means all).
enum AttributedLabelDataDetectorType : std::uint32_t {
  kAttributedLabelDetectPhoneNumber = 1,
  kAttributedLabelDetectLink = 2,
  kAttributedLabelDetectAddress = 4,
  kAttributedLabelDetectCalendarEvent = 8,
};

// A tappable range of a label's text and what it points at: a text-checking
// result of one type (link 32: `url`; address 16: `addressComponents`;
// phone number 2048: `phoneNumber`; date 8: `date`, with an optional time
// zone and duration). Links are compared by identity. Immutable; any thread.
struct AttributedLabelLink {
  base::TextCheckingType resultType = base::kTextCheckingLink;
  gfx::Range range;
  std::string url;
  std::string phoneNumber;
  base::Dictionary addressComponents;
  std::optional<base::Date> date;
  std::optional<std::string> timeZone;  // IANA name
  double duration = 0;

  static std::shared_ptr<const AttributedLabelLink> fromResult(const base::TextCheckingResult& r);
};
using AttributedLabelLinkPtr = std::shared_ptr<const AttributedLabelLink>;

class AttributedLabel;

// Told which link the user chose. Every operation is optional: a delegate
// answers `respondsTo` with true for the ones it implements. Main thread.
class AttributedLabelDelegate {
 public:
  enum class Operation {
    DidSelectLinkWithURL,
    DidSelectLinkWithAddress,
    DidSelectLinkWithPhoneNumber,
    DidSelectLinkWithDate,
    DidSelectLinkWithDateTimeZoneDuration,
    DidSelectLinkWithTextCheckingResult,
  };
  virtual ~AttributedLabelDelegate() = default;
  virtual bool respondsTo(Operation operation) const {
    (void)operation;
    return false;
  }
  virtual void attributedLabelDidSelectLinkWithURL(AttributedLabel& label, const std::string& url) {
    (void)label;
    (void)url;
  }
  virtual void attributedLabelDidSelectLinkWithAddress(AttributedLabel& label,
                                                       const base::Dictionary& addressComponents) {
    (void)label;
    (void)addressComponents;
  }
  virtual void attributedLabelDidSelectLinkWithPhoneNumber(AttributedLabel& label,
                                                           const std::string& phoneNumber) {
    (void)label;
    (void)phoneNumber;
  }
  virtual void attributedLabelDidSelectLinkWithDate(AttributedLabel& label, base::Date date) {
    (void)label;
    (void)date;
  }
  virtual void attributedLabelDidSelectLinkWithDateTimeZoneDuration(AttributedLabel& label,
                                                                    base::Date date,
                                                                    const std::string& timeZone,
                                                                    double duration) {
    (void)label;
    (void)date;
    (void)timeZone;
    (void)duration;
  }
  virtual void attributedLabelDidSelectLinkWithTextCheckingResult(
      AttributedLabel& label, const AttributedLabelLinkPtr& result) {
    (void)label;
    (void)result;
  }
};

// A label that lays out and draws an attributed text and makes ranges of it
// tappable links; links can also be found in the text automatically. All
// indices count UTF-16 units. Main thread, except the automatic search for
// links, which runs on a global queue.
class AttributedLabel : public ui::Label {
 public:
  AttributedLabel();
  explicit AttributedLabel(const gfx::Rect& frame);
  // A label from an archive made by encodeWithCoder (missing keys keep
  // their defaults).
  static std::shared_ptr<AttributedLabel> initWithCoder(const base::KeyedUnarchiver& coder);
  void encodeWithCoder(base::KeyedArchiver& coder) const;
  ~AttributedLabel() override;

  // --- Text ---
  // A plain text takes the label's attributes (font, colour, paragraph).
  void setText(const std::string& text);
  // An attributed text as it is; nullopt clears the text. Links are dropped.
  void setText(const std::optional<gfx::AttributedString>& text);
  using ConfiguringBlock = std::function<gfx::AttributedString(gfx::AttributedString&)>;
  // The text with the label's attributes over its whole length (replacing its
  // own for those keys), then passed through `block` when one is given.
  void setTextAfterInheritingLabelAttributesAndConfiguringWithBlock(const std::string& text,
                                                                    const ConfiguringBlock& block);
  void setTextAfterInheritingLabelAttributesAndConfiguringWithBlock(
      const gfx::AttributedString& text, const ConfiguringBlock& block);
  const std::optional<gfx::AttributedString>& attributedText() const { return attributedText_; }
  // Stores the text (no redraw) when it differs from the current one.
  void setAttributedText(const std::optional<gfx::AttributedString>& text);
  const std::optional<gfx::AttributedString>& inactiveAttributedText() const {
    return inactiveAttributedText_;
  }
  // attributedText with colours taken from the context resolved to textColor.
  const gfx::AttributedString& renderedAttributedText();

  gfx::Color textColor() const { return ui::Label::textColor(); }
  void setTextColor(const gfx::Color& color);
  void setHighlighted(bool highlighted);

  // The attributes a plain text inherits from the label's properties.
  gfx::Attributes labelAttributes() const;

  // --- Links ---
  void addLinkToURL(const std::string& url, gfx::Range range);
  void addLinkToAddress(const base::Dictionary& addressComponents, gfx::Range range);
  void addLinkToPhoneNumber(const std::string& phoneNumber, gfx::Range range);
  void addLinkToDate(base::Date date, gfx::Range range);
  void addLinkToDate(base::Date date, const std::string& timeZone, double duration,
                     gfx::Range range);
  void addLinkWithTextCheckingResult(const AttributedLabelLinkPtr& result);
  void addLinkWithTextCheckingResult(const AttributedLabelLinkPtr& result,
                                     const std::optional<gfx::Attributes>& attributes);
  // Appends the links; with attributes, adds them over each link's range.
  // Links whose range does not lie within the text are left out.
  void addLinksWithTextCheckingResults(const std::vector<AttributedLabelLinkPtr>& results,
                                       const std::optional<gfx::Attributes>& attributes);
  const std::vector<AttributedLabelLinkPtr>& links() const { return links_; }
  // The last-added link over the index, or null.
  AttributedLabelLinkPtr linkAtCharacterIndex(std::int64_t index) const;
  AttributedLabelLinkPtr linkAtPoint(gfx::Point point);
  // The index of the character under the point, or gfx::kNotFound.
  std::int64_t characterIndexAtPoint(gfx::Point point);

  const gfx::Attributes& linkAttributes() const { return linkAttributes_; }
  void setLinkAttributes(gfx::Attributes a) { linkAttributes_ = std::move(a); }
  const gfx::Attributes& activeLinkAttributes() const { return activeLinkAttributes_; }
  void setActiveLinkAttributes(gfx::Attributes a) { activeLinkAttributes_ = std::move(a); }
  const AttributedLabelLinkPtr& activeLink() const { return activeLink_; }
  void setActiveLink(AttributedLabelLinkPtr link);

  std::uint32_t dataDetectorTypes() const { return dataDetectorTypes_; }
  void setDataDetectorTypes(std::uint32_t types);
  const std::shared_ptr<const base::DataDetector>& dataDetector() const { return dataDetector_; }

  std::weak_ptr<AttributedLabelDelegate> delegate() const { return delegate_; }
  void setDelegate(std::weak_ptr<AttributedLabelDelegate> d) { delegate_ = std::move(d); }

  // --- Appearance ---
  double shadowRadius() const { return shadowRadius_; }
  void setShadowRadius(double r);
  double leading() const { return leading_; }
  void setLeading(double l) { leading_ = l; }
  double lineHeightMultiple() const { return lineHeightMultiple_; }
  void setLineHeightMultiple(double m) { lineHeightMultiple_ = m; }
  double firstLineIndent() const { return firstLineIndent_; }
  void setFirstLineIndent(double i) { firstLineIndent_ = i; }
  gfx::EdgeInsets textInsets() const { return textInsets_; }
  void setTextInsets(gfx::EdgeInsets insets) { textInsets_ = insets; }
  // 0 centre, 1 top, 2 bottom.
  std::int32_t verticalAlignment() const { return verticalAlignment_; }
  void setVerticalAlignment(std::int32_t a);
  const std::optional<std::string>& truncationTokenString() const { return truncationTokenString_; }
  void setTruncationTokenString(std::optional<std::string> s);
  const std::optional<gfx::Color>& highlightedShadowColor() const {
    return highlightedShadowColor_;
  }
  void setHighlightedShadowColor(std::optional<gfx::Color> c);
  double highlightedShadowRadius() const { return highlightedShadowRadius_; }
  void setHighlightedShadowRadius(double r);
  gfx::Size highlightedShadowOffset() const { return highlightedShadowOffset_; }
  void setHighlightedShadowOffset(gfx::Size s);

  // --- Layout and drawing ---
  gfx::Rect textRectForBounds(const gfx::Rect& bounds, int numberOfLines);
  gfx::Size sizeThatFits(gfx::Size size) const override;
  void drawRect(gfx::Context& ctx, const gfx::Rect& rect) override;
  // With the label's adjustsFontSizeToFitWidth and a line limit, draws a
  // copy whose run fonts shrink until the text fits the width times the lines.
  void drawTextInRect(gfx::Context& ctx, const gfx::Rect& rect);
  // Drawing steps a subclass may replace.
  virtual void drawFramesetter(const gfx::Framesetter& framesetter,
                               const gfx::AttributedString& attributedString, gfx::Range textRange,
                               const gfx::Rect& rect, gfx::Context& ctx);
  virtual void drawBackground(const gfx::TextFrame& frame, const gfx::Rect& rect,
                              gfx::Context& ctx);
  virtual void drawStrike(const gfx::TextFrame& frame, const gfx::Rect& rect, gfx::Context& ctx);

  // The last drawn line of a frame cut to `width` with the truncation token,
  // when the line-break mode truncates and text is left after it. `text` is
  // what was cut: the line without a final line break, then the token.
  struct TruncatedLine {
    gfx::AttributedString text;
    gfx::TruncationType type;
    gfx::TextLine line;
  };
  std::optional<TruncatedLine> truncatedLastLine(const gfx::TextFrame& frame,
                                                 const gfx::AttributedString& attributedString,
                                                 gfx::Range textRange, double width) const;
  // The same for the label's text as it is drawn in its bounds.
  std::optional<TruncatedLine> truncatedLastLine();
  // Times the label has laid its text out into a frame for drawing: the
  // layout is kept until the text, its attributes, the font, the line count
  // or the bounds change (tests).
  int frameLayoutCount() const { return frameLayouts_; }

  // --- Touches ---
  void touchesBegan(const ui::TouchSet& touches, const ui::Event& event) override;
  void touchesMoved(const ui::TouchSet& touches, const ui::Event& event) override;
  void touchesEnded(const ui::TouchSet& touches, const ui::Event& event) override;
  void touchesCancelled(const ui::TouchSet& touches, const ui::Event& event) override;

 private:
  void commonInit();
  // The platform label's own state (view, text, font, colours), which its
  // archive holds first, under keys of its own.
  void encodeLabelStateWithCoder(base::KeyedArchiver& coder) const;
  void decodeLabelStateWithCoder(const base::KeyedUnarchiver& coder);
  void setNeedsFramesetter();
  const gfx::Framesetter& framesetter();
  void startLinkDetection();
  void reportLink(const AttributedLabelLinkPtr& link);
  // The frame's lines that are drawn (all, or the first numberOfLines).
  std::size_t drawnLineCount(const gfx::TextFrame& frame) const;
  gfx::Rect runBounds(const gfx::TextFrame& frame, std::size_t line, const gfx::GlyphRun& run,
                      const gfx::Rect& rect) const;

  // The text rectangle and the frame laid out in it at the last draw, with
  // what they were made from; `generation` counts the framesetters made.
  struct DrawnLayout {
    std::uint64_t generation = 0;
    const gfx::Framesetter* framesetter = nullptr;
    gfx::Rect bounds;
    int lines = 0;
    double fontSize = 0;
    std::int32_t verticalAlignment = 0;
    gfx::Rect textRect;
    gfx::Range range;
    gfx::Rect frameRect;
    std::optional<gfx::TextFrame> frame;
    // The cut last line, for the mode and token it was cut with.
    bool cutKnown = false;
    gfx::LineBreakMode cutMode = gfx::LineBreakMode::WordWrap;
    std::optional<std::string> cutToken;
    std::optional<TruncatedLine> cut;
  };
  bool needsFramesetter_ = true;
  std::uint64_t framesetterGeneration_ = 0;
  std::optional<DrawnLayout> textRectLayout_;
  DrawnLayout drawn_;
  int frameLayouts_ = 0;
  std::optional<gfx::AttributedString> attributedText_;
  std::optional<gfx::AttributedString> inactiveAttributedText_;
  std::optional<gfx::AttributedString> renderedAttributedText_;
  std::unique_ptr<gfx::Framesetter> framesetter_;
  std::unique_ptr<gfx::Framesetter> highlightFramesetter_;
  std::mutex framesetterLock_;
  std::weak_ptr<AttributedLabelDelegate> delegate_;
  std::uint32_t dataDetectorTypes_ = 0;
  std::shared_ptr<const base::DataDetector> dataDetector_;
  std::vector<AttributedLabelLinkPtr> links_;
  gfx::Attributes linkAttributes_;
  gfx::Attributes activeLinkAttributes_;
  double shadowRadius_ = 0;
  double leading_ = 0;
  double lineHeightMultiple_ = 0;
  double firstLineIndent_ = 0;
  gfx::EdgeInsets textInsets_;
  std::int32_t verticalAlignment_ = 0;
  std::optional<std::string> truncationTokenString_;
  AttributedLabelLinkPtr activeLink_;
  std::optional<gfx::Color> highlightedShadowColor_;
  double highlightedShadowRadius_ = 0;
  gfx::Size highlightedShadowOffset_;
};
