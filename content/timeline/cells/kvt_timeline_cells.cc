/*
 * Builds the timeline's three row kinds: item, quote and tweet cells. Each constructor calls its
 * setup, which stacks boxes top to bottom. Item and tweet cells advance `height_` past each box as
 * it is placed, then wrap the boxes in one content view at x 45. The quote cell sets `height_`
 * once at the end. `setupLine` runs last because it sizes the connecting line from the final
 * `height_`. Box heights come from `textHeight` of the construction text, so the later text
 * setters never resize anything. The screen attaches tap handling and share targets after
 * construction, and both are written to tolerate repeated calls on a reused cell.
 */
#include "content/timeline/cells/kvt_timeline_cells.h"

#include <cmath>

#include "content/timeline/cells/kvt_timeline_images.h"
#include "platform/base/text.h"
#include "platform/gfx/image.h"
#include "platform/gfx/string_drawing.h"
#include "platform/ui/device.h"
#include "shell/kit/fonts.h"
#include "shell/kit/labels.h"
#include "shell/localization/string_localization.h"

namespace {

// The content column starts here; the line image at x 18, 27.5 points wide, sits to its left.
constexpr double kContentX = 45;
constexpr double kContentWidth = 260;
// The content width of 260 less a 10-point inset on each side, since the labels are placed at x
// 10.
constexpr double kTextWidth = 240;
// The first row's boxes and line start this far down.
constexpr double kFirstRowOffset = 30;
// Where the middle line image ends and the stretched line continues.
constexpr double kMiddleLineLength = 194;

ui::Font lightFont(double size) { return screen_kit::font(screen_kit::kFontLight, size); }

ui::Rect snapped(double x, double y, double w, double h) { return ui::Rect(x, y, w, h).integral(); }

// Every box is built through here, so its frame is snapped to whole points before use.
std::shared_ptr<ui::View> plainView(const ui::Rect& frame, const ui::Color& color) {
  auto view = std::make_shared<ui::View>(frame.integral());
  view->setBackgroundColor(color);
  return view;
}

// The 1-point rule and the dark bar under a cell's content.
std::shared_ptr<ui::View> shareBlock(double y, double height) {
  // The rule and the bar take 36 points whatever `height` is; `height` only sizes the clear block,
  // and the callers advance `height_` by the same amount.
  auto block = plainView({0, y, kContentWidth, height}, ui::Color::clearColor());
  block->addSubview(plainView({0, 0, kContentWidth, 1}, ui::Color::white(1, 0.2)));
  block->addSubview(plainView({0, 1, kContentWidth, 35}, ui::Color::white(0, 0.7)));
  return block;
}

// The caller sets the tag and the item; here the button gets its snapped frame, its normal image,
// and `active` as the highlighted image.
std::shared_ptr<KVTItemButton> imageButton(const ui::Rect& frame, const char* image,
                                           const char* active) {
  auto button = std::make_shared<KVTItemButton>();
  button->setFrame(frame.integral());
  button->setImage(KVTTimelineImageNamed(image), ui::kControlStateNormal);
  button->setImage(KVTTimelineImageNamed(active), ui::kControlStateHighlighted);
  return button;
}

// Hands the label back through `footer` so the caller can keep it in its `footer_` member; the
// block is 35 high and holds a 12-point-high, one-line label at y 5.
std::shared_ptr<ui::View> footerBlock(double y, std::shared_ptr<ui::Label>& footer) {
  auto block = plainView({0, y, kContentWidth, 35}, ui::Color::clearColor());
  footer =
      screen_kit::makeLabel({0, 5, kContentWidth, 12}, {.font = screen_kit::kFontLight,
                                                        .size = 10,
                                                        .color = ui::Color::whiteColor(),
                                                        .lines = 1,
                                                        .lineBreak = gfx::LineBreakMode::WordWrap,
                                                        .integral = true});
  block->addSubview(footer);
  return block;
}

// The tweet box colour at 60% alpha; `KVTTimelineTweetCell::highlightCell` raises it to 0.8.
const ui::Color kTweetBlue = ui::Color::rgba(19 / 255.0, 154 / 255.0, 232 / 255.0, 0.6);

}  // namespace

