#pragma once

#include <memory>
#include <optional>
#include <string>

#include "content/widgets/kvt_icon_button.h"
#include "liveshow/model/kvt_live_show_entities.h"
#include "liveshow/views/kvt_live_show_target.h"
#include "platform/services/message_compose_view_controller.h"
#include "platform/ui/label.h"
#include "platform/ui/view.h"

// The frame colour of the pop-up (38/191/209).
ui::Color KVTVotingPopUpFrameColor();

// Whether a voting code can be voted with: one to nine digits, so that it
// survives the vote button's tag ("7a" or "abc" would go out as "07" or "00").
bool KVTIsVotingCode(const std::string& ddi);

// The instruction text: the configuration's format with the voting code as
// its only argument. None when the format is empty or asks for anything but
// that one text (a second argument, a number, a width from an argument, a
// write through %n), so nothing else is ever read into it.
std::optional<std::string> KVTVotingInstructionText(const std::string& format,
                                                    const std::string& ddi);

// What casting a vote does: a prepared text message, a call, or nothing
// (a "ussd" configuration).
struct KVTVoteChannel {
  enum class Kind { Message, Call, None };
  Kind kind = Kind::None;
  std::string recipient;  // Message
  std::string body;       // Message
  std::string url;        // Call: "tel:" + destination + code
};

// The channel for a configuration and a voting code. None when a field the
// vote needs is missing, the code is not all digits or the destination not
// digits with an optional leading "+": such a vote would go nowhere.
std::optional<KVTVoteChannel> KVTVoteChannelFor(const KVTVotingConfiguration& config,
                                                const std::string& ddi);

// The pop-up over the live show screen that casts a vote by text message or
// call. Tells the target how it closed through afterVote. Holds the target
// weakly: the screen's view holds the pop-up while it is shown, and a strong
// hold back would keep both alive past the screen. Main thread.
class KVTVotingPopUpView : public ui::View, public services::MessageComposeViewControllerDelegate {
 public:
  static std::shared_ptr<KVTVotingPopUpView> initWithFrame(
      const ui::Rect& frame, const std::string& ddi, std::shared_ptr<KVTVotingConfiguration> config,
      std::weak_ptr<KVTLiveShowTarget> target);

  const std::string& ddi() const { return ddi_; }
  const std::shared_ptr<KVTVotingConfiguration>& config() const { return config_; }
  std::shared_ptr<KVTLiveShowTarget> target() const { return target_.lock(); }

  const std::shared_ptr<ui::View>& background() const { return background_; }
  const std::shared_ptr<ui::View>& frameBox() const { return frameBox_; }
  const std::shared_ptr<ui::View>& innerBox() const { return innerBox_; }
  const std::shared_ptr<ui::Label>& titleLabel() const { return titleLabel_; }
  const std::shared_ptr<ui::Label>& instructionLabel() const { return instructionLabel_; }
  const std::shared_ptr<ui::Label>& legalLabel() const { return legalLabel_; }
  const std::shared_ptr<KVTIconButton>& cancelButton() const { return cancelButton_; }
  const std::shared_ptr<KVTIconButton>& actionButton() const { return actionButton_; }
  // What the action button does; none when the configuration cannot carry
  // the vote (the button is then disabled and the instruction says so).
  const std::optional<KVTVoteChannel>& channel() const { return channel_; }

  // Runs the appearance animation.
  void layoutSubviews() override;

  // The buttons' actions.
  void cancel();
  void doVoteAction();

  void messageComposeViewControllerDidFinish(services::MessageComposeViewController& controller,
                                             services::MessageComposeResult result) override;

 protected:
  explicit KVTVotingPopUpView(const ui::Rect& frame) : ui::View(frame) {}

 private:
  void build();
  bool actionAvailable() const;
  void sendMessage();
  void placeCall();
  void finish(bool voted);

  std::string ddi_;
  std::shared_ptr<KVTVotingConfiguration> config_;
  std::weak_ptr<KVTLiveShowTarget> target_;
  std::optional<KVTVoteChannel> channel_;

  std::shared_ptr<ui::View> background_;
  std::shared_ptr<ui::View> frameBox_;
  std::shared_ptr<ui::View> innerBox_;
  std::shared_ptr<ui::Label> titleLabel_;
  std::shared_ptr<ui::Label> instructionLabel_;
  std::shared_ptr<ui::Label> legalLabel_;
  std::shared_ptr<KVTIconButton> cancelButton_;
  std::shared_ptr<KVTIconButton> actionButton_;
};
