/*
 * Shows attributed text with tappable links. Text set through setText gets the label's own
 * attributes, and links come from explicit add calls or from a background data detector. Drawing
 * goes through a lazily rebuilt framesetter, and each rebuild bumps a generation counter against
 * which the text-rect and frame caches are checked. Touches map points to character indexes,
 * restyle the active link by swapping in a styled copy while the unstyled text is kept aside, and
 * report the link to a delegate when the touch ends. All label state round-trips through keyed
 * archiving.
 */
#include "foundation/widgets/attributed_label.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "foundation/widgets/attributed_label_coding.h"
#include "platform/gfx/path.h"
#include "platform/runloop/dispatch_queue.h"

namespace {

constexpr double kShrinkWrappedFactor = 1.1557273497909217;  // pi / e
constexpr const char* kDefaultTruncationToken = "\u2026";

// Covers CR, LF, U+2028 and U+2029. Used to drop a trailing break before the truncation token is
// appended.
bool isNewline(char16_t c) { return c == u'\n' || c == u'\r' || c == 0x2029 || c == 0x2028; }

bool rangeWithin(gfx::Range r, std::int64_t length) {
  // Negative locations or lengths and ranges past the end are rejected. An empty range at the very
  // end still passes.
  return r.location >= 0 && r.length >= 0 && r.end() <= length;
}

gfx::Attributes defaultLinkAttributes(const gfx::Color& color, bool underline) {
  gfx::ParagraphStyle paragraph;
  // Link styles carry a word-wrapping paragraph style, which replaces the label's own paragraph
  // style within link ranges.
  paragraph.lineBreakMode = gfx::LineBreakMode::WordWrap;
  return gfx::Attributes{
      {gfx::kForegroundColorAttributeName, color},
      {gfx::kUnderlineStyleAttributeName, base::Value(underline)},
      {gfx::kParagraphStyleAttributeName, paragraph},
  };
}

}  // namespace

std::shared_ptr<const AttributedLabelLink> AttributedLabelLink::fromResult(
    const base::TextCheckingResult& r) {
  auto link = std::make_shared<AttributedLabelLink>();
  // Only the type, range, URL and phone number are copied; the address, date, time zone and
  // duration stay unset.
  link->resultType = r.resultType;
  link->range = gfx::Range{static_cast<std::int64_t>(r.range.location),
                           static_cast<std::int64_t>(r.range.length)};
  link->url = r.url;
  link->phoneNumber = r.phoneNumber;
  return link;
}

// --- Creation ---

AttributedLabel::AttributedLabel() : AttributedLabel(gfx::Rect()) {}

AttributedLabel::AttributedLabel(const gfx::Rect& frame) : Label(frame) { commonInit(); }

AttributedLabel::~AttributedLabel() = default;

void AttributedLabel::commonInit() {
  setUserInteractionEnabled(true);
  setMultipleTouchEnabled(false);
  dataDetectorTypes_ = 0;
  dataDetector_ = nullptr;
  textInsets_ = gfx::EdgeInsets{};
  links_.clear();
  // By default, links are blue and underlined, and an active link is red without an underline.
  linkAttributes_ = defaultLinkAttributes(gfx::Color::blueColor(), true);
  activeLinkAttributes_ = defaultLinkAttributes(gfx::Color::redColor(), false);
}

// --- Text ---

gfx::Attributes AttributedLabel::labelAttributes() const {
  gfx::ParagraphStyle paragraph;
  paragraph.alignment = textAlignment();
  paragraph.lineBreakMode = lineBreakMode();
  // leading_ becomes the paragraph's line spacing.
  paragraph.lineSpacing = leading_;
  paragraph.lineHeightMultiple = lineHeightMultiple_;
  // The first line starts at the left inset too, and the right inset is
  // measured from the trailing edge.
  paragraph.firstLineHeadIndent = textInsets_.left + firstLineIndent_;
  // The top and bottom insets travel as paragraph spacing before and after.
  paragraph.paragraphSpacingBefore = textInsets_.top;
  paragraph.paragraphSpacing = textInsets_.bottom;
  paragraph.headIndent = textInsets_.left;
  paragraph.tailIndent = -textInsets_.right;
  return gfx::Attributes{
      {gfx::kFontAttributeName, font()},
      {gfx::kForegroundColorAttributeName, textColor()},
      {gfx::kParagraphStyleAttributeName, paragraph},
  };
}

void AttributedLabel::setText(const std::string& text) {
  setTextAfterInheritingLabelAttributesAndConfiguringWithBlock(text, nullptr);
}

void AttributedLabel::setText(const std::optional<gfx::AttributedString>& text) {
  // Compared before setAttributedText replaces attributedText_.
  const bool changed = !(text == attributedText_);
  setAttributedText(text);
  // The saved inactive copy belongs to the old text; putting it back would
  // undo the new one.
  inactiveAttributedText_.reset();
  // The saved copy has just been dropped, so this only clears the pointer and restores nothing.
  setActiveLink(nullptr);
  // The old links' ranges index into the old text.
  links_.clear();
  if (attributedText_ && dataDetectorTypes_ != 0) startLinkDetection();
  // Incoming detection results are compared against this plain text to spot a text that has since
  // been replaced.
  ui::Label::setText(attributedText_ ? attributedText_->string() : std::string());
  // The same characters with other attributes: the plain text did not change.
  if (changed) setNeedsDisplay();
}

void AttributedLabel::setTextAfterInheritingLabelAttributesAndConfiguringWithBlock(
    const std::string& text, const ConfiguringBlock& block) {
  // Label attributes come first, so the block sees them and can override them.
  gfx::AttributedString string(text, labelAttributes());
  if (block) string = block(string);
  setText(std::optional<gfx::AttributedString>(std::move(string)));
}

void AttributedLabel::setTextAfterInheritingLabelAttributesAndConfiguringWithBlock(
    const gfx::AttributedString& text, const ConfiguringBlock& block) {
  gfx::AttributedString string = text;
  // Label attributes are added over the whole given string before the block runs; an empty string
  // is left without them.
  if (string.length() > 0) string.addAttributes(labelAttributes(), {0, string.length()});
  if (block) string = block(string);
  setText(std::optional<gfx::AttributedString>(std::move(string)));
}

