/*
 * Builds the tablet's voting table: song rows that show how to vote by phone beside the song
 * details, plus the phone's header row moved in from the edge. initWithFrame measures the
 * instruction and legal texts once from the configuration. Those two heights size every song row
 * and every new cell, which is why heightForRow and the cell's panel agree. A separate constructor
 * centres the not-allowed message, and the terms link opens in a form sheet.
 */
#include "liveshow/views/ipad/kvt_live_show_voting_table_view_ipad.h"

#include <cctype>
#include <cmath>
#include <string_view>

#include "liveshow/live_show_support.h"
#include "liveshow/views/ipad/kvt_cell_parts.h"
#include "liveshow/views/kvt_voting_pop_up_view.h"
#include "platform/base/format.h"
#include "platform/gfx/string_drawing.h"
#include "platform/ui/class_registry.h"
#include "platform/ui/device.h"
#include "shell/kit/fonts.h"
#include "shell/kit/labels.h"
#include "shell/kit/text.h"
#include "shell/localization/string_localization.h"
#include "shell/menu/kvt_navigation_controller.h"
#include "shell/screens/kvt_base_content_view_controller.h"

namespace {

using live_show_support::appWidth;
using live_show_support::kSongCellId;

// A text's height in whole points within the instruction column; 0 for none.
double measure(const std::string& text, const char* font, double size) {
  // The 240-point width matches the instruction and legal labels of the cell.
  if (text.empty()) return 0;
  return std::ceil(gfx::sizeWithFont(text, screen_kit::font(font, size), gfx::Size(240, 1e9),
                                     gfx::LineBreakMode::WordWrap)
                       .height);
}

}  // namespace

// --- Cell ---

KVTVotingTableCelliPad::KVTVotingTableCelliPad(const std::string& reuseIdentifier,
                                               double legalLabelHeight, double textLabelHeight)
    : ui::TableViewCell(ui::TableViewCellStyle::Default, reuseIdentifier) {
  // Clears the backgrounds so that only the 60% black panel is drawn behind the row.
  auto clear = std::make_shared<ui::View>();
  clear->setBackgroundColor(ui::Color::clearColor());
  setBackgroundView(clear);
  setBackgroundColor(ui::Color::clearColor());

  const double w = appWidth(), t = textLabelHeight, lh = legalLabelHeight;
  // The panel is t + lh + 46 tall, the same as heightForRow, so it fills the row. For example, t
  // 30 and lh 60 give 136.
  backgroundViewBlack_ = std::make_shared<ui::View>(ui::Rect(50, 0, w - 100, t + lh + 46));
  backgroundViewBlack_->setBackgroundColor(ui::Color::white(0, 0.6));
  auto separator = std::make_shared<ui::View>(ui::Rect(50, 0, w - 100, 1));
  separator->setBackgroundColor(ui::Color::rgba(68 / 255.0, 70 / 255.0, 68 / 255.0, 1));
  ddi_ = screen_kit::makeLabel({70, 0, 38, 38}, {.font = screen_kit::kFontMedium, .size = 22});
  flagImageView_ = std::make_shared<ui::ImageView>(ui::Rect(70, 35, 24, 24));
  country_ = screen_kit::makeLabel(ui::Rect(102, 12.5, 250, 20).integral(),
                                   {.font = screen_kit::kFontBold, .size = 12});
  artist_ = screen_kit::makeLabel(ui::Rect(102, 32.5, 280, 20).integral(),
                                  {.font = screen_kit::kFontLight, .size = 12});
  song_ = screen_kit::makeLabel({102, 49, 280, 20}, {.font = screen_kit::kFontItalic, .size = 12});
  heartImageView_ = std::make_shared<ui::ImageView>(ui::Rect(420, 31, 16, 16).integral());
  voteType_ = screen_kit::makeLabel(ui::Rect(460, 5, 200, 20).integral(),
                                    {.font = screen_kit::kFontBold, .size = 12});
  // The instruction's label is exactly as tall as its measured text.
  voteText_ = screen_kit::makeLabel(ui::Rect(460, 31, 240, t).integral(),
                                    {.font = screen_kit::kFontLight, .size = 12});
  voteText_->setNumberOfLines(2);
  voteText_->setLineBreakMode(gfx::LineBreakMode::WordWrap);
  // The legal text sits 9 points below the end of the instruction label, which runs from 31 to 31
  // + t.
  voteLegal_ = screen_kit::makeLabel(ui::Rect(460, t + 40, 240, lh).integral(),
                                     {.font = screen_kit::kFontItalic, .size = 10});
  voteLegal_->setNumberOfLines(8);
  voteLegal_->setLineBreakMode(gfx::LineBreakMode::WordWrap);
  for (const ui::ViewPtr& v :
       {backgroundViewBlack_, separator, ui::ViewPtr(ddi_), ui::ViewPtr(flagImageView_),
        ui::ViewPtr(country_), ui::ViewPtr(artist_), ui::ViewPtr(song_),
        ui::ViewPtr(heartImageView_), ui::ViewPtr(voteType_), ui::ViewPtr(voteText_),
        ui::ViewPtr(voteLegal_)})
    contentView()->addSubview(v);
}

// --- View ---

