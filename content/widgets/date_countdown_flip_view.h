#pragma once

#include <memory>
#include <optional>

#include "content/widgets/flip_number_view.h"
#include "platform/base/date.h"
#include "platform/runloop/timer.h"
#include "platform/ui/view.h"

// Days, hours, minutes and seconds left until a date, as four flip numbers
// that tick twice a second (in the common modes, so scrolling does not stop
// them) until the date is reached. A running tick keeps the view alive until
// `stop`; without a target date it shows zeros and stops. Make with
// `create`. Main thread.
class DateCountdownFlipView : public ui::View {
 public:
  static std::shared_ptr<DateCountdownFlipView> create(int dayDigitCount = 3);
  static std::shared_ptr<DateCountdownFlipView> create(int dayDigitCount, const ui::Rect& frame);
  explicit DateCountdownFlipView(int dayDigitCount);
  ~DateCountdownFlipView() override;

  int dayDigitCount() const { return dayDigitCount_; }
  const std::shared_ptr<FlipNumberView>& dayFlipNumberView() const { return days_; }
  const std::shared_ptr<FlipNumberView>& hourFlipNumberView() const { return hours_; }
  const std::shared_ptr<FlipNumberView>& minuteFlipNumberView() const { return minutes_; }
  const std::shared_ptr<FlipNumberView>& secondFlipNumberView() const { return seconds_; }
  std::optional<base::Date> targetDate() const { return targetDate_; }
  void setTargetDate(std::optional<base::Date> date);
  const std::shared_ptr<rl::Timer>& animationTimer() const { return timer_; }

  void start();
  void stop();
  void setZDistance(unsigned distance);
  void setFrame(const ui::Rect& rect);
  void handleTimer() { updateValuesAnimated(true); }

 private:
  void build();
  void setupUpdateTimer();
  void updateValuesAnimated(bool animated);

  int dayDigitCount_;
  std::shared_ptr<FlipNumberView> days_, hours_, minutes_, seconds_;
  std::optional<base::Date> targetDate_;
  std::shared_ptr<rl::Timer> timer_;
};