void AttributedLabel::setAttributedText(const std::optional<gfx::AttributedString>& text) {
  // Setting equal text does nothing, which keeps the current framesetter and its caches.
  if (text == attributedText_) return;
  attributedText_ = text;
  // Only marks the framesetter stale; it is rebuilt on the next framesetter() call.
  setNeedsFramesetter();
}

void AttributedLabel::setTextColor(const gfx::Color& color) {
  bool changed = !(color == ui::Label::textColor());
  ui::Label::setTextColor(color);
  if (changed) {
    // The text colour is baked into renderedAttributedText wherever the from-context flag is set,
    // so the cached layout is stale.
    setNeedsFramesetter();
    setNeedsDisplay();
  }
}

void AttributedLabel::setHighlighted(bool highlighted) {
  ui::Label::setHighlighted(highlighted);
  // A highlight change switches drawTextInRect between the normal and the highlighted path.
  setNeedsDisplay();
}

void AttributedLabel::setShadowRadius(double r) {
  shadowRadius_ = r;
  setNeedsDisplay();
}
void AttributedLabel::setVerticalAlignment(std::int32_t a) {
  verticalAlignment_ = a;
  setNeedsDisplay();
}
void AttributedLabel::setTruncationTokenString(std::optional<std::string> s) {
  truncationTokenString_ = std::move(s);
  setNeedsDisplay();
}
void AttributedLabel::setHighlightedShadowColor(std::optional<gfx::Color> c) {
  highlightedShadowColor_ = std::move(c);
  setNeedsDisplay();
}
void AttributedLabel::setHighlightedShadowRadius(double r) {
  highlightedShadowRadius_ = r;
  setNeedsDisplay();
}
void AttributedLabel::setHighlightedShadowOffset(gfx::Size s) {
  highlightedShadowOffset_ = s;
  setNeedsDisplay();
}

// --- Framesetter ---

void AttributedLabel::setNeedsFramesetter() {
  // The rendered copy depends on the text and the text colour, so it is dropped together with the
  // framesetter.
  renderedAttributedText_.reset();
  needsFramesetter_ = true;
}

const gfx::AttributedString& AttributedLabel::renderedAttributedText() {
  if (!renderedAttributedText_) {
    gfx::AttributedString rendered = attributedText_.value_or(gfx::AttributedString());
    // The enumeration runs over an unchanged copy, so the edits to `rendered` cannot disturb it.
    const gfx::AttributedString source = rendered;
    source.enumerateAttributes({0, source.length()}, [&](gfx::Range r, const gfx::Attributes& a) {
      if (!gfx::valueAttribute(a, gfx::kForegroundColorFromContextAttributeName).boolValue()) {
        return;
      }
      // Ranges flagged to take the context colour get the current textColor(), and the flag itself
      // is removed.
      rendered.addAttribute(gfx::kForegroundColorAttributeName, textColor(), r);
      rendered.removeAttribute(gfx::kForegroundColorFromContextAttributeName, r);
    });
    renderedAttributedText_ = std::move(rendered);
  }
  return *renderedAttributedText_;
}

const gfx::Framesetter& AttributedLabel::framesetter() {
  // The lock serialises the check and the rebuild of framesetter_.
  std::lock_guard<std::mutex> lock(framesetterLock_);
  if (needsFramesetter_ || !framesetter_) {
    // The highlight framesetter was built from the previous text and would draw stale glyphs.
    highlightFramesetter_.reset();
    framesetter_ = std::make_unique<gfx::Framesetter>(renderedAttributedText());
    needsFramesetter_ = false;
    // The generation bump makes textRectLayout_ and drawn_ miss on their next lookup.
    ++framesetterGeneration_;
  }
  return *framesetter_;
}

// --- Detection ---

void AttributedLabel::setDataDetectorTypes(std::uint32_t types) {
  // Takes effect for the next setText; the current text is not scanned again.
  dataDetectorTypes_ = types;
  if (types == 0) {
    // A zero mask drops the detector, so startLinkDetection returns at once.
    dataDetector_ = nullptr;
    return;
  }
  std::uint64_t checking = 0;
  if (types & kAttributedLabelDetectPhoneNumber) checking |= base::kTextCheckingPhoneNumber;
  if (types & kAttributedLabelDetectLink) checking |= base::kTextCheckingLink;
  if (types & kAttributedLabelDetectAddress) checking |= base::kTextCheckingAddress;
  if (types & kAttributedLabelDetectCalendarEvent) checking |= base::kTextCheckingDate;
  dataDetector_ = base::DataDetector::create(checking);
}

void AttributedLabel::startLinkDetection() {
  // The detector and the text are copied into the task, so the background thread never touches the
  // label.
  auto detector = dataDetector_;
  if (!detector || !attributedText_) return;
  std::string searched = attributedText_->string();
  // Only a weak pointer is captured, so a pending detection does not keep the label alive.
  std::weak_ptr<ui::Responder> weak = weak_from_this();
  rl::globalQueue(rl::Priority::Default)->async([detector, searched, weak] {
    auto results = detector->matches(searched);
    // Empty results post nothing to the main queue.
    if (results.empty()) return;
    rl::mainQueue()->async([results = std::move(results), searched, weak] {
      auto self = std::static_pointer_cast<AttributedLabel>(weak.lock());
      // Matches of a text that has since been replaced are dropped.
      if (!self || self->ui::Label::text() != searched) return;
      std::vector<AttributedLabelLinkPtr> links;
      links.reserve(results.size());
      for (const auto& r : results) links.push_back(AttributedLabelLink::fromResult(r));
      // Detected links take whatever linkAttributes_ holds when the results arrive.
      self->addLinksWithTextCheckingResults(links, self->linkAttributes_);
    });
  });
}

// --- Links ---

void AttributedLabel::addLinkToURL(const std::string& url, gfx::Range range) {
  // Each addLinkTo… method builds a link of one result type holding only its own payload, then
  // goes through the shared path with linkAttributes_.
  auto link = std::make_shared<AttributedLabelLink>();
  link->resultType = base::kTextCheckingLink;
  link->range = range;
  link->url = url;
  addLinkWithTextCheckingResult(link);
}

