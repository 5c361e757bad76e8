/*
 * Builds the live show's vote page as a table in which row 0 is a header (explanatory text with a
 * terms link, plus a favourite legend) and every later row shows one voting entry, re-read from
 * the store before it is drawn. The initWithFrame factory wraps the view in a shared_ptr and then
 * runs setUp, which creates the table with this view as its data source and delegate;
 * initWithNotAllowedAndFrame shows only a message label and makes no table. Song rows wire their
 * vote button to the weakly held target, which gets vote and disableAutoScroll. The header link
 * pushes a terms screen on the target's navigation controller, and setConfig swaps the
 * configuration and redraws the rows.
 */
#include "liveshow/views/kvt_live_show_voting_table_view.h"

#include "foundation/persistence/managed_object_context_store_stack.h"
#include "liveshow/live_show_support.h"
#include "liveshow/views/kvt_voting_pop_up_view.h"
#include "platform/base/locale.h"
#include "platform/base/text.h"
#include "platform/gfx/image.h"
#include "platform/store/context.h"
#include "platform/ui/class_registry.h"
#include "platform/ui/device.h"
#include "shell/kit/analytics.h"
#include "shell/kit/fonts.h"
#include "shell/kit/labels.h"
#include "shell/kit/stored.h"
#include "shell/kit/text.h"
#include "shell/localization/string_localization.h"
#include "shell/screens/kvt_base_content_view_controller.h"

namespace {

using live_show_support::kDescCellId;
using live_show_support::kSongCellId;
// The text engine's stroke colour, which the label draws links with.
constexpr const char* kStrokeColorAttributeName = "CTStrokeColor";

// Text colour of the header's favourite legend, shown beside the active heart image.
ui::Color favouriteColor() { return ui::Color::rgba(248 / 255.0, 33 / 255.0, 91 / 255.0, 1); }

// The number of a voting code ("07" is 7); codes are checked first.
int codeNumber(const std::string& ddi) {
  int value = 0;
  // Treats each character as a decimal digit. For "07": 0*10+0 = 0, then 0*10+7 = 7; for "12" it
  // gives 1, then 12. Its only caller passes codes that KVTIsVotingCode has accepted.
  for (char c : ddi) value = value * 10 + (c - '0');
  return value;
}

// Returns the store's current object for the same object ID from the default context. If there is
// no context, or the store gives nothing of type T, the object passed in is returned; null stays
// null.
template <typename T>
std::shared_ptr<T> refetched(const std::shared_ptr<T>& object) {
  if (!object) return nullptr;
  store::ContextPtr context = ST_defaultContext();
  if (!context) return object;
  // dynamic_pointer_cast gives null when the store returns nothing or returns another type, so the
  // next line falls back to the original.
  auto fetched = std::dynamic_pointer_cast<T>(context->objectWithID(object->objectID()));
  return fetched ? fetched : object;
}

}  // namespace

// --- Cell ---

