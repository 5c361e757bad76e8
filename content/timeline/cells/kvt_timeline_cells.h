#pragma once

#include <memory>
#include <string>

#include "foundation/widgets/attributed_label.h"
#include "platform/store/managed_object.h"
#include "platform/ui/button.h"
#include "platform/ui/gesture_recognizer.h"
#include "platform/ui/image_view.h"
#include "platform/ui/label.h"
#include "platform/ui/table_view.h"

// The timeline's rows. Each cell lays itself out once, in its constructor,
// for the text it is made with, and knows its height then; the text setters
// only replace texts, so the screen reuses a cell only for a row of the same
// height. A connecting line runs down the left of every row; the first row
// starts it 30 points lower. Main thread.

// Reuse identifiers ("Hearbeat" spelled so).
inline constexpr const char* kTimelineItemCellIdentifier = "KVTTimelineHeartbeatItemCell";
inline constexpr const char* kTimelineQuoteCellIdentifier = "KVTTimelineHearbeatQuoteCell";
inline constexpr const char* kTimelineTweetCellIdentifier = "KVTTimelineTweetCell";

// Share button tags.
inline constexpr int kTimelineTwitterButtonTag = 99;
inline constexpr int kTimelineFriendnetButtonTag = 98;

// A share button that carries the item it shares.
class KVTItemButton : public ui::Button {
 public:
  KVTItemButton() : ui::Button(ui::ButtonType::Custom) {}
  const store::ManagedObjectPtr& item() const { return item_; }
  void setItem(store::ManagedObjectPtr item) { item_ = std::move(item); }

 private:
  store::ManagedObjectPtr item_;
};

// What a share or retweet button calls: the button (its tag and item).
using KVTShareAction = std::function<void(KVTItemButton& sender)>;
// What a tap on a cell's tappable parts calls, with the view tapped.
using KVTTapHandler = std::function<void(ui::View& tapped)>;

class KVTTimelineCell : public ui::TableViewCell {
 public:
  KVTTimelineCell(const std::string& reuseIdentifier, bool firstItem);
  double height() const { return height_; }
  bool firstItemCell() const { return firstItemCell_; }
  virtual void highlightCell(bool highlighted) { (void)highlighted; }
  // Attaches the screen's tap handling once; quotes ignore it.
  virtual void setupTapHandling(const KVTTapHandler& handler) { (void)handler; }

  // The height a text takes in the cells' 12-point font at 240 points wide,
  // raised to the next whole point.
  static double textHeight(const std::string& text);

 protected:
  void setupLine(bool continueBelow);
  // A tap recognizer on `view` that calls the handler with it.
  void attachTap(const std::shared_ptr<ui::View>& view, const KVTTapHandler& handler);

  double height_ = 0;
  bool firstItemCell_ = false;
  bool tapsAttached_ = false;
};

// News, galleries and videos: title, thumbnail, two-line teaser, share
// buttons and footer.
class KVTTimelineHeartbeatItemCell : public KVTTimelineCell {
 public:
  KVTTimelineHeartbeatItemCell(const std::string& reuseIdentifier, const std::string& title,
                               bool firstItem);
  void setTitleText(const std::string& text);
  // Underlines the first occurrence of the localized read-more text.
  void setTeaserText(const std::string& text);
  void setFooterText(const std::string& text);
  void highlightCell(bool highlighted) override;
  void setupTapHandling(const KVTTapHandler& handler) override;
  void addTargetToShareButtons(const void* target, const KVTShareAction& action,
                               const store::ManagedObjectPtr& item);

  const std::shared_ptr<ui::View>& titleView() const { return titleView_; }
  const std::shared_ptr<ui::Label>& title() const { return title_; }
  const std::shared_ptr<ui::ImageView>& thumbnail() const { return thumbnail_; }
  const std::shared_ptr<ui::View>& teaserView() const { return teaserView_; }
  const std::shared_ptr<AttributedLabel>& teaser() const { return teaser_; }
  const std::shared_ptr<KVTItemButton>& twitter() const { return twitter_; }
  const std::shared_ptr<KVTItemButton>& friendnet() const { return friendnet_; }
  const std::shared_ptr<ui::Label>& footer() const { return footer_; }

 private:
  // The cell is built once, block under block, `height` growing with each.
  void setup(const std::string& title);
  void setupTitleView(const std::string& title);
  void setupThumbnailImageView();
  void setupTeaserView();
  void setupShareView();
  void setupFooterView();
  void setupContentView();

  std::shared_ptr<ui::View> titleView_;
  std::shared_ptr<ui::Label> title_;
  std::shared_ptr<ui::ImageView> thumbnail_;
  std::shared_ptr<ui::View> teaserView_;
  std::shared_ptr<AttributedLabel> teaser_;
  std::shared_ptr<ui::View> shareView_;
  std::shared_ptr<KVTItemButton> twitter_;
  std::shared_ptr<KVTItemButton> friendnet_;
  std::shared_ptr<ui::View> footerView_;
  std::shared_ptr<ui::Label> footer_;
};

// Live quotes: a quote mark and the text in a light box; not tappable.
class KVTTimelineHeartbeatQuoteCell : public KVTTimelineCell {
 public:
  KVTTimelineHeartbeatQuoteCell(const std::string& reuseIdentifier, const std::string& quoteText,
                                bool firstItem);
  void setQuoteText(const std::string& text);
  const std::shared_ptr<ui::Label>& quote() const { return quote_; }

 private:
  void setup(const std::string& quoteText);
  void setupQuoteView(const std::string& quoteText);

  std::shared_ptr<ui::Label> quote_;
};

// Tweets: a blue box with the text, the retweet controls and the footer.
class KVTTimelineTweetCell : public KVTTimelineCell {
 public:
  KVTTimelineTweetCell(const std::string& reuseIdentifier, const std::string& tweet,
                       bool firstItem);
  void setTweetText(const std::string& text);
  void setFooterText(const std::string& text);
  void highlightCell(bool highlighted) override;
  void setupTapHandling(const KVTTapHandler& handler) override;
  void addTargetToTweetButton(const void* target, const KVTShareAction& action,
                              const store::ManagedObjectPtr& tweet);

  const std::shared_ptr<ui::View>& tweetView() const { return tweetView_; }
  const std::shared_ptr<ui::Label>& tweet() const { return tweet_; }
  const std::shared_ptr<KVTItemButton>& retweetButton() const { return retweetButton_; }
  const std::shared_ptr<KVTItemButton>& retweetLabelButton() const { return retweetLabelButton_; }
  const std::shared_ptr<ui::Label>& footer() const { return footer_; }

 private:
  void setup(const std::string& tweet);
  void setupTweetView(const std::string& tweet);
  void setupShareView();
  void setupFoortView();

  std::shared_ptr<ui::View> tweetView_;
  std::shared_ptr<ui::Label> tweet_;
  std::shared_ptr<ui::View> shareView_;
  std::shared_ptr<ui::View> footerView_;
  std::shared_ptr<KVTItemButton> retweetButton_;
  std::shared_ptr<KVTItemButton> retweetLabelButton_;
  std::shared_ptr<ui::Label> footer_;
};