void AttributedLabel::addLinkToAddress(const base::Dictionary& addressComponents,
                                       gfx::Range range) {
  auto link = std::make_shared<AttributedLabelLink>();
  link->resultType = base::kTextCheckingAddress;
  link->range = range;
  link->addressComponents = addressComponents;
  addLinkWithTextCheckingResult(link);
}

void AttributedLabel::addLinkToPhoneNumber(const std::string& phoneNumber, gfx::Range range) {
  auto link = std::make_shared<AttributedLabelLink>();
  link->resultType = base::kTextCheckingPhoneNumber;
  link->range = range;
  link->phoneNumber = phoneNumber;
  addLinkWithTextCheckingResult(link);
}

void AttributedLabel::addLinkToDate(base::Date date, gfx::Range range) {
  auto link = std::make_shared<AttributedLabelLink>();
  link->resultType = base::kTextCheckingDate;
  link->range = range;
  link->date = date;
  addLinkWithTextCheckingResult(link);
}

void AttributedLabel::addLinkToDate(base::Date date, const std::string& timeZone, double duration,
                                    gfx::Range range) {
  auto link = std::make_shared<AttributedLabelLink>();
  link->resultType = base::kTextCheckingDate;
  link->range = range;
  link->date = date;
  link->timeZone = timeZone;
  // Only this overload sets a time zone, which is what selects the zone-and-duration delegate call
  // in reportLink.
  link->duration = duration;
  addLinkWithTextCheckingResult(link);
}

void AttributedLabel::addLinkWithTextCheckingResult(const AttributedLabelLinkPtr& result) {
  addLinkWithTextCheckingResult(result, linkAttributes_);
}

void AttributedLabel::addLinkWithTextCheckingResult(
    const AttributedLabelLinkPtr& result, const std::optional<gfx::Attributes>& attributes) {
  addLinksWithTextCheckingResults({result}, attributes);
}

void AttributedLabel::addLinksWithTextCheckingResults(
    const std::vector<AttributedLabelLinkPtr>& results,
    const std::optional<gfx::Attributes>& attributes) {
  std::int64_t length = attributedText_ ? attributedText_->length() : 0;
  std::vector<AttributedLabelLinkPtr> accepted;
  for (const auto& r : results) {
    // Null results, results arriving with no text, and out-of-range results are dropped silently.
    if (r && attributedText_ && rangeWithin(r->range, length)) accepted.push_back(r);
  }
  if (accepted.empty()) return;
  // Links are appended, so on overlap the later one wins in linkAtCharacterIndex.
  links_.insert(links_.end(), accepted.begin(), accepted.end());
  // Without attributes, the links are recorded and can be tapped, but are not restyled.
  if (!attributes) return;
  gfx::AttributedString text = *attributedText_;
  for (const auto& r : accepted) {
    // Empty ranges stay as links but get no styling.
    if (r->range.length > 0) text.addAttributes(*attributes, r->range);
  }
  // The styled copy goes through setAttributedText, which marks the framesetter for a rebuild.
  setAttributedText(text);
  setNeedsDisplay();
}

AttributedLabelLinkPtr AttributedLabel::linkAtCharacterIndex(std::int64_t index) const {
  // Searches newest first. With links at {0,10} and then {2,1}, index 2 gives the second one.
  for (auto it = links_.rbegin(); it != links_.rend(); ++it) {
    if ((*it)->range.contains(index)) return *it;
  }
  return nullptr;
}

AttributedLabelLinkPtr AttributedLabel::linkAtPoint(gfx::Point point) {
  return linkAtCharacterIndex(characterIndexAtPoint(point));
}

std::size_t AttributedLabel::drawnLineCount(const gfx::TextFrame& frame) const {
  std::size_t count = frame.lines().size();
  // A numberOfLines of 0 means no limit.
  if (numberOfLines() > 0) count = std::min(count, static_cast<std::size_t>(numberOfLines()));
  return count;
}

std::int64_t AttributedLabel::characterIndexAtPoint(gfx::Point point) {
  // Points outside the bounds, or outside the text rect below, give kNotFound.
  if (!attributedText_ || !bounds().contains(point)) return gfx::kNotFound;
  gfx::Rect textRect = textRectForBounds(bounds(), numberOfLines());
  if (!textRect.contains(point)) return gfx::kNotFound;
  gfx::Point p{point.x - textRect.origin.x, point.y - textRect.origin.y};
  // Lays out a fresh frame on each call instead of reading the drawn_ cache.
  gfx::TextFrame frame = framesetter().createFrame({0, attributedText_->length()}, textRect);
  std::size_t count = drawnLineCount(frame);
  for (std::size_t i = 0; i < count; ++i) {
    const gfx::TextLine& line = frame.lines()[i];
    gfx::Point origin = frame.lineOrigins()[i];
    // The line box spans ascent above and descent below the origin, rounded outwards to whole
    // points.
    double top = std::floor(origin.y - line.ascent());
    double bottom = std::ceil(origin.y + line.descent());
    // Lines go top to bottom, so a point above this line's top falls in a gap or above the text
    // and matches nothing.
    if (p.y < top) return gfx::kNotFound;
    if (p.y <= bottom && p.x >= origin.x && p.x <= origin.x + line.width()) {
      // The index comes from the x offset along the line, measured from the line origin.
      return line.stringIndexForPosition(p.x - origin.x);
    }
  }
  return gfx::kNotFound;
}

void AttributedLabel::setActiveLink(AttributedLabelLinkPtr link) {
  activeLink_ = std::move(link);
  if (activeLink_ && !activeLinkAttributes_.empty() && attributedText_) {
    // The unstyled text is saved only once, so moving from one link to another always restyles the
    // original and not a text that still carries the previous active style.
    if (!inactiveAttributedText_) inactiveAttributedText_ = attributedText_;
    gfx::AttributedString text = *inactiveAttributedText_;
    // An active link with an out-of-range or empty range still swaps in the copy, just without any
    // styling.
    if (rangeWithin(activeLink_->range, text.length()) && activeLink_->range.length > 0) {
      text.addAttributes(activeLinkAttributes_, activeLink_->range);
    }
    setAttributedText(text);
    setNeedsDisplay();
  } else if (inactiveAttributedText_) {
    // With no active link, the saved text comes back and the saved copy is dropped.
    setAttributedText(inactiveAttributedText_);
    inactiveAttributedText_.reset();
    setNeedsDisplay();
  }
}