// Clear, with no selection style: the pressed look comes only from `highlightCell`.
KVTTimelineCell::KVTTimelineCell(const std::string& reuseIdentifier, bool firstItem)
    : ui::TableViewCell(ui::TableViewCellStyle::Default, reuseIdentifier),
      firstItemCell_(firstItem) {
  setBackgroundColor(ui::Color::clearColor());
  setSelectionStyle(ui::TableViewCellSelectionStyle::None);
}

// Empty text measures 0, so its box shrinks to its padding (a title box becomes 18 high).
double KVTTimelineCell::textHeight(const std::string& text) {
  if (text.empty()) return 0;
  // The bounds are 240 wide and practically unbounded in height, so word wrapping alone decides
  // the height; a measured 44.3 becomes 45.
  const gfx::Size size =
      gfx::sizeWithFont(text, lightFont(12), gfx::Size{kTextWidth, 1e9}, gfx::LineBreakMode::WordWrap);
  return std::ceil(size.height);
}

// Must run after `height_` is final. Top mode with clipping draws the image at its own size from
// the top and cuts it at the cell's bottom.
void KVTTimelineCell::setupLine(bool continueBelow) {
  auto line = std::make_shared<ui::ImageView>(ui::Rect(18, 0, 27.5, height_).integral());
  line->setContentMode(ui::ContentMode::Top);
  line->setClipsToBounds(true);
  line->setImage(
      KVTTimelineImageNamed(firstItemCell_ ? "timeline_top_line.png" : "timeline_middle_line.png"));
  addSubview(line);
  // Only the item cell passes true. For a non-first item 300 high, a stretched line fills y 194 to
  // 300 (106 points) below the middle image.
  if (continueBelow && !firstItemCell_ && height_ > kMiddleLineLength) {
    auto rest = std::make_shared<ui::ImageView>(
        ui::Rect(18, kMiddleLineLength, 27.5, height_ - kMiddleLineLength).integral());
    rest->setImage(KVTTimelineImageNamed("timeline_line.png"));
    rest->setContentMode(ui::ContentMode::ScaleToFill);
    addSubview(rest);
  }
}

void KVTTimelineCell::attachTap(const std::shared_ptr<ui::View>& view,
                                const KVTTapHandler& handler) {
  // The closure holds the view weakly: it is stored in a recognizer that the view keeps, so a
  // strong capture would make a cycle.
  std::weak_ptr<ui::View> weak = view;
  view->addGestureRecognizer(std::make_shared<ui::TapGestureRecognizer>(
      [weak, handler](ui::GestureRecognizer& recognizer) {
        // Only a completed tap reaches the handler; other recognizer states are ignored.
        if (recognizer.state() != ui::GestureState::Recognized) return;
        if (auto v = weak.lock()) handler(*v);
      }));
}

KVTTimelineHeartbeatItemCell::KVTTimelineHeartbeatItemCell(const std::string& reuseIdentifier,
                                                           const std::string& title,
                                                           bool firstItem)
    : KVTTimelineCell(reuseIdentifier, firstItem) {
  setup(title);
}

void KVTTimelineHeartbeatItemCell::setup(const std::string& title) {
  // Starting at 30 for the first row places every box below the line's start.
  height_ = firstItemCell_ ? kFirstRowOffset : 0;
  setupTitleView(title);
  setupThumbnailImageView();
  setupTeaserView();
  setupShareView();
  setupFooterView();
  // These two come last: the content frame and the line both read the final `height_`. A non-first
  // item whose title measures 30 ends at 48 + 145 + 46 + 35 + 35 = 309.
  setupContentView();
  setupLine(true);
}

void KVTTimelineHeartbeatItemCell::setupTitleView(const std::string& title) {
  const double t = textHeight(title);
  // The box is the text height plus 9 points above and 9 below the label; a 30-point title gives a
  // 48-point box.
  titleView_ = plainView({0, height_, kContentWidth, t + 18}, ui::Color::white(0, 0.6));
  title_ = screen_kit::makeLabel({10, 9, kTextWidth, t},
                                 {.font = screen_kit::kFontLight,
                                  .size = 12,
                                  .color = ui::Color::rgba(36 / 255.0, 242 / 255.0, 211 / 255.0, 1),
                                  .lines = 3,
                                  .lineBreak = gfx::LineBreakMode::WordWrap,
                                  .integral = true});
  title_->setText(title);
  titleView_->addSubview(title_);
  height_ += titleView_->frame().size.height;
}