KVTVotingTableCell::KVTVotingTableCell(const std::string& reuseIdentifier)
    : ui::TableViewCell(ui::TableViewCellStyle::Default, reuseIdentifier) {
  // A clear background view plus a clear cell colour let the table's backdrop show through behind
  // the black panel.
  auto clear = std::make_shared<ui::View>();
  clear->setBackgroundColor(ui::Color::clearColor());
  setBackgroundView(clear);
  setBackgroundColor(ui::Color::clearColor());

  // The translucent panel runs from x 10 to 310 and is 72 tall, the height heightForRow gives song
  // rows. The 1-point separator lies along the top of the same span.
  backgroundViewBlack_ = std::make_shared<ui::View>(ui::Rect(10, 0, 300, 72));
  backgroundViewBlack_->setBackgroundColor(ui::Color::white(0, 0.6));
  auto separator = std::make_shared<ui::View>(ui::Rect(10, 0, 300, 1));
  separator->setBackgroundColor(ui::Color::rgba(68 / 255.0, 70 / 255.0, 68 / 255.0, 1));
  ddi_ = screen_kit::makeLabel({20, 0, 38, 38}, {.font = screen_kit::kFontMedium, .size = 22});
  flagImageView_ = std::make_shared<ui::ImageView>(ui::Rect(20, 35, 24, 24));
  country_ = screen_kit::makeLabel(ui::Rect(52, 12.5, 140, 20).integral(),
                                   {.font = screen_kit::kFontBold, .size = 12});
  artist_ = screen_kit::makeLabel(ui::Rect(52, 32.5, 135, 20).integral(),
                                  {.font = screen_kit::kFontLight, .size = 12});
  song_ = screen_kit::makeLabel({52, 49, 140, 20}, {.font = screen_kit::kFontItalic, .size = 12});
  heartImageView_ = std::make_shared<ui::ImageView>(ui::Rect(186, 31, 16, 16));
  voteButton_ = std::make_shared<KVTIconButton>(
      ui::Rect(211, 23, 88, 30), "btn_red.png",
      screen_kit::localizedText("voting_table_vote_button_title"), "img_plus.png");
  // Subviews are added in list order, so the panel and separator go in first and lie beneath the
  // labels, images and button.
  for (const ui::ViewPtr& v :
       {backgroundViewBlack_, separator, ui::ViewPtr(ddi_), ui::ViewPtr(flagImageView_),
        ui::ViewPtr(country_), ui::ViewPtr(artist_), ui::ViewPtr(song_),
        ui::ViewPtr(heartImageView_), ui::ViewPtr(voteButton_)})
    contentView()->addSubview(v);
}

// --- View ---

std::shared_ptr<KVTLiveShowVotingTableView> KVTLiveShowVotingTableView::initWithFrame(
    const ui::Rect& frame, std::vector<std::shared_ptr<KVTVotingTableEntry>> entries,
    std::shared_ptr<KVTVotingConfiguration> config, std::shared_ptr<KVTLiveShowTarget> target,
    bool disableAll) {
  // The constructor is protected, so the view is made inside a shared_ptr before setUp runs. setUp
  // needs that ownership to hand the view, through shared(), to the table as its data source and
  // delegate.
  std::shared_ptr<KVTLiveShowVotingTableView> view(new KVTLiveShowVotingTableView(frame));
  view->setUp(std::move(entries), std::move(config), std::move(target), disableAll);
  return view;
}

void KVTLiveShowVotingTableView::setConfig(std::shared_ptr<KVTVotingConfiguration> config) {
  config_ = std::move(config);
  // The not-allowed form has no table, so a new configuration there is only stored.
  if (table_) table_->reloadData();
}

void KVTLiveShowVotingTableView::setUp(std::vector<std::shared_ptr<KVTVotingTableEntry>> entries,
                                       std::shared_ptr<KVTVotingConfiguration> config,
                                       std::shared_ptr<KVTLiveShowTarget> target,
                                       bool disableAll) {
  entries_ = std::move(entries);
  config_ = std::move(config);
  disableAll_ = disableAll;
  target_ = std::move(target);

  auto me = std::dynamic_pointer_cast<KVTLiveShowVotingTableView>(shared());
  table_ = std::make_shared<ui::TableView>(frame(), ui::TableViewStyle::Plain);
  table_->setBackgroundColor(ui::Color::clearColor());
  table_->setBackgroundView(nullptr);
  table_->setSeparatorStyle(ui::TableViewCellSeparatorStyle::None);
  table_->setDataSource(std::static_pointer_cast<ui::TableViewDataSource>(me));
  table_->setTableDelegate(std::static_pointer_cast<ui::TableViewDelegate>(me));
  // The 10-point bottom inset leaves space below the last song row.
  table_->setContentInset({0, 0, 10, 0});
  addSubview(table_);

  // With no entries, numberOfRows returns 0 and even the header is absent, so only this error
  // label is shown. On a 320x460 application frame it sits at x 60, y (460-44)/2-50 = 158, with a
  // size of 200x50.
  if (entries_.empty()) {
    const ui::Rect app = ui::Screen::mainScreen().applicationFrame();
    const double w = app.size.width, h = app.size.height;
    auto label = screen_kit::makeLabel({w / 2 - 100, (h - 44) / 2 - 50, 200, 50},
                                       {.font = screen_kit::kFontMedium, .size = 16});
    label->setNumberOfLines(2);
    label->setTextAlignment(gfx::TextAlignment::Center);
    // Given the same tag as the not-allowed message label.
    label->setTag(kVotingTableLabelTag);
    label->setText(screen_kit::localizedText("voting_table_loading_error_text"));
    addSubview(label);
  }
  // Created last. fillSongRow asks it for each row's remind-to-vote heart; the not-allowed form
  // never gets one, so its hearts would stay inactive.
  liveShowService_ = KVTLiveShowService::init();
}