// --- Layout ---

gfx::Rect AttributedLabel::textRectForBounds(const gfx::Rect& bounds, int numberOfLines) {
  // Without attributed text, the base label's measurement is used.
  if (!attributedText_) return ui::Label::textRectForBounds(bounds, numberOfLines);
  const gfx::Framesetter& fs = framesetter();
  const double fontSize = font().pointSize();
  // Measured for the same text, bounds and lines before: the same answer.
  if (const auto& k = textRectLayout_;
      k && k->generation == framesetterGeneration_ && k->bounds == bounds &&
      k->lines == numberOfLines && k->fontSize == fontSize &&
      k->verticalAlignment == verticalAlignment_)
    return k->textRect;
  gfx::Rect rect = bounds;
  // The measuring box is at least two font sizes tall. For example, a 17 pt font in 20-high bounds
  // measures within 34.
  rect.size.height = std::max(2 * fontSize, bounds.size.height);
  gfx::Size size = fs.suggestFrameSize({0, attributedText_->length()}, rect.size);
  size = {std::ceil(size.width), std::ceil(size.height)};
  if (size.height < rect.size.height) {
    double offset = 0;
    // With 40-high bounds and 20-high text, value 0 shifts the origin by 10 and value 2 by 20; any
    // other value leaves it at the top.
    if (verticalAlignment_ == 0) {
      offset = std::floor((bounds.size.height - size.height) * 0.5);
    } else if (verticalAlignment_ == 2) {
      offset = bounds.size.height - size.height;
    }
    rect.origin.y += offset;
  }
  // The key records every input that the result depends on. A framesetter rebuild changes the
  // generation and misses the cache.
  DrawnLayout k;
  k.generation = framesetterGeneration_;
  k.bounds = bounds;
  k.lines = numberOfLines;
  k.fontSize = fontSize;
  k.verticalAlignment = verticalAlignment_;
  k.textRect = rect;
  textRectLayout_ = std::move(k);
  return rect;
}

gfx::Size AttributedLabel::sizeThatFits(gfx::Size size) const {
  if (!attributedText_) return ui::Label::sizeThatFits(size);
  // framesetter() builds lazily and so is not const.
  auto* self = const_cast<AttributedLabel*>(this);
  const gfx::Framesetter& fs = self->framesetter();
  gfx::Range range{0, attributedText_->length()};
  // A width of zero (or less) leaves the width open, as the base label does.
  double width = size.width > 0 ? size.width : gfx::Framesetter::kUnlimited;
  gfx::Size constraints{width, gfx::Framesetter::kUnlimited};
  if (numberOfLines() == 1) {
    // A single line is measured with no width limit.
    constraints.width = gfx::Framesetter::kUnlimited;
  } else if (numberOfLines() > 1) {
    gfx::TextFrame frame =
        fs.createFrame(range, gfx::Rect(0, 0, width, gfx::Framesetter::kUnlimited));
    if (!frame.lines().empty()) {
      std::size_t last = std::min(frame.lines().size(), static_cast<std::size_t>(numberOfLines()));
      // With more lines allowed, only the text up to the end of the last allowed line is measured.
      // For example, with numberOfLines 2 and 5 laid-out lines, the range ends at the second
      // line's end.
      range.length = frame.lines()[last - 1].range().end() - range.location;
    }
  }
  gfx::Size fit = fs.suggestFrameSize(range, constraints);
  return {std::ceil(fit.width), std::ceil(fit.height)};
}

// --- Drawing ---

void AttributedLabel::drawRect(gfx::Context& ctx, const gfx::Rect& rect) {
  (void)rect;
  drawTextInRect(ctx, bounds());
}

void AttributedLabel::drawTextInRect(gfx::Context& ctx, const gfx::Rect& rect) {
  if (!attributedText_) {
    ui::Label::drawRect(ctx, rect);
    return;
  }

  // Shrinking works on a copy and puts the original back afterwards, so the
  // label's links and plain text are kept.
  std::optional<gfx::AttributedString> saved;
  // Shrinking applies only when the line count is limited.
  if (adjustsFontSizeToFitWidth() && numberOfLines() > 0) {
    // A zero width leaves the width unbounded, so this is the width of the text laid out without a
    // width limit, which is then compared with the frame width times the line count.
    double textWidth = sizeThatFits({0, 0}).width;
    double available = frame().size.width * numberOfLines();
    if (numberOfLines() > 1 && lineBreakMode() == gfx::LineBreakMode::WordWrap) {
      textWidth *= kShrinkWrappedFactor;
    }
    // With a 100-wide frame and 2 wrapped lines, 200 is available. A 250-wide text counts as about
    // 289, so the factor is about 0.69 and 17 pt becomes floor(11.7)=11.
    if (textWidth > available && textWidth > 0) {
      saved = attributedText_;
      gfx::AttributedString shrunk = *attributedText_;
      double factor = available / textWidth;
      attributedText_->enumerateAttributes(
          {0, attributedText_->length()}, [&](gfx::Range r, const gfx::Attributes& a) {
            // Runs without a font attribute shrink from a 12 pt system font.
            gfx::Font f = gfx::fontAttribute(a).value_or(gfx::Font::systemFont(12));
            shrunk.addAttribute(gfx::kFontAttributeName,
                                f.withSize(std::floor(f.pointSize() * factor)), r);
          });
      // setAttributedText on the shrunk copy rebuilds the framesetter; the restore at the end
      // rebuilds it again. links_ are not touched.
      setAttributedText(shrunk);
    }
  }

  ctx.save();
  gfx::Rect textRect = textRectForBounds(rect, numberOfLines());
  // The normal shadow needs a shadow colour and no highlight; otherwise the highlighted shadow is
  // used when one is set.
  if (shadowColor() && !isHighlighted()) {
    ctx.setShadow(shadowOffset(), shadowRadius_, shadowColor());
  } else if (highlightedShadowColor_) {
    ctx.setShadow(highlightedShadowOffset_, highlightedShadowRadius_, highlightedShadowColor_);
  }

  gfx::Range whole{0, attributedText_->length()};
  if (highlightedTextColor() && isHighlighted()) {
    gfx::AttributedString highlighted = renderedAttributedText();
    if (highlighted.length() > 0) {
      highlighted.addAttribute(gfx::kForegroundColorAttributeName, *highlightedTextColor(),
                               {0, highlighted.length()});
    }
    // Called for its side effect: it rebuilds a stale framesetter and so drops any highlight
    // framesetter left over from older text.
    framesetter();
    if (!highlightFramesetter_) {
      highlightFramesetter_ = std::make_unique<gfx::Framesetter>(highlighted);
    }
    // This framesetter is not framesetter_, so drawFramesetter lays it out every time.
    drawFramesetter(*highlightFramesetter_, highlighted, whole, textRect, ctx);
  } else {
    const gfx::Framesetter& fs = framesetter();
    drawFramesetter(fs, renderedAttributedText(), whole, textRect, ctx);
  }
  ctx.restore();

  if (saved) setAttributedText(saved);
}