void KVTTimelineHeartbeatItemCell::setupThumbnailImageView() {
  // A fixed 145 points. It shows the placeholder until the caller sets an image, and interaction
  // is on so that the tap recognizer attached in `setupTapHandling` gets touches.
  thumbnail_ = std::make_shared<ui::ImageView>(snapped(0, height_, kContentWidth, 145));
  thumbnail_->setImage(KVTTimelineImageNamed("timeline_placeholder.png"));
  thumbnail_->setContentMode(ui::ContentMode::ScaleAspectFit);
  thumbnail_->setOpaque(true);
  thumbnail_->setUserInteractionEnabled(true);
  height_ += 145;
}

void KVTTimelineHeartbeatItemCell::setupTeaserView() {
  // Unlike the title, the teaser box is a fixed 46 high whatever its text; the 33-point label
  // holds two 12-point lines.
  teaserView_ = plainView({0, height_, kContentWidth, 46}, ui::Color::white(0, 0.6));
  teaser_ = std::make_shared<AttributedLabel>(ui::Rect(10, 6, kTextWidth, 33));
  teaser_->setFont(lightFont(12));
  teaser_->setNumberOfLines(2);
  teaser_->setLineBreakMode(gfx::LineBreakMode::WordWrap);
  teaser_->setTextColor(ui::Color::whiteColor());
  teaser_->setBackgroundColor(ui::Color::clearColor());
  teaserView_->addSubview(teaser_);
  height_ += 46;
}

void KVTTimelineHeartbeatItemCell::setupShareView() {
  shareView_ = shareBlock(height_, 35);
  // The tags let the one shared action tell which network was pressed.
  twitter_ = imageButton({185, 3.5, 27, 27}, "twitter.png", "twitter_activ.png");
  twitter_->setTag(kTimelineTwitterButtonTag);
  friendnet_ = imageButton({227, 3.5, 27, 27}, "friendnet.png", "friendnet_activ.png");
  friendnet_->setTag(kTimelineFriendnetButtonTag);
  shareView_->addSubview(twitter_);
  shareView_->addSubview(friendnet_);
  height_ += 35;
}

void KVTTimelineHeartbeatItemCell::setupFooterView() {
  footerView_ = footerBlock(height_, footer_);
  height_ += 35;
}

void KVTTimelineHeartbeatItemCell::setupContentView() {
  auto content = std::make_shared<ui::View>();
  content->setBackgroundColor(ui::Color::clearColor());
  content->setFrame(snapped(kContentX, 0, kContentWidth, height_));
  // The boxes' y values were taken from `height_` while it grew, and the content view sits at y 0,
  // so the first row's 30-point offset already lies inside them.
  for (const auto& v : {titleView_, std::static_pointer_cast<ui::View>(thumbnail_), teaserView_,
                        shareView_, footerView_})
    content->addSubview(v);
  addSubview(content);
}

void KVTTimelineHeartbeatItemCell::setTitleText(const std::string& text) { title_->setText(text); }

void KVTTimelineHeartbeatItemCell::setTeaserText(const std::string& text) {
  teaser_->setTextAfterInheritingLabelAttributesAndConfiguringWithBlock(
      text, [](gfx::AttributedString& s) {
        // Looked up on every call, so the current language applies. A missing string yields empty
        // text, and the guard below then skips the underline.
        const std::string more =
            languageSelectedStringForKey("timeline_treaser_read_more_text").value_or("");
        // The search ignores case and finds only the first occurrence; the platform range is
        // converted into the drawing range's 64-bit fields.
        const base::Range found = base::rangeOf(s.string(), more, base::kCaseInsensitiveSearch);
        if (!more.empty() && found.found()) {
          s.addAttribute(gfx::kUnderlineStyleAttributeName, base::Value(1),
                         gfx::Range{static_cast<std::int64_t>(found.location),
                                    static_cast<std::int64_t>(found.length)});
        }
        return s;
      });
}