void KVTLiveShowVotingTableView::sendView() const { KVTSendView("liveShowVoting"); }

std::shared_ptr<KVTLiveShowVotingTableView> KVTLiveShowVotingTableView::initWithNotAllowedAndFrame(
    const ui::Rect& frame, const std::string& message) {
  std::shared_ptr<KVTLiveShowVotingTableView> view(new KVTLiveShowVotingTableView(frame));
  view->setUpNotAllowed(message);
  return view;
}

// Shows only a message. It sets no table, entries, target or service, so the table callbacks and
// the terms link have nothing to act on.
void KVTLiveShowVotingTableView::setUpNotAllowed(const std::string& message) {
  const ui::Rect app = ui::Screen::mainScreen().applicationFrame();
  const double w = app.size.width, h = app.size.height;
  // Centred horizontally: on a 320-wide frame, x = 160-135 = 25 with width 270, and up to seven
  // lines of text.
  auto label = screen_kit::makeLabel({w / 2 - 135, (h - 44) / 2 - 125, 270, 125},
                                     {.font = screen_kit::kFontMedium, .size = 16});
  label->setNumberOfLines(7);
  label->setTextAlignment(gfx::TextAlignment::Center);
  label->setTag(kVotingTableLabelTag);
  label->setText(message);
  addSubview(label);
}

int KVTLiveShowVotingTableView::numberOfRows(ui::TableView&, int) {
  // The header row is counted only when there are entries. For 3 entries there are 4 rows: row 0
  // is the header and rows 1 to 3 show entries 0 to 2.
  return entries_.empty() ? 0 : static_cast<int>(entries_.size()) + 1;
}

std::optional<double> KVTLiveShowVotingTableView::heightForRow(ui::TableView&, ui::IndexPath ip) {
  // 106 for the header (text, then the heart legend at y 80 to 100) and 72 for song rows, matching
  // the cell's panel.
  return ip.row == 0 ? 106.0 : 72.0;
}

void KVTLiveShowVotingTableView::scrollViewDidScroll(ui::ScrollView&) {
  // Any scroll of the table, including one started by a tap on a vote button, stops the screen's
  // automatic move to the newest page. If the screen is gone, nothing happens.
  if (auto target = target_.lock()) target->disableAutoScroll();
}

namespace {

// Where the header's text names the terms, its link.
base::Range headerTerms(const std::string& text) {
  // Range of the localized terms phrase inside `text`. Callers check found() before using it.
  return live_show_support::phraseIn(text, screen_kit::localizedText("voting_table_header_terms_text"));
}

}  // namespace

void KVTLiveShowVotingTableView::findPhrasesAhead() {
  // The result is thrown away. It uses the same two keys as cellForRow, so the search done here is
  // the same one the header makes later.
  headerTerms(screen_kit::localizedText("voting_table_header_text"));
}