void AttributedLabel::drawFramesetter(const gfx::Framesetter& framesetter,
                                      const gfx::AttributedString& attributedString,
                                      gfx::Range textRange, const gfx::Rect& rect,
                                      gfx::Context& ctx) {
  // The label's own framesetter keeps its last frame and cut line until the
  // text, the rectangle or the truncation changes; others (the highlighted
  // text's) are laid out each time.
  DrawnLayout scratch;
  // The cache is chosen by framesetter identity, and only the label's own framesetter persists in
  // drawn_.
  DrawnLayout& kept = &framesetter == framesetter_.get() ? drawn_ : scratch;
  if (!kept.frame || &kept == &scratch || kept.generation != framesetterGeneration_ ||
      kept.framesetter != &framesetter || kept.range != textRange || kept.frameRect != rect) {
    kept.generation = framesetterGeneration_;
    kept.framesetter = &framesetter;
    kept.range = textRange;
    kept.frameRect = rect;
    kept.frame = framesetter.createFrame(textRange, rect);
    kept.cutKnown = false;
    // frameLayouts_ counts real layouts only; cache hits do not add to it.
    ++frameLayouts_;
  }
  const gfx::TextFrame& frame = *kept.frame;
  drawBackground(frame, rect, ctx);

  std::size_t count = drawnLineCount(frame);
  // The truncated line is recomputed after a new frame, or after a change of break mode, token or
  // line limit.
  if (count > 0 && (!kept.cutKnown || kept.cutMode != lineBreakMode() ||
                    kept.cutToken != truncationTokenString_ || kept.lines != numberOfLines())) {
    kept.cut = truncatedLastLine(frame, attributedString, textRange, rect.size.width);
    kept.cutKnown = true;
    kept.cutMode = lineBreakMode();
    kept.cutToken = truncationTokenString_;
    kept.lines = numberOfLines();
  }
  for (std::size_t i = 0; i < count; ++i) {
    const gfx::TextLine& line = frame.lines()[i];
    gfx::Point origin = frame.lineOrigins()[i];
    gfx::Point at{rect.origin.x + origin.x, rect.origin.y + origin.y};
    if (i + 1 == count) {
      if (const auto& cut = kept.cut) {
        double flush = 0;
        // Flush 0 places the line at the leading edge, 1 at the trailing edge and 0.5 centres it
        // within the rect width.
        if (textAlignment() == gfx::TextAlignment::Right) flush = 1;
        if (textAlignment() == gfx::TextAlignment::Center) flush = 0.5;
        double x = cut->line.penOffsetForFlush(flush, rect.size.width);
        // The cut line replaces the last drawn line on the same baseline.
        cut->line.draw(ctx, {rect.origin.x + x, at.y});
        continue;
      }
    }
    line.draw(ctx, at);
  }

  // Strike-through lines go on top of the glyphs, while the backgrounds were drawn under them.
  drawStrike(frame, rect, ctx);
}

std::optional<AttributedLabel::TruncatedLine> AttributedLabel::truncatedLastLine(
    const gfx::TextFrame& frame, const gfx::AttributedString& attributedString,
    gfx::Range textRange, double width) const {
  gfx::LineBreakMode mode = lineBreakMode();
  if (mode != gfx::LineBreakMode::TruncateHead && mode != gfx::LineBreakMode::TruncateTail &&
      mode != gfx::LineBreakMode::TruncateMiddle) {
    return std::nullopt;
  }
  std::size_t count = drawnLineCount(frame);
  if (count == 0 || attributedString.length() == 0) return std::nullopt;
  const gfx::TextLine& line = frame.lines()[count - 1];
  gfx::Range lr = line.range();
  // No token is needed when the last drawn line already reaches the end of the text, or when that
  // line is empty at the start.
  if (lr == gfx::Range{0, 0} || lr.end() >= textRange.end()) return std::nullopt;

  // Several lines always lose their tail.
  gfx::LineBreakMode lineMode = count > 1 ? gfx::LineBreakMode::TruncateTail : mode;
  gfx::TruncationType type = gfx::TruncationType::End;
  // The position only chooses whose attributes the token takes. For a line {10,8}, tail uses 17,
  // head uses 10 and middle uses 14.
  std::int64_t position = lr.location + lr.length - 1;
  if (lineMode == gfx::LineBreakMode::TruncateHead) {
    type = gfx::TruncationType::Start;
    position = lr.location;
  } else if (lineMode == gfx::LineBreakMode::TruncateMiddle) {
    type = gfx::TruncationType::Middle;
    position = lr.location + lr.length / 2;
  }
  position = std::clamp<std::int64_t>(position, 0, attributedString.length() - 1);
  gfx::AttributedString token(truncationTokenString_.value_or(kDefaultTruncationToken),
                              attributedString.attributesAt(position));
  gfx::TextLine tokenLine = gfx::TextLine::create(token);

  gfx::AttributedString text = attributedString.substring(lr);
  if (text.length() > 0 && isNewline(text.utf16()[static_cast<std::size_t>(text.length() - 1)])) {
    // A trailing line break is removed so that the token follows the last visible character.
    text.deleteCharacters({text.length() - 1, 1});
  }
  text.append(token);
  auto cut = gfx::TextLine::create(text).truncated(width, type, tokenLine);
  // If the line cannot be truncated to the width, the token line alone is drawn.
  return TruncatedLine{std::move(text), type, cut ? *cut : tokenLine};
}