std::shared_ptr<KVTLiveShowVotingTableViewiPad> KVTLiveShowVotingTableViewiPad::initWithFrame(
    const ui::Rect& frame, std::vector<std::shared_ptr<KVTVotingTableEntry>> entries,
    std::shared_ptr<KVTVotingConfiguration> config, std::shared_ptr<KVTLiveShowTarget> target,
    bool disableAll) {
  std::shared_ptr<KVTLiveShowVotingTableViewiPad> view(new KVTLiveShowVotingTableViewiPad(frame));
  view->setUp(std::move(entries), std::move(config), std::move(target), disableAll);
  // Every row has the same height: measured once from the configuration.
  if (const auto& c = view->config()) {
    // Without a configuration both heights stay 0 and song rows are 46 points tall.
    view->legalLabelHeight_ = measure(c->smsLegal(), screen_kit::kFontItalic, 10);
    view->textLabelHeight_ = measure(c->smsText(), screen_kit::kFontLight, 12);
  }
  return view;
}

std::shared_ptr<KVTLiveShowVotingTableViewiPad>
KVTLiveShowVotingTableViewiPad::initWithNotAllowedAndFrame(const ui::Rect& frame,
                                                           const std::string& message) {
  std::shared_ptr<KVTLiveShowVotingTableViewiPad> view(new KVTLiveShowVotingTableViewiPad(frame));
  view->setUpNotAllowed(message);
  const ui::Rect app = ui::Screen::mainScreen().applicationFrame();
  const double w = app.size.width, h = app.size.height;
  // Centres the first subview in a 450 by 125 box. For a 1024 by 748 frame it lands at x 287 and y
  // (748 - 44) / 2 - 125 = 227.
  if (!view->subviews().empty())
    view->subviews().front()->setFrame({w / 2 - 225, (h - 44) / 2 - 125, 450, 125});
  return view;
}

std::optional<double> KVTLiveShowVotingTableViewiPad::heightForRow(ui::TableView&,
                                                                   ui::IndexPath ip) {
  // The header row is fixed at 106; song rows use the sum the cell's panel was built with.
  return ip.row == 0 ? 106.0 : legalLabelHeight_ + 46 + textLabelHeight_;
}

ui::TableViewCellPtr KVTLiveShowVotingTableViewiPad::cellForRow(ui::TableView& table,
                                                                ui::IndexPath ip) {
  if (ip.row == 0) {
    // The phone's header, moved in from the edge.
    auto cell = KVTLiveShowVotingTableView::cellForRow(table, ip);
    const auto parts = KVTAddedCellParts(*cell);
    // The three parts are repositioned by their order of addition, and only when all three exist.
    if (parts.size() >= 3) {
      parts[0]->setFrame({50, 13, appWidth() - 50, 80});
      parts[1]->setFrame({50, 85, 10, 10});
      parts[2]->setFrame({64, 80, 280, 20});
    }
    return cell;
  }

  // Reused cells fit because every song row was built from the same two heights.
  auto cell =
      std::dynamic_pointer_cast<KVTVotingTableCelliPad>(table.dequeueReusableCell(kSongCellId));
  if (!cell) {
    cell =
        std::make_shared<KVTVotingTableCelliPad>(kSongCellId, legalLabelHeight_, textLabelHeight_);
    // Selection is turned off because the row offers no vote action.
    cell->setSelectionStyle(ui::TableViewCellSelectionStyle::None);
  }
  const SongRow row =
      fillSongRow(ip.row, {*cell->ddi(), *cell->flagImageView(), *cell->country(), *cell->artist(),
                           *cell->song(), *cell->heartImageView()});
  // Without an entry the cell is returned before any vote text is set.
  if (!row.entry) return cell;

  const auto& c = config();
  // There is no vote button here, so disableAll changes nothing; the own
  // country's row says that it cannot be voted for instead of how to.
  if (c && row.artist && row.artist->isHomeCountryArtist(c->countryCode())) {
    // Every vote label is written on each path, because a reused cell still carries another row's
    // texts.
    cell->voteType()->setText(std::string());
    cell->voteText()->setText(screen_kit::localizedText("voting_table_own_country_text"));
    cell->voteLegal()->setText(std::string());
    return cell;
  }
  // Without a configuration the header falls back to the call text.
  const bool sms = c && c->voteViaSMS();
  cell->voteType()->setText(screen_kit::localizedText(sms ? "voting_table_send_SMS_header_text"
                                                          : "voting_table_call_header_text"));
  // A code that is not a number cannot be voted with: no instruction.
  cell->voteText()->setText(
      c && KVTIsVotingCode(row.entry->ddi())
          ? KVTVotingInstructionText(c->smsText(), row.entry->ddi()).value_or(std::string())
          : std::string());
  cell->voteLegal()->setText(c ? c->smsLegal() : std::string());
  return cell;
}

void KVTLiveShowVotingTableViewiPad::attributedLabelDidSelectLinkWithURL(AttributedLabel&,
                                                                         const std::string& url) {
  // Any other link is ignored.
  if (url != kVotingTableTermsURL) return;
  // The controller is created by class name. If none is registered, or there is no target, nothing
  // is shown.
  auto terms =
      ui::ClassRegistry::makeAs<KVTBaseContentViewController>("KVTTermsViewControlleriPad");
  auto t = target();
  if (!terms || !t) return;
  terms->setDisplayedFromVC(true);
  auto sheet = KVTNavigationController::initWithRootViewController(terms);
  sheet->setModalPresentationStyle(ui::ModalPresentationStyle::FormSheet);
  // Presented animated on the target's navigation controller, and only when the target has one.
  if (auto nav = t->targetNavigationController()) nav->presentModalViewController(sheet, true);
}