void KVTTimelineHeartbeatItemCell::setFooterText(const std::string& text) {
  footer_->setText(text);
}

void KVTTimelineHeartbeatItemCell::highlightCell(bool highlighted) {
  // Turning the highlight off restores the black at 60% that the boxes were built with; the
  // thumbnail, share bar and footer keep their look.
  const ui::Color color = highlighted ? ui::Color::white(1, 0.4) : ui::Color::white(0, 0.6);
  titleView_->setBackgroundColor(color);
  teaserView_->setBackgroundColor(color);
}

void KVTTimelineHeartbeatItemCell::setupTapHandling(const KVTTapHandler& handler) {
  // A reused cell keeps the recognizers and handler of its first call; later calls, even with a
  // different handler, change nothing.
  if (tapsAttached_) return;
  tapsAttached_ = true;
  // A tap on any of the three is a tap on the row.
  attachTap(titleView_, handler);
  attachTap(thumbnail_, handler);
  attachTap(teaserView_, handler);
}

void KVTTimelineHeartbeatItemCell::addTargetToShareButtons(const void* target,
                                                           const KVTShareAction& action,
                                                           const store::ManagedObjectPtr& item) {
  for (const auto& button : {twitter_, friendnet_}) {
    // Removing this target's previous action first keeps a reused cell from firing the action
    // twice. The item is replaced, so the button always carries the current row's object.
    button->removeTarget(target, ui::kControlEventTouchUpInside);
    button->setItem(item);
    button->addTarget(
        target,
        [action](ui::Control& sender, const ui::Event*) {
          // The cast rests on this action being added only to the two `KVTItemButton`s in the
          // loop.
          action(static_cast<KVTItemButton&>(sender));
        },
        ui::kControlEventTouchUpInside);
  }
}

KVTTimelineHeartbeatQuoteCell::KVTTimelineHeartbeatQuoteCell(const std::string& reuseIdentifier,
                                                             const std::string& quoteText,
                                                             bool firstItem)
    : KVTTimelineCell(reuseIdentifier, firstItem) {
  setup(quoteText);
}

void KVTTimelineHeartbeatQuoteCell::setup(const std::string& quoteText) {
  setupQuoteView(quoteText);
  setupLine(false);
}

void KVTTimelineHeartbeatQuoteCell::setupQuoteView(const std::string& quoteText) {
  // Quotes do not grow `height_` while building; they compute it once at the end from this offset.
  const double offset = firstItemCell_ ? kFirstRowOffset : 0;
  const double t = textHeight(quoteText);
  auto mark = std::make_shared<ui::ImageView>(ui::Rect(10, 10, 13, 11));
  mark->setImage(KVTTimelineImageNamed("quote.png"));
  quote_ =
      screen_kit::makeLabel({10, 28.5, kTextWidth, t}, {.font = screen_kit::kFontLight,
                                                        .size = 12,
                                                        .color = ui::Color::whiteColor(),
                                                        .lines = 3,
                                                        .lineBreak = gfx::LineBreakMode::WordWrap,
                                                        .integral = true});
  quote_->setText(quoteText);
  // The box holds the label at y 28.5 plus 10 points below it. The outer view adds 20 clear points
  // under the box, so a 30-point quote in a non-first row is 88.5 high.
  auto box = plainView({0, 0, kContentWidth, t + 38.5}, ui::Color::white(1, 0.2));
  box->addSubview(mark);
  box->addSubview(quote_);
  auto outer = plainView({kContentX, offset, kContentWidth, t + 58.5}, ui::Color::clearColor());
  outer->addSubview(box);
  addSubview(outer);
  height_ = offset + t + 58.5;
}

void KVTTimelineHeartbeatQuoteCell::setQuoteText(const std::string& text) { quote_->setText(text); }

KVTTimelineTweetCell::KVTTimelineTweetCell(const std::string& reuseIdentifier,
                                           const std::string& tweet, bool firstItem)
    : KVTTimelineCell(reuseIdentifier, firstItem) {
  setup(tweet);
}