std::optional<AttributedLabel::TruncatedLine> AttributedLabel::truncatedLastLine() {
  if (!attributedText_) return std::nullopt;
  gfx::Rect rect = textRectForBounds(bounds(), numberOfLines());
  gfx::Range whole{0, attributedText_->length()};
  // Lays out a fresh frame, independent of the drawing caches.
  gfx::TextFrame frame = framesetter().createFrame(whole, rect);
  return truncatedLastLine(frame, renderedAttributedText(), whole, rect.size.width);
}

gfx::Rect AttributedLabel::runBounds(const gfx::TextFrame& frame, std::size_t i,
                                     const gfx::GlyphRun& run, const gfx::Rect& rect) const {
  const gfx::TextLine& line = frame.lines()[i];
  gfx::Point origin = frame.lineOrigins()[i];
  double x = line.offsetForStringIndex(run.range.location) + rect.origin.x + origin.x;
  double y = rect.origin.y + origin.y - run.ascent;
  // The width is capped at the line width, and the height spans the run's ascent plus descent.
  return gfx::Rect(x, y, std::min(run.width, line.width()), run.ascent + run.descent);
}

void AttributedLabel::drawBackground(const gfx::TextFrame& frame, const gfx::Rect& rect,
                                     gfx::Context& ctx) {
  for (std::size_t i = 0; i < frame.lines().size(); ++i) {
    for (const gfx::GlyphRun& run : frame.lines()[i].runs()) {
      auto fill = gfx::colorAttribute(run.attributes, kALBackgroundFillColorAttributeName);
      auto stroke = gfx::colorAttribute(run.attributes, kALBackgroundStrokeColorAttributeName);
      if (!fill && !stroke) continue;
      double lineWidth =
          gfx::valueAttribute(run.attributes, kALBackgroundLineWidthAttributeName).doubleValue();
      double radius =
          gfx::valueAttribute(run.attributes, kALBackgroundCornerRadiusAttributeName).doubleValue();
      // The run box is padded by 1 horizontally and 3 vertically, then inset by the line width.
      // Boxes that end up empty are skipped.
      gfx::Rect box = runBounds(frame, i, run, rect).insetBy(-1, -3).insetBy(lineWidth, lineWidth);
      if (box.isNull()) continue;
      gfx::Path path = gfx::Path::roundedRect(box, radius);
      ctx.save();
      ctx.setLineJoin(gfx::LineJoin::Round);
      if (fill) {
        ctx.setFillColor(*fill);
        ctx.addPath(path);
        ctx.fillPath();
      }
      if (stroke) {
        ctx.setStrokeColor(*stroke);
        ctx.setLineWidth(lineWidth);
        ctx.addPath(path);
        ctx.strokePath();
      }
      ctx.restore();
    }
  }
}

void AttributedLabel::drawStrike(const gfx::TextFrame& frame, const gfx::Rect& rect,
                                 gfx::Context& ctx) {
  // The thickness comes from the label's font, not from the run's font.
  double thickness = font().underlineThickness();
  for (std::size_t i = 0; i < frame.lines().size(); ++i) {
    for (const gfx::GlyphRun& run : frame.lines()[i].runs()) {
      if (!gfx::valueAttribute(run.attributes, kALStrikeOutAttributeName).boolValue()) continue;
      gfx::Rect b = runBounds(frame, i, run, rect);
      // Our y grows downwards: the offsets are mirrored.
      int superscript =
          gfx::valueAttribute(run.attributes, gfx::kSuperscriptAttributeName).intValue();
      // A superscript run moves its line down by 47% of the ascent, and a subscript run moves it
      // up by 25%.
      if (superscript == 1) b.origin.y += 0.47 * run.ascent;
      if (superscript == -1) b.origin.y -= 0.25 * run.ascent;
      double y = std::round(b.origin.y + b.size.height / 2);
      ctx.save();
      // The line takes the run's text colour, or black when the run has none.
      ctx.setStrokeColor(gfx::colorAttribute(run.attributes, gfx::kForegroundColorAttributeName)
                             .value_or(gfx::Color::blackColor()));
      ctx.setLineWidth(thickness);
      ctx.beginPath();
      ctx.moveTo({b.origin.x, y});
      ctx.lineTo({b.origin.x + b.size.width, y});
      ctx.strokePath();
      ctx.restore();
    }
  }
}

// --- Touches ---

void AttributedLabel::touchesBegan(const ui::TouchSet& touches, const ui::Event& event) {
  AttributedLabelLinkPtr found;
  for (const auto& touch : touches) {
    // The first touch that lands on a link decides which link becomes active.
    if ((found = linkAtPoint(touch->locationInView(this)))) break;
  }
  setActiveLink(found);
  // Only touches that miss every link reach the base label.
  if (!found) ui::Label::touchesBegan(touches, event);
}

void AttributedLabel::touchesMoved(const ui::TouchSet& touches, const ui::Event& event) {
  if (!activeLink_) {
    ui::Label::touchesMoved(touches, event);
    return;
  }
  for (const auto& touch : touches) {
    // Any touch leaving the link clears it. Later moves then go to the base label, so returning to
    // the link does not reactivate it.
    if (linkAtPoint(touch->locationInView(this)) != activeLink_) {
      setActiveLink(nullptr);
      break;
    }
  }
}

void AttributedLabel::touchesEnded(const ui::TouchSet& touches, const ui::Event& event) {
  if (!activeLink_) {
    ui::Label::touchesEnded(touches, event);
    return;
  }
  // The link is copied first because setActiveLink resets activeLink_.
  AttributedLabelLinkPtr link = activeLink_;
  // The unstyled text is restored before the delegate is called.
  setActiveLink(nullptr);
  reportLink(link);
}

void AttributedLabel::touchesCancelled(const ui::TouchSet& touches, const ui::Event& event) {
  if (!activeLink_) {
    ui::Label::touchesCancelled(touches, event);
    return;
  }
  setActiveLink(nullptr);
}

