#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "liveshow/views/kvt_live_show_voting_table_view.h"


// A song row of the tablet's voting table: the phone row's song details and,
// beside them, how to vote from the viewer's country (channel, instruction
// with the voting code, legal text). No vote button. Main thread.
class KVTVotingTableCelliPad : public ui::TableViewCell {
 public:
  // Lays the row out for instruction and legal texts of the given heights.
  KVTVotingTableCelliPad(const std::string& reuseIdentifier, double legalLabelHeight,
                         double textLabelHeight);

  const std::shared_ptr<ui::Label>& country() const { return country_; }
  const std::shared_ptr<ui::Label>& ddi() const { return ddi_; }
  const std::shared_ptr<ui::Label>& artist() const { return artist_; }
  const std::shared_ptr<ui::Label>& song() const { return song_; }
  const std::shared_ptr<ui::Label>& voteType() const { return voteType_; }
  const std::shared_ptr<ui::Label>& voteText() const { return voteText_; }
  const std::shared_ptr<ui::Label>& voteLegal() const { return voteLegal_; }
  const std::shared_ptr<ui::View>& backgroundViewBlack() const { return backgroundViewBlack_; }
  const std::shared_ptr<ui::ImageView>& heartImageView() const { return heartImageView_; }
  const std::shared_ptr<ui::ImageView>& flagImageView() const { return flagImageView_; }

 private:
  std::shared_ptr<ui::Label> country_;
  std::shared_ptr<ui::Label> ddi_;
  std::shared_ptr<ui::Label> artist_;
  std::shared_ptr<ui::Label> song_;
  std::shared_ptr<ui::Label> voteType_;
  std::shared_ptr<ui::Label> voteText_;
  std::shared_ptr<ui::Label> voteLegal_;
  std::shared_ptr<ui::View> backgroundViewBlack_;
  std::shared_ptr<ui::ImageView> heartImageView_;
  std::shared_ptr<ui::ImageView> flagImageView_;
};

// The tablet's vote page: the phone list moved in from the edge, each row
// telling how to vote from a phone instead of offering a vote button; the
// terms open in a form sheet. The row of the viewer's own country says that
// it cannot be voted for. Main thread.
class KVTLiveShowVotingTableViewiPad : public KVTLiveShowVotingTableView {
 public:
  static std::shared_ptr<KVTLiveShowVotingTableViewiPad> initWithFrame(
      const ui::Rect& frame, std::vector<std::shared_ptr<KVTVotingTableEntry>> entries,
      std::shared_ptr<KVTVotingConfiguration> config, std::shared_ptr<KVTLiveShowTarget> target,
      bool disableAll);
  static std::shared_ptr<KVTLiveShowVotingTableViewiPad> initWithNotAllowedAndFrame(
      const ui::Rect& frame, const std::string& message);

  // Heights of the legal and the instruction text, measured once.
  double legalLabelHeight() const { return legalLabelHeight_; }
  double textLabelHeight() const { return textLabelHeight_; }

  ui::TableViewCellPtr cellForRow(ui::TableView&, ui::IndexPath indexPath) override;
  std::optional<double> heightForRow(ui::TableView&, ui::IndexPath indexPath) override;
  void attributedLabelDidSelectLinkWithURL(AttributedLabel& label, const std::string& url) override;

 protected:
  explicit KVTLiveShowVotingTableViewiPad(const ui::Rect& frame)
      : KVTLiveShowVotingTableView(frame) {}

 private:
  double legalLabelHeight_ = 0;
  double textLabelHeight_ = 0;
};