void KVTTimelineTweetCell::setup(const std::string& tweet) {
  // Same scheme as the item cell: a non-first tweet measuring 30 ends at 58.5 + 36 + 35 = 129.5.
  height_ = firstItemCell_ ? kFirstRowOffset : 0;
  setupTweetView(tweet);
  setupShareView();
  setupFoortView();
  auto content = plainView({kContentX, 0, kContentWidth, height_}, ui::Color::clearColor());
  content->addSubview(tweetView_);
  content->addSubview(shareView_);
  content->addSubview(footerView_);
  addSubview(content);
  setupLine(false);
}

void KVTTimelineTweetCell::setupTweetView(const std::string& tweet) {
  const double t = textHeight(tweet);
  // The label sits at y 24 below the icon, leaving 4.5 points beneath it, so the box is the text
  // height plus 28.5.
  tweetView_ = plainView({0, height_, kContentWidth, t + 28.5}, kTweetBlue);
  auto icon = std::make_shared<ui::ImageView>(ui::Rect(10, 10, 12, 10));
  icon->setImage(KVTTimelineImageNamed("twitter_content.png"));
  tweet_ =
      screen_kit::makeLabel({10, 24, kTextWidth, t}, {.font = screen_kit::kFontLight,
                                                      .size = 12,
                                                      .color = ui::Color::whiteColor(),
                                                      .lines = 4,
                                                      .lineBreak = gfx::LineBreakMode::WordWrap,
                                                      .integral = true});
  tweet_->setText(tweet);
  tweetView_->addSubview(icon);
  tweetView_->addSubview(tweet_);
  highlightCell(false);
  height_ += tweetView_->frame().size.height;
}

void KVTTimelineTweetCell::setupShareView() {
  // The tweet bar block is 36 high, one point more than the item cell's, which matches the rule
  // and bar exactly.
  shareView_ = shareBlock(height_, 36);
  retweetButton_ = imageButton({188, 10, 18, 16}, "retweet.png", "retweet_activ.png");
  // A second button shows the word beside the icon; `addTargetToTweetButton` gives both buttons
  // the same action and tweet, so either one retweets.
  retweetLabelButton_ = std::make_shared<KVTItemButton>();
  retweetLabelButton_->setFrame(ui::Rect(207, 9, 50, 18));
  retweetLabelButton_->setTitle(std::string("Retweet"), ui::kControlStateNormal);
  retweetLabelButton_->setTitleColor(ui::Color::whiteColor(), ui::kControlStateNormal);
  retweetLabelButton_->titleLabel()->setFont(lightFont(10));
  retweetLabelButton_->setBackgroundColor(ui::Color::clearColor());
  shareView_->addSubview(retweetButton_);
  shareView_->addSubview(retweetLabelButton_);
  height_ += 36;
}

void KVTTimelineTweetCell::setupFoortView() {
  footerView_ = footerBlock(height_, footer_);
  height_ += 35;
}

void KVTTimelineTweetCell::setTweetText(const std::string& text) { tweet_->setText(text); }

void KVTTimelineTweetCell::setFooterText(const std::string& text) { footer_->setText(text); }

void KVTTimelineTweetCell::highlightCell(bool highlighted) {
  tweetView_->setBackgroundColor(highlighted ? kTweetBlue.withAlpha(0.8) : kTweetBlue);
}

void KVTTimelineTweetCell::setupTapHandling(const KVTTapHandler& handler) {
  if (tapsAttached_) return;
  tapsAttached_ = true;
  // Only the blue tweet box is tappable; the retweet bar and the footer are not.
  attachTap(tweetView_, handler);
}

void KVTTimelineTweetCell::addTargetToTweetButton(const void* target,
                                                  const KVTShareAction& action,
                                                  const store::ManagedObjectPtr& tweet) {
  for (const auto& button : {retweetButton_, retweetLabelButton_}) {
    // As with the share buttons, the old action is removed and the item replaced, so a reused cell
    // fires once and for its current tweet.
    button->removeTarget(target, ui::kControlEventTouchUpInside);
    button->setItem(tweet);
    button->addTarget(
        target,
        [action](ui::Control& sender, const ui::Event*) {
          action(static_cast<KVTItemButton&>(sender));
        },
        ui::kControlEventTouchUpInside);
  }
}