void AttributedLabel::reportLink(const AttributedLabelLinkPtr& link) {
  auto delegate = delegate_.lock();
  // A delegate that no longer exists means nothing is reported.
  if (!delegate || !link) return;
  using Op = AttributedLabelDelegate::Operation;
  switch (link->resultType) {
    case base::kTextCheckingLink:
      // Each type tries its specific callback first. If the delegate lacks it, the generic
      // callback below is used.
      if (delegate->respondsTo(Op::DidSelectLinkWithURL)) {
        delegate->attributedLabelDidSelectLinkWithURL(*this, link->url);
        return;
      }
      break;
    case base::kTextCheckingAddress:
      if (delegate->respondsTo(Op::DidSelectLinkWithAddress)) {
        delegate->attributedLabelDidSelectLinkWithAddress(*this, link->addressComponents);
        return;
      }
      break;
    case base::kTextCheckingPhoneNumber:
      if (delegate->respondsTo(Op::DidSelectLinkWithPhoneNumber)) {
        delegate->attributedLabelDidSelectLinkWithPhoneNumber(*this, link->phoneNumber);
        return;
      }
      break;
    case base::kTextCheckingDate:
      // The zone-and-duration callback is used only when the link has a time zone; otherwise the
      // date-only callback is tried.
      if (link->timeZone && delegate->respondsTo(Op::DidSelectLinkWithDateTimeZoneDuration)) {
        delegate->attributedLabelDidSelectLinkWithDateTimeZoneDuration(
            *this, link->date.value_or(base::Date()), *link->timeZone, link->duration);
        return;
      }
      if (delegate->respondsTo(Op::DidSelectLinkWithDate)) {
        delegate->attributedLabelDidSelectLinkWithDate(*this, link->date.value_or(base::Date()));
        return;
      }
      break;
  }
  // Also reached for result types that have no case above.
  if (delegate->respondsTo(Op::DidSelectLinkWithTextCheckingResult)) {
    delegate->attributedLabelDidSelectLinkWithTextCheckingResult(*this, link);
  }
}

// --- Archiving ---

namespace {

base::Value encodeRect(const gfx::Rect& r) {
  return base::Dictionary{
      {"x", r.origin.x}, {"y", r.origin.y}, {"width", r.size.width}, {"height", r.size.height}};
}

base::Value encodeSize(const gfx::Size& size) {
  return base::Dictionary{{"width", size.width}, {"height", size.height}};
}

gfx::Size decodeSize(const base::Value& v) {
  return {v["width"].doubleValue(), v["height"].doubleValue()};
}

// Pattern colours have no value form and are left out.
void encodeColorForKey(base::KeyedArchiver& coder, std::string_view key,
                       const std::optional<gfx::Color>& color) {
  if (color && !color->isPattern()) coder.encode(key, widgets::encodeColor(*color));
}

}  // namespace

// Saves the base label's state, including its plain text rather than the attributed text.
void AttributedLabel::encodeLabelStateWithCoder(base::KeyedArchiver& coder) const {
  coder.encode("frame", encodeRect(frame()));
  encodeColorForKey(coder, "backgroundColor", backgroundColor());
  coder.encode("alpha", alpha());
  coder.encode("hidden", isHidden());
  coder.encode("text", ui::Label::text());
  coder.encode("font", widgets::encodeFont(font()));
  encodeColorForKey(coder, "textColor", ui::Label::textColor());
  encodeColorForKey(coder, "highlightedTextColor", highlightedTextColor());
  encodeColorForKey(coder, "shadowColor", shadowColor());
  coder.encode("shadowOffset", encodeSize(shadowOffset()));
  coder.encode("textAlignment", static_cast<std::int64_t>(textAlignment()));
  coder.encode("lineBreakMode", static_cast<std::int64_t>(lineBreakMode()));
  coder.encode("numberOfLines", static_cast<std::int64_t>(numberOfLines()));
  coder.encode("enabled", isEnabled());
  coder.encode("adjustsFontSizeToFitWidth", adjustsFontSizeToFitWidth());
  coder.encode("minimumFontSize", minimumFontSize());
}

void AttributedLabel::decodeLabelStateWithCoder(const base::KeyedUnarchiver& coder) {
  // Every key is applied only when present, so absent keys keep the current values.
  auto has = [&](const char* key) { return coder.containsValueForKey(key); };
  auto color = [&](const char* key) { return widgets::decodeColor(coder.decodeObjectForKey(key)); };
  if (has("frame")) {
    const base::Value& v = coder.decodeObjectForKey("frame");
    setFrame(gfx::Rect(v["x"].doubleValue(), v["y"].doubleValue(), v["width"].doubleValue(),
                       v["height"].doubleValue()));
  }
  if (has("backgroundColor")) {
    // A colour that fails to decode leaves the current background unchanged.
    if (auto c = color("backgroundColor")) setBackgroundColor(*c);
  }
  if (has("alpha")) setAlpha(coder.decodeDoubleForKey("alpha"));
  if (has("hidden")) setHidden(coder.decodeBoolForKey("hidden"));
  if (has("text")) {
    const base::Value& v = coder.decodeObjectForKey("text");
    if (v.isString()) ui::Label::setText(v.string());
  }
  if (has("font")) {
    if (auto f = widgets::decodeFont(coder.decodeObjectForKey("font"))) setFont(*f);
  }
  if (has("textColor")) {
    if (auto c = color("textColor")) setTextColor(*c);
  }
  // Unlike the background and text colours, a failed decode here clears the colour.
  if (has("highlightedTextColor")) setHighlightedTextColor(color("highlightedTextColor"));
  if (has("shadowColor")) setShadowColor(color("shadowColor"));
  if (has("shadowOffset")) setShadowOffset(decodeSize(coder.decodeObjectForKey("shadowOffset")));
  if (has("textAlignment")) {
    std::int64_t a = coder.decodeIntegerForKey("textAlignment");
    // Out-of-range enum values are ignored: alignment must be 0–4 and line break mode 0–5.
    if (a >= 0 && a <= 4) setTextAlignment(static_cast<gfx::TextAlignment>(a));
  }
  if (has("lineBreakMode")) {
    std::int64_t m = coder.decodeIntegerForKey("lineBreakMode");
    if (m >= 0 && m <= 5) setLineBreakMode(static_cast<gfx::LineBreakMode>(m));
  }
  if (has("numberOfLines")) {
    std::int64_t n = coder.decodeIntegerForKey("numberOfLines");
    // Negative counts, and counts beyond int, are ignored.
    if (n >= 0 && n <= std::numeric_limits<int>::max()) setNumberOfLines(static_cast<int>(n));
  }
  if (has("enabled")) setEnabled(coder.decodeBoolForKey("enabled"));
  if (has("adjustsFontSizeToFitWidth")) {
    setAdjustsFontSizeToFitWidth(coder.decodeBoolForKey("adjustsFontSizeToFitWidth"));
  }
  if (has("minimumFontSize")) setMinimumFontSize(coder.decodeDoubleForKey("minimumFontSize"));
}