ui::TableViewCellPtr KVTLiveShowVotingTableView::cellForRow(ui::TableView& table,
                                                            ui::IndexPath ip) {
  if (ip.row == 0) {
    // The header cell is not dequeued; a fresh one is built each time the table asks for row 0.
    auto cell = std::make_shared<ui::TableViewCell>(ui::TableViewCellStyle::Default, kDescCellId);
    auto clear = std::make_shared<ui::View>();
    clear->setBackgroundColor(ui::Color::clearColor());
    cell->setBackgroundView(clear);
    cell->setBackgroundColor(ui::Color::clearColor());
    cell->setSelectionStyle(ui::TableViewCellSelectionStyle::None);

    auto label = std::make_shared<AttributedLabel>(gfx::Rect(20, 13, 280, 80));
    label->setLineBreakMode(gfx::LineBreakMode::WordWrap);
    label->setBackgroundColor(ui::Color::clearColor());
    label->setNumberOfLines(3);
    label->setTextColor(ui::Color::whiteColor());
    label->setFont(screen_kit::font(screen_kit::kFontMedium, 12));
    label->setDataDetectorTypes(kAttributedLabelDetectPhoneNumber | kAttributedLabelDetectLink |
                                kAttributedLabelDetectAddress |
                                kAttributedLabelDetectCalendarEvent);
    // This view is the label's delegate, and respondsTo reports only link selection, so only
    // attributedLabelDidSelectLinkWithURL is called back.
    label->setDelegate(std::dynamic_pointer_cast<AttributedLabelDelegate>(shared()));
    // Links are underlined with a white stroke colour; while pressed, the stroke turns gray.
    label->setLinkAttributes({{gfx::kUnderlineStyleAttributeName, base::Value(1)},
                              {kStrokeColorAttributeName, ui::Color::whiteColor()}});
    label->setActiveLinkAttributes({{gfx::kUnderlineStyleAttributeName, base::Value(1)},
                                    {kStrokeColorAttributeName, ui::Color::grayColor()}});
    const std::string text = screen_kit::localizedText("voting_table_header_text");
    label->setText(text);
    const base::Range terms = headerTerms(text);
    // The terms link is added only when the phrase occurs in the localized header. Otherwise the
    // header is plain text with no way to the terms.
    if (terms.found())
      label->addLinkToURL(kVotingTableTermsURL,
                          gfx::Range{static_cast<std::int64_t>(terms.location),
                                     static_cast<std::int64_t>(terms.length)});
    cell->contentView()->addSubview(label);

    auto heart = std::make_shared<ui::ImageView>(ui::Rect(20, 85, 10, 10));
    heart->setImage(gfx::Image::named("img_heart_active.png", ui::Screen::mainScreen().scale()));
    cell->contentView()->addSubview(heart);
    auto favourite = std::make_shared<ui::Label>(ui::Rect(34, 80, 280, 20));
    favourite->setBackgroundColor(ui::Color::clearColor());
    favourite->setTextColor(favouriteColor());
    favourite->setFont(screen_kit::font(screen_kit::kFontMedium, 12));
    favourite->setText(screen_kit::localizedText("voting_table_header_favorite_text"));
    cell->contentView()->addSubview(favourite);
    return cell;
  }

  // A fresh cell is made when none is queued or the queued one is not a KVTVotingTableCell. Only
  // then is its selection style set, and reused cells keep it.
  auto cell = std::dynamic_pointer_cast<KVTVotingTableCell>(table.dequeueReusableCell(kSongCellId));
  if (!cell) {
    cell = std::make_shared<KVTVotingTableCell>(kSongCellId);
    cell->setSelectionStyle(ui::TableViewCellSelectionStyle::None);
  }
  const SongRow song = fillSongRow(ip.row, {*cell->ddi(), *cell->flagImageView(), *cell->country(),
                                             *cell->artist(), *cell->song(),
                                             *cell->heartImageView()});
  // For an out-of-range row or a null entry, the cell is returned without touching its vote
  // button.
  if (!song.entry) return cell;
  const auto& entry = song.entry;
  const auto& artist = song.artist;

  const std::optional<std::string> home =
      config_ ? std::optional<std::string>(config_->countryCode()) : std::nullopt;
  // A row is votable only when all are true: voting is not disabled, the artist is not from the
  // configuration's home country, and the code passes KVTIsVotingCode. Without a configuration no
  // artist counts as home.
  const bool votable = !disableAll_ && !(artist && home && artist->isHomeCountryArtist(*home)) &&
                       KVTIsVotingCode(entry->ddi());
  auto& button = *cell->voteButton();
  // A reused cell must not keep the actions of an earlier votable row.
  auto target = target_.lock();
  button.removeTarget(target.get(), ui::kControlEventTouchUpInside);
  if (votable && target) {
    // The tag carries the code as a number for the target's vote. For the code "07" the tag is 7.
    button.setTag(codeNumber(entry->ddi()));
    // The handlers capture the target weakly, so the button does not keep the screen alive. Both
    // handlers are registered for touch-up-inside.
    std::weak_ptr<KVTLiveShowTarget> weak = target_;
    button.addTarget(
        target.get(),
        [weak](ui::Control& sender, const ui::Event*) {
          auto t = weak.lock();
          // Does nothing when the screen is gone or the sender is not a KVTIconButton.
          if (auto* b = dynamic_cast<KVTIconButton*>(&sender); t && b) t->vote(*b);
        },
        ui::kControlEventTouchUpInside);
    button.addTarget(
        target.get(),
        [weak](ui::Control&, const ui::Event*) {
          if (auto t = weak.lock()) t->disableAutoScroll();
        },
        ui::kControlEventTouchUpInside);
    button.setEnabled(true);
  } else {
    // A tag of -1 and a disabled button mark a row that cannot be voted for.
    button.setTag(-1);
    button.setEnabled(false);
  }
  return cell;
}

