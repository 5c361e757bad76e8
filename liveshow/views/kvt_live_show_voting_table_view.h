#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "content/widgets/kvt_icon_button.h"
#include "foundation/widgets/attributed_label.h"
#include "liveshow/model/kvt_live_show_entities.h"
#include "liveshow/services/kvt_live_show_service.h"
#include "liveshow/views/kvt_live_show_target.h"
#include "platform/ui/image_view.h"
#include "platform/ui/label.h"
#include "platform/ui/table_view.h"

inline constexpr int kVotingTableLabelTag = 1;
// The header's link to the terms screen.
inline constexpr const char* kVotingTableTermsURL = "http://myterms";

// A song row of the voting table: voting code, flag, country, artist, song,
// the remind-to-vote heart and the vote button. Main thread.
class KVTVotingTableCell : public ui::TableViewCell {
 public:
  explicit KVTVotingTableCell(const std::string& reuseIdentifier);

  const std::shared_ptr<ui::Label>& ddi() const { return ddi_; }
  const std::shared_ptr<ui::Label>& country() const { return country_; }
  const std::shared_ptr<ui::View>& backgroundViewBlack() const { return backgroundViewBlack_; }
  const std::shared_ptr<KVTIconButton>& voteButton() const { return voteButton_; }
  const std::shared_ptr<ui::ImageView>& heartImageView() const { return heartImageView_; }
  const std::shared_ptr<ui::Label>& artist() const { return artist_; }
  const std::shared_ptr<ui::Label>& song() const { return song_; }
  const std::shared_ptr<ui::ImageView>& flagImageView() const { return flagImageView_; }

 private:
  std::shared_ptr<ui::Label> ddi_;
  std::shared_ptr<ui::Label> country_;
  std::shared_ptr<ui::View> backgroundViewBlack_;
  std::shared_ptr<KVTIconButton> voteButton_;
  std::shared_ptr<ui::ImageView> heartImageView_;
  std::shared_ptr<ui::Label> artist_;
  std::shared_ptr<ui::Label> song_;
  std::shared_ptr<ui::ImageView> flagImageView_;
};

// The vote page: a header explaining voting with a link to the terms, then
// one row per votable song; or, for a viewer who may not vote, only a
// message. Holds the screen weakly as its target (the screen holds the
// view). Main thread.
class KVTLiveShowVotingTableView : public ui::View,
                                   public ui::TableViewDataSource,
                                   public ui::TableViewDelegate,
                                   public AttributedLabelDelegate {
 public:
  // Its subviews draw; the page itself draws nothing (no store to make).
  bool hasContentToDraw() const override { return false; }
  static std::shared_ptr<KVTLiveShowVotingTableView> initWithFrame(
      const ui::Rect& frame, std::vector<std::shared_ptr<KVTVotingTableEntry>> entries,
      std::shared_ptr<KVTVotingConfiguration> config, std::shared_ptr<KVTLiveShowTarget> target,
      bool disableAll);
  static std::shared_ptr<KVTLiveShowVotingTableView> initWithNotAllowedAndFrame(
      const ui::Rect& frame, const std::string& message);
  // Finds the header's link in its text as the table will, so the table
  // built soon after finds it kept (the first search of a run is slow).
  static void findPhrasesAhead();
  // Reports the page as seen; apart from the set-up, as a table may be
  // built ahead, before it shows.
  void sendView() const;

  const std::shared_ptr<KVTLiveShowService>& liveShowService() const { return liveShowService_; }
  std::shared_ptr<KVTLiveShowTarget> target() const { return target_.lock(); }
  const std::shared_ptr<ui::TableView>& table() const { return table_; }
  const std::vector<std::shared_ptr<KVTVotingTableEntry>>& entries() const { return entries_; }
  bool disableAll() const { return disableAll_; }
  const std::shared_ptr<KVTVotingConfiguration>& config() const { return config_; }
  // The configuration loaded again replaces the one the rows vote with
  // (the old one is gone from the store); the rows are drawn again.
  void setConfig(std::shared_ptr<KVTVotingConfiguration> config);

  int numberOfRows(ui::TableView&, int section) override;
  ui::TableViewCellPtr cellForRow(ui::TableView&, ui::IndexPath indexPath) override;
  std::optional<double> heightForRow(ui::TableView&, ui::IndexPath indexPath) override;
  void scrollViewDidScroll(ui::ScrollView&) override;

  bool respondsTo(Operation operation) const override {
    return operation == Operation::DidSelectLinkWithURL;
  }
  void attributedLabelDidSelectLinkWithURL(AttributedLabel& label, const std::string& url) override;

 protected:
  explicit KVTLiveShowVotingTableView(const ui::Rect& frame) : ui::View(frame) {}
  // The set-up of both forms, for the view made by a subclass.
  void setUp(std::vector<std::shared_ptr<KVTVotingTableEntry>> entries,
             std::shared_ptr<KVTVotingConfiguration> config,
             std::shared_ptr<KVTLiveShowTarget> target, bool disableAll);
  void setUpNotAllowed(const std::string& message);

  // The parts of a song row that every idiom shows.
  struct SongRowParts {
    ui::Label& ddi;
    ui::ImageView& flag;
    ui::Label& country;
    ui::Label& artist;
    ui::Label& song;
    ui::ImageView& heart;
  };
  // The row's entry and artist as re-read from the store; null without.
  struct SongRow {
    std::shared_ptr<KVTVotingTableEntry> entry;
    std::shared_ptr<KVTArtist> artist;
  };
  // Fills code, flag, country, artist, song and heart for table row `row`.
  SongRow fillSongRow(int row, const SongRowParts& parts) const;

 private:
  std::shared_ptr<KVTLiveShowService> liveShowService_;
  std::weak_ptr<KVTLiveShowTarget> target_;
  std::shared_ptr<ui::TableView> table_;
  std::vector<std::shared_ptr<KVTVotingTableEntry>> entries_;
  bool disableAll_ = false;
  std::shared_ptr<KVTVotingConfiguration> config_;
};