void AttributedLabel::encodeWithCoder(base::KeyedArchiver& coder) const {
  encodeLabelStateWithCoder(coder);
  coder.encode("dataDetectorTypes", static_cast<std::int64_t>(dataDetectorTypes_));
  base::Array links;
  for (const auto& link : links_) links.push_back(widgets::encodeLink(*link));
  coder.encode("links", base::Value(std::move(links)));
  coder.encode("linkAttributes", widgets::encodeAttributes(linkAttributes_));
  coder.encode("activeLinkAttributes", widgets::encodeAttributes(activeLinkAttributes_));
  coder.encode("shadowRadius", shadowRadius_);
  coder.encode("highlightedShadowRadius", highlightedShadowRadius_);
  coder.encode("highlightedShadowOffset",
               base::Dictionary{{"width", highlightedShadowOffset_.width},
                                {"height", highlightedShadowOffset_.height}});
  // The highlighted shadow colour, the token and the attributed text are written only when set, so
  // decoding keeps the defaults for them.
  if (highlightedShadowColor_) {
    coder.encode("highlightedShadowColor", widgets::encodeColor(*highlightedShadowColor_));
  }
  coder.encode("firstLineIndent", firstLineIndent_);
  coder.encode("leading", leading_);
  coder.encode("lineHeightMultiple", lineHeightMultiple_);
  coder.encode("textInsets", base::Dictionary{{"top", textInsets_.top},
                                              {"left", textInsets_.left},
                                              {"bottom", textInsets_.bottom},
                                              {"right", textInsets_.right}});
  coder.encode("verticalAlignment", static_cast<std::int64_t>(verticalAlignment_));
  if (truncationTokenString_) coder.encode("truncationTokenString", *truncationTokenString_);
  if (attributedText_) {
    coder.encode("attributedText", widgets::encodeAttributedString(*attributedText_));
  }
}

std::shared_ptr<AttributedLabel> AttributedLabel::initWithCoder(
    const base::KeyedUnarchiver& coder) {
  // Starts from a default label, so any key that is absent keeps its constructor value.
  auto label = std::make_shared<AttributedLabel>();
  label->decodeLabelStateWithCoder(coder);
  auto has = [&](const char* key) { return coder.containsValueForKey(key); };
  if (has("dataDetectorTypes")) {
    // This only creates the detector; no detection runs for the decoded text.
    label->setDataDetectorTypes(
        static_cast<std::uint32_t>(coder.decodeIntegerForKey("dataDetectorTypes")));
  }
  // The links are held back until the text is decoded, so that they can be checked against its
  // length.
  std::vector<AttributedLabelLinkPtr> links;
  if (has("links")) {
    const base::Value& v = coder.decodeObjectForKey("links");
    if (v.isArray()) {
      for (const auto& item : v.array()) {
        if (auto link = widgets::decodeLink(item)) links.push_back(std::move(link));
      }
    }
  }
  if (has("linkAttributes")) {
    if (auto a = widgets::decodeAttributes(coder.decodeObjectForKey("linkAttributes"))) {
      label->linkAttributes_ = std::move(*a);
    }
  }
  if (has("activeLinkAttributes")) {
    if (auto a = widgets::decodeAttributes(coder.decodeObjectForKey("activeLinkAttributes"))) {
      label->activeLinkAttributes_ = std::move(*a);
    }
  }
  if (has("shadowRadius")) label->shadowRadius_ = coder.decodeDoubleForKey("shadowRadius");
  if (has("highlightedShadowRadius")) {
    label->highlightedShadowRadius_ = coder.decodeDoubleForKey("highlightedShadowRadius");
  }
  if (has("highlightedShadowOffset")) {
    const base::Value& v = coder.decodeObjectForKey("highlightedShadowOffset");
    label->highlightedShadowOffset_ = {v["width"].doubleValue(), v["height"].doubleValue()};
  }
  if (has("highlightedShadowColor")) {
    // A value that fails to decode leaves no highlighted shadow colour.
    label->highlightedShadowColor_ =
        widgets::decodeColor(coder.decodeObjectForKey("highlightedShadowColor"));
  }
  if (has("firstLineIndent")) label->firstLineIndent_ = coder.decodeDoubleForKey("firstLineIndent");
  if (has("leading")) label->leading_ = coder.decodeDoubleForKey("leading");
  if (has("lineHeightMultiple")) {
    label->lineHeightMultiple_ = coder.decodeDoubleForKey("lineHeightMultiple");
  }
  if (has("textInsets")) {
    const base::Value& v = coder.decodeObjectForKey("textInsets");
    label->textInsets_ = {v["top"].doubleValue(), v["left"].doubleValue(),
                          v["bottom"].doubleValue(), v["right"].doubleValue()};
  }
  if (has("verticalAlignment")) {
    label->verticalAlignment_ =
        static_cast<std::int32_t>(coder.decodeIntegerForKey("verticalAlignment"));
  }
  if (has("truncationTokenString")) {
    const base::Value& v = coder.decodeObjectForKey("truncationTokenString");
    if (v.isString()) label->truncationTokenString_ = v.string();
  }
  if (has("attributedText")) {
    if (auto text = widgets::decodeAttributedString(coder.decodeObjectForKey("attributedText"))) {
      // Bypassing setText keeps links_ and detection untouched; the base label's plain text is set
      // to match.
      label->setAttributedText(text);
      label->ui::Label::setText(text->string());
    }
  }
  // Links outside the decoded text are dropped rather than kept dangling.
  std::int64_t length = label->attributedText_ ? label->attributedText_->length() : 0;
  for (auto& link : links) {
    // The same range rule as addLinksWithTextCheckingResults, but the decoded text is not
    // restyled.
    if (label->attributedText_ && rangeWithin(link->range, length)) {
      label->links_.push_back(std::move(link));
    }
  }
  return label;
}