KVTLiveShowVotingTableView::SongRow KVTLiveShowVotingTableView::fillSongRow(
    int row, const SongRowParts& parts) const {
  // Row n shows entries_[n-1], so row 2 reads index 1. Row 0 turns into a huge unsigned index, but
  // the row < 1 test rejects it first.
  const std::size_t index = static_cast<std::size_t>(row - 1);
  if (row < 1 || index >= entries_.size() || !entries_[index]) return {};
  auto entry = refetched(entries_[index]);
  // Takes the artist from the re-read entry and, when that has none, from the entry held by the
  // view.
  auto artist = refetched(entry->artist ? entry->artist : entries_[index]->artist);

  parts.ddi.setText(entry->ddi());
  // The flag name is the country code plus a size suffix. A code "xx" loads "xx_48.png" on a
  // scale-2 screen and "xx_24.png" on any other scale.
  const bool retina = ui::Screen::mainScreen().scale() == 2.0;
  parts.flag.setImage(gfx::Image::named(entry->countryCode() + (retina ? "_48.png" : "_24.png"),
                                        ui::Screen::mainScreen().scale()));
  // Country text comes from the artist's info for the current locale; it is empty when there is no
  // artist or no info.
  auto info = artist ? artist->artistInfoForLocale(base::Locale::current().identifier()) : nullptr;
  parts.country.setText(info ? info->countryName() : std::string());
  parts.artist.setText(artist ? artist->name() : std::string());
  parts.song.setText(artist ? artist->song() : std::string());
  // The heart is active only when the service has a stored remind-to-vote for this artist.
  const bool remind = artist && liveShowService_ && liveShowService_->isStoredRemindToVote(*artist);
  parts.heart.setImage(gfx::Image::named(remind ? "img_heart_active.png" : "img_heart_inactive.png",
                                         ui::Screen::mainScreen().scale()));
  return {entry, artist};
}

void KVTLiveShowVotingTableView::attributedLabelDidSelectLinkWithURL(AttributedLabel&,
                                                                     const std::string& url) {
  // Links found by the data detectors (phone numbers, addresses, other URLs) are ignored; only the
  // terms link acts.
  if (url != kVotingTableTermsURL) return;
  // The terms screen is created by its registered class name. If it cannot be made, or the screen
  // target is gone, nothing is shown.
  auto terms = ui::ClassRegistry::makeAs<KVTBaseContentViewController>("KVTTermsViewController");
  auto target = target_.lock();
  if (!terms || !target) return;
  terms->setDisplayedFromVC(true);
  // The terms screen is pushed, animated, only when the target returns a navigation controller.
  if (auto nav = target->targetNavigationController()) nav->pushViewController(terms, true);
}
