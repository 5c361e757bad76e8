/*
 * Shows a live countdown using four flip numbers. create constructs the view and then builds it;
 * build makes and sizes the subviews and starts a repeating timer, and each tick recomputes the
 * days, hours, minutes and seconds between now and the target date. Once the date has passed, or
 * there is none, the tick shows zeros and drops the timer.
 */
#include "content/widgets/date_countdown_flip_view.h"

#include <cmath>

#include "platform/base/calendar.h"
#include "platform/runloop/clock.h"
#include "platform/runloop/run_loop.h"

// Building happens after construction because it starts the timer, which captures a shared pointer
// to the view.
std::shared_ptr<DateCountdownFlipView> DateCountdownFlipView::create(int dayDigitCount) {
  auto view = std::make_shared<DateCountdownFlipView>(dayDigitCount);
  view->build();
  return view;
}

std::shared_ptr<DateCountdownFlipView> DateCountdownFlipView::create(int dayDigitCount,
                                                                     const ui::Rect& frame) {
  auto view = create(dayDigitCount);
  view->setFrame(frame);
  return view;
}

DateCountdownFlipView::DateCountdownFlipView(int dayDigitCount)
    : dayDigitCount_(dayDigitCount < 1 ? 1 : dayDigitCount) {}

DateCountdownFlipView::~DateCountdownFlipView() {
  if (timer_) timer_->invalidate();
}

void DateCountdownFlipView::build() {
  setBackgroundColor(std::nullopt);
  setAutoresizesSubviews(false);
  setAutoresizingMask(45);
  days_ = FlipNumberView::create(unsigned(dayDigitCount_));
  hours_ = FlipNumberView::create(2);
  minutes_ = FlipNumberView::create(2);
  seconds_ = FlipNumberView::create(2);
  hours_->setMaximumValue(23);
  minutes_->setMaximumValue(59);
  seconds_->setMaximumValue(59);
  setZDistance(60);
  const ui::Size hour = hours_->frame().size;
  addSubview(days_);
  addSubview(hours_);
  addSubview(minutes_);
  addSubview(seconds_);
  setFrame({0, 0, (dayDigitCount_ + 7) * hour.width, hour.height});
  // The target starts as now, so unless a future date is set before the first tick, that tick
  // shows zeros and stops the timer.
  targetDate_ = rl::now();
  setupUpdateTimer();
}

void DateCountdownFlipView::setTargetDate(std::optional<base::Date> date) {
  // Updates the display at once without animation, but does not restart a stopped timer; start
  // does that.
  targetDate_ = date;
  updateValuesAnimated(false);
}

void DateCountdownFlipView::start() {
  if (!timer_) setupUpdateTimer();
}

void DateCountdownFlipView::stop() {
  if (timer_) timer_->invalidate();
  timer_.reset();
}

void DateCountdownFlipView::setZDistance(unsigned distance) {
  for (auto* n : {&days_, &hours_, &minutes_, &seconds_}) {
    if (*n) (*n)->setZDistance(distance);
  }
}

void DateCountdownFlipView::setupUpdateTimer() {
  // The timer holds the view: a running countdown lives until stopped.
  auto self = std::static_pointer_cast<DateCountdownFlipView>(shared());
  timer_ = rl::Timer::make(0.5, true, [self](rl::Timer&) { self->handleTimer(); });
  rl::RunLoop::current().addTimer(timer_, rl::kCommonModes);
}

void DateCountdownFlipView::updateValuesAnimated(bool animated) {
  const base::Date now = rl::now();
  // Without a date there is nothing to count down to: zeros, like a date
  // reached, rather than a tick that runs for ever.
  if (targetDate_ && targetDate_->timeIntervalSinceDate(now) > 0) {
    // Day is the largest unit asked for, so whole days absorb the hours. For example, 26 h 3 min 4
    // s left shows 1, 2, 3, 4.
    auto c = base::Calendar::current().components(
        base::kCalendarUnitDay | base::kCalendarUnitHour | base::kCalendarUnitMinute |
            base::kCalendarUnitSecond,
        now, *targetDate_);
    days_->setValue(int(c.day.value_or(0)), animated);
    hours_->setValue(int(c.hour.value_or(0)), animated);
    minutes_->setValue(int(c.minute.value_or(0)), animated);
    seconds_->setValue(int(c.second.value_or(0)), animated);
  } else {
    for (auto* n : {&days_, &hours_, &minutes_, &seconds_}) (*n)->setValue(0, animated);
    stop();
  }
}

void DateCountdownFlipView::setFrame(const ui::Rect& rect) {
  if (!days_) {
    ui::View::setFrame(rect);
    return;
  }
  // One unit is the width divided by days plus 7. The days get dayDigitCount units and each pair
  // gets two units after a 4-point gap. For example, 200 wide with 3 day digits gives units of 20:
  // days 0–60, hours 64–104, minutes 108–148, seconds 152–192, before the numbers fit themselves.
  const double u = rect.size.width / (dayDigitCount_ + 7);
  const double h = rect.size.height;
  days_->setFrame({0, 0, u * dayDigitCount_, h});
  double right = days_->frame().size.width;
  for (auto* n : {&hours_, &minutes_, &seconds_}) {
    (*n)->setFrame({right + 4, 0, 2 * u, h});
    right = (*n)->frame().maxX();
  }
  const ui::Rect s = seconds_->frame();
  // The view's own size is taken from where the seconds actually ended, rounded up, not from the
  // rect that was asked for.
  ui::View::setFrame({rect.origin.x, rect.origin.y, std::ceil(s.maxX()), std::ceil(s.maxY())});
}
