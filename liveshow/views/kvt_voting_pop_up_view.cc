/*
 * Builds and runs the voting pop-up of the live show screen. Free functions turn a voting
 * configuration and code into instruction text and a vote channel, and the view lays itself out
 * from them once, at creation. initWithFrame must be used, because the object has to be owned by a
 * shared_ptr before build() takes shared() for the button actions. A tap on the action button goes
 * through doVoteAction to either the message composer or a dialled URL. A cancel, a failed
 * presentation, a placed call and the composer's result each end in finish, which reports to the
 * weakly held target and removes the view.
 */
#include "liveshow/views/kvt_voting_pop_up_view.h"

#include <cmath>
#include <limits>
#include <span>

#include "liveshow/live_show_support.h"
#include "platform/base/format.h"
#include "platform/gfx/string_drawing.h"
#include "platform/ui/application.h"
#include "platform/ui/layer.h"
#include "shell/kit/analytics.h"
#include "shell/kit/fonts.h"
#include "shell/kit/labels.h"
#include "shell/kit/text.h"
#include "shell/localization/string_localization.h"

namespace {

// Asked whether the device places calls at all; never dialled.
constexpr const char* kCallProbeURL = "tel:0123456789";
// Shown in place of the instruction when the configuration cannot carry a vote.
constexpr const char* kUnavailableKey = "voting_table_pop_up_unavailable_text";

void sendEvent(const char* action, const std::string& label) {
  // Every button event carries the value 1; only the action and label vary.
  KVTSendEvent("buttonPress", action, label, base::Value(1));
}

// Empty is not all digits, so an empty code or destination is refused by every caller.
bool allDigits(const std::string& s) {
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

// One leading plus sign is allowed: "+4412" checks "4412". A lone "+" leaves an empty rest and is
// refused.
bool isDialable(const std::string& destination) {
  return !destination.empty() &&
         allDigits(destination[0] == '+' ? destination.substr(1) : destination);
}

}  // namespace

// "123456789" passes; "1234567890" and "12a" do not.
bool KVTIsVotingCode(const std::string& ddi) { return ddi.size() <= 9 && allDigits(ddi); }

ui::Color KVTVotingPopUpFrameColor() {
  return ui::Color::rgba(38 / 255.0, 191 / 255.0, 209 / 255.0, 1);
}

std::optional<std::string> KVTVotingInstructionText(const std::string& format,
                                                    const std::string& ddi) {
  // An empty format yields none, which build() turns into the unavailable text.
  if (format.empty()) return std::nullopt;
  // The formatter marks every conversion it cannot fill ("%!d(missing)",
  // "%!n(unsupported)", "%!d(string)"); with the code as the only argument a
  // marker means the format wanted something else. A format that carries
  // such text itself is refused as well.
  const base::Value args[] = {base::Value(ddi)};
  std::string text = base::formatArgs(format, std::span<const base::Value>(args, 1));
  if (text.find("%!") != std::string::npos) return std::nullopt;
  return text;
}

std::optional<KVTVoteChannel> KVTVoteChannelFor(const KVTVotingConfiguration& config,
                                                const std::string& ddi) {
  // A non-digit code or an empty voteVia() means no channel at all. This is checked before USSD,
  // so even a USSD configuration needs a digit code.
  if (!allDigits(ddi) || config.voteVia().empty()) return std::nullopt;
  KVTVoteChannel channel;
  // USSD returns a channel of kind None with every field empty. actionAvailable still keeps the
  // button disabled for it.
  if (config.voteViaUSSD()) return channel;
  const std::string destination = config.destination();
  if (!isDialable(destination)) return std::nullopt;
  // Any configuration that is neither USSD nor SMS is treated as a call: destination "0900" and
  // code "12" give "tel:090012".
  if (!config.voteViaSMS()) {
    channel.kind = KVTVoteChannel::Kind::Call;
    channel.url = "tel:" + destination + ddi;
    return channel;
  }
  channel.kind = KVTVoteChannel::Kind::Message;
  channel.recipient = destination;
  // The SMS variants are tested in this order. Suffix appends the code to the number and sends the
  // fixed text "vote". Text sends the bare code. Keyword prefixes a keyword, and an empty keyword
  // refuses the channel. With none of them set, the message goes to the destination with an empty
  // body.
  if (config.voteViaSMSSuffix()) {
    channel.recipient = destination + ddi;
    channel.body = "vote";
  } else if (config.voteViaSMSText()) {
    channel.body = ddi;
  } else if (config.voteViaSMSKeyword()) {
    const std::string keyword = config.keyword();
    if (keyword.empty()) return std::nullopt;
    channel.body = keyword + ddi;
  }
  return channel;
}

std::shared_ptr<KVTVotingPopUpView> KVTVotingPopUpView::initWithFrame(
    const ui::Rect& frame, const std::string& ddi, std::shared_ptr<KVTVotingConfiguration> config,
    std::weak_ptr<KVTLiveShowTarget> target) {
  // The constructor is protected, so the object is made here and owned by a shared_ptr before
  // build() runs.
  std::shared_ptr<KVTVotingPopUpView> view(new KVTVotingPopUpView(frame));
  view->ddi_ = ddi;
  view->config_ = std::move(config);
  view->target_ = std::move(target);
  view->build();
  return view;
}

// All geometry is fixed around the frame's centre; only the legal text's measured height moves the
// box and the buttons.
void KVTVotingPopUpView::build() {
  const double w = frame().size.width, h = frame().size.height;
  const double cx = w / 2, cy = h / 2;
  const ui::Color frameColor = KVTVotingPopUpFrameColor();
  // With no configuration, the title and the action button use the call wording.
  const bool viaSMS = config_ && config_->voteViaSMS();

  std::optional<std::string> instruction;
  if (config_) {
    instruction = KVTVotingInstructionText(config_->smsText(), ddi_);
    // The channel is only computed when the instruction formats, so a channel always comes with
    // instruction text. Without a channel the instruction is replaced, so it always holds a value
    // where it is dereferenced below.
    if (instruction) channel_ = KVTVoteChannelFor(*config_, ddi_);
  }
  if (!channel_) instruction = screen_kit::localizedText(kUnavailableKey);
  const std::string legal = config_ ? config_->smsLegal() : std::string();

  background_ = std::make_shared<ui::View>(ui::Rect(0, 0, w, h));
  background_->setBackgroundColor(ui::Color::rgba(0, 0, 0, 0.6));
  background_->setUserInteractionEnabled(false);
  // Starts transparent; layoutSubviews fades it in.
  background_->setAlpha(0);
  addSubview(background_);

  const ui::Font legalFont = screen_kit::font(screen_kit::kFontItalic, 9);
  double legalHeight = 0;
  // Measured at the legal label's width of 250 with unbounded height, then rounded up. Empty legal
  // text keeps the height at zero.
  if (!legal.empty())
    legalHeight = std::ceil(gfx::sizeWithFont(legal, legalFont,
                                              gfx::Size(250, std::numeric_limits<double>::max()),
                                              gfx::LineBreakMode::WordWrap)
                                .height);
  // 150 points hold the title, instruction and buttons. For example, a 24-point legal text gives a
  // 174-point box, centred vertically.
  const double boxHeight = legalHeight + 150;

  frameBox_ = std::make_shared<ui::View>(ui::Rect(cx - 150, cy - boxHeight / 2, 300, boxHeight));
  frameBox_->setBackgroundColor(frameColor);
  addSubview(frameBox_);
  // Inset by 2.5 points on each side, so the frame colour shows as a border around the black box.
  innerBox_ = std::make_shared<ui::View>(
      ui::Rect(cx - 147.5, cy - (boxHeight - 5) / 2, 295, boxHeight - 5));
  innerBox_->setBackgroundColor(ui::Color::blackColor());
  addSubview(innerBox_);
  // Every label and button below is placed relative to the inner box's top.
  const double y0 = innerBox_->frame().origin.y;

  titleLabel_ = screen_kit::makeLabel(
      ui::Rect(cx - 100, y0 + 10, 200, 20),
      {.font = screen_kit::kFontBold, .size = 14, .color = frameColor, .integral = true});
  titleLabel_->setTextAlignment(ui::TextAlignment::Center);
  titleLabel_->setText(screen_kit::localizedText(viaSMS ? "voting_table_send_SMS_header_text"
                                                        : "voting_table_call_header_text"));
  addSubview(titleLabel_);

  instructionLabel_ =
      screen_kit::makeLabel(ui::Rect(cx - 125, y0 + 40, 250, 30), {.font = screen_kit::kFontLight,
                                                                   .size = 12,
                                                                   .color = ui::Color::whiteColor(),
                                                                   .integral = true});
  instructionLabel_->setNumberOfLines(2);
  instructionLabel_->setTextAlignment(ui::TextAlignment::Center);
  instructionLabel_->setText(*instruction);
  addSubview(instructionLabel_);

  // Sits 80 points down, between the instruction (which ends at 70) and the buttons, which start
  // legalHeight + 100 down.
  legalLabel_ = screen_kit::makeLabel(ui::Rect(cx - 125, y0 + 80, 250, legalHeight),
                                      {.font = screen_kit::kFontItalic,
                                       .size = 9,
                                       .color = ui::Color::whiteColor(),
                                       .integral = true});
  legalLabel_->setLineBreakMode(gfx::LineBreakMode::WordWrap);
  legalLabel_->setNumberOfLines(8);
  legalLabel_->setTextAlignment(ui::TextAlignment::Right);
  legalLabel_->setText(legal);
  addSubview(legalLabel_);

  // The actions capture a weak pointer, so the buttons, which this view owns, do not keep it
  // alive.
  std::weak_ptr<KVTVotingPopUpView> weak = std::static_pointer_cast<KVTVotingPopUpView>(shared());
  cancelButton_ = std::make_shared<KVTIconButton>(
      ui::Rect(cx - 98, y0 + legalHeight + 100, 88, 30).integral(), "btn_white.png",
      screen_kit::localizedText("voting_table_cancel_title"), frameColor);
  cancelButton_->addTarget(
      this,
      [weak](ui::Control&, const ui::Event*) {
        if (auto self = weak.lock()) self->cancel();
      },
      ui::kControlEventTouchUpInside);
  addSubview(cancelButton_);

  actionButton_ = std::make_shared<KVTIconButton>(
      ui::Rect(cx + 10, y0 + legalHeight + 100, 88, 30).integral(), "btn_red.png",
      screen_kit::localizedText(viaSMS ? "voting_table_send_SMS_title" : "voting_table_call_title"),
      ui::Color::whiteColor());
  actionButton_->addTarget(
      this,
      [weak](ui::Control&, const ui::Event*) {
        if (auto self = weak.lock()) self->doVoteAction();
      },
      ui::kControlEventTouchUpInside);
  // Evaluated once here; doVoteAction repeats the same check on every tap.
  actionButton_->setEnabled(actionAvailable());
  // The button's own look does not change when disabled.
  if (!actionButton_->isEnabled()) actionButton_->setAlpha(0.5);
  addSubview(actionButton_);
}

// Needs a channel, text messaging on the device, a non-USSD configuration and the ability to open
// tel: URLs. config_ is non-null whenever channel_ is set, because the channel is only derived
// from it.
bool KVTVotingPopUpView::actionAvailable() const {
  if (!channel_) return false;
  // In this order; a device without text messaging cannot call either.
  if (!services::MessageComposeViewController::canSendText()) return false;
  if (config_->voteViaUSSD()) return false;
  return ui::Application::sharedApplication()->canOpenURL(kCallProbeURL);
}

void KVTVotingPopUpView::layoutSubviews() {
  ui::View::layoutSubviews();
  // Runs on every layout pass, so each pass restarts the fade and the bounce.
  setAlpha(0);
  ui::View::animate(0.1, [this] { setAlpha(1); });

  auto& l = *layer();
  // The layer is shrunk to half size and the bounce is added, then the model transform is reset to
  // identity so the view rests at full size. With removedOnCompletion false, the final 1.0
  // keyframe stays shown after the animation ends.
  l.setTransform(ui::Transform3D::makeScale(0.5, 0.5, 1));
  auto bounce = ui::KeyframeAnimation::withKeyPath("transform.scale");
  bounce->values = {0.5, 1.1, 0.8, 1.0};
  bounce->duration = 0.3;
  bounce->timingFunction = ui::TimingFunction::Linear;
  bounce->removedOnCompletion = false;
  l.addAnimation(bounce, "bounce");
  l.setTransform(ui::Transform3D::identity());

  background_->setAlpha(0);
  // The block holds the background itself rather than this.
  auto dim = background_;
  ui::View::animate(0.7, [dim] { dim->setAlpha(1); });
}

void KVTVotingPopUpView::cancel() {
  // Holds a reference so the view survives removeFromSuperview inside finish until this method
  // returns.
  auto keep = shared();
  sendEvent("liveShowVoteCancel", ddi_);
  finish(false);
}

void KVTVotingPopUpView::doVoteAction() {
  // The button is disabled whenever this cannot go anywhere; a direct call
  // gets the same answer.
  if (!actionAvailable()) return;
  // These are two separate ifs. A None channel matches neither, though actionAvailable has already
  // ruled out USSD.
  if (channel_->kind == KVTVoteChannel::Kind::Message) sendMessage();
  if (channel_->kind == KVTVoteChannel::Kind::Call) placeCall();
}

void KVTVotingPopUpView::sendMessage() {
  auto keep = shared();
  auto composer = std::make_shared<services::MessageComposeViewController>();
  // The delegate pointer shares ownership with keep while pointing at this view's delegate base,
  // so the composer keeps the pop-up alive until it reports back.
  composer->setMessageComposeDelegate(
      std::shared_ptr<services::MessageComposeViewControllerDelegate>(
          std::static_pointer_cast<KVTVotingPopUpView>(keep),
          static_cast<services::MessageComposeViewControllerDelegate*>(this)));
  composer->setBody(channel_->body);
  composer->setRecipients({channel_->recipient});
  auto target = target_.lock();
  auto presenter = target ? target->targetViewController() : nullptr;
  if (!presenter || !presenter->presentModalViewController(composer, true)) {
    // Nowhere to show the composer: the vote did not go out.
    sendEvent("liveShowVoteCancel", ddi_);
    finish(false);
    return;
  }
  // The event label is the message body, not the code as in the other events.
  sendEvent("liveShowVotePrepSMS", channel_->body);
}

void KVTVotingPopUpView::placeCall() {
  auto keep = shared();
  // The result of openURL decides whether the target hears of a cast vote. The prep event is sent
  // either way, after the view has been removed.
  const bool placed = ui::Application::sharedApplication()->openURL(channel_->url);
  // A call handed to the phone counts as cast; the screen then follows up.
  finish(placed);
  sendEvent("liveShowVotePrepCall", ddi_);
}

void KVTVotingPopUpView::messageComposeViewControllerDidFinish(
    services::MessageComposeViewController& controller, services::MessageComposeResult result) {
  auto keep = shared();
  // Taken before finish so the composer outlives the call that removes this view.
  auto composer = controller.sharedController();
  const bool sent = result == services::MessageComposeResult::Sent;
  sendEvent(sent ? "liveShowVoteFinish" : "liveShowVoteCancel", ddi_);
  finish(sent);
  // Dismissal runs after finish, so the target has its result before the composer goes away.
  if (auto presenter = controller.presentingViewController())
    presenter->dismissModalViewControllerAnimated(true);
}

void KVTVotingPopUpView::finish(bool voted) {
  // With the target already gone, the result is dropped, but the view is still removed.
  if (auto target = target_.lock()) target->afterVote(voted, ddi_);
  removeFromSuperview();
}
