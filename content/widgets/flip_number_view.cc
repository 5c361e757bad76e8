/*
 * Draws numbers as split-flap digits. A shared image factory cuts ten digit pictures into top and
 * bottom halves, drops them on a memory warning and makes them again on the next request. Each
 * digit view stacks a top half, a bottom half and a flip half in front, and changes digit by
 * turning the flip half through two 90-degree steps. The number view lines up digit views, splits
 * a value into them right to left, and either sets a value at once or steps toward it on a
 * repeating timer, telling its delegate and completion blocks when the digits are done.
 */
#include "content/widgets/flip_number_view.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "platform/base/format.h"
#include "platform/base/notification_center.h"
#include "platform/gfx/context.h"
#include "platform/ui/application.h"
#include "platform/ui/device.h"

namespace {

std::shared_ptr<FlipNumberViewImageFactory>& sharedFactory() {
  static std::shared_ptr<FlipNumberViewImageFactory> factory;
  return factory;
}

unsigned powerOfTen(unsigned n) {
  unsigned p = 1;
  // Stops multiplying once the result is past 100,000,000, so the largest result is 1,000,000,000.
  // For example, n = 2 gives 100 and n = 12 also gives 1,000,000,000.
  for (unsigned i = 0; i < n && p <= 100000000u; ++i) p *= 10;
  return p;
}

ui::Transform3D perspective(unsigned distance) {
  ui::Transform3D t = ui::Transform3D::identity();
  // A negative m34 gives the rotating halves perspective; a distance of 0 leaves the identity, so
  // the flip looks flat.
  if (distance > 0) t.m34 = -1.0 / double(distance);
  return t;
}

}  // namespace

// --- Image factory ---

std::shared_ptr<FlipNumberViewImageFactory> FlipNumberViewImageFactory::sharedInstance() {
  auto& factory = sharedFactory();
  // Made on first request, with images generated straight away. The memory-warning observer
  // captures the factory weakly, so a warning after resetSharedInstance does nothing, and
  // observing_ tells the destructor to unregister.
  if (!factory) {
    factory.reset(new FlipNumberViewImageFactory());
    factory->generateImagesFromBundleNamed(factory->imageBundle_);
    std::weak_ptr<FlipNumberViewImageFactory> weak = factory;
    base::NotificationCenter::defaultCenter()->addObserver(
        factory.get(), ui::kApplicationDidReceiveMemoryWarningNotification, nullptr,
        [weak](const base::Notification&) {
          if (auto self = weak.lock()) self->didReceiveMemoryWarning();
        });
    factory->observing_ = true;
  }
  return factory;
}

// Only drops the shared reference; views still holding the factory keep it alive, and the next
// sharedInstance call builds a new one.
void FlipNumberViewImageFactory::resetSharedInstance() { sharedFactory().reset(); }

FlipNumberViewImageFactory::~FlipNumberViewImageFactory() {
  if (observing_) base::NotificationCenter::defaultCenter()->removeObserver(this);
}

void FlipNumberViewImageFactory::generateImagesFromBundleNamed(const std::string& bundleName) {
  std::lock_guard<std::mutex> lock(mutex_);
  generateLocked(bundleName);
}

void FlipNumberViewImageFactory::generateLocked(const std::string& bundleName) {
  std::vector<std::shared_ptr<const gfx::Image>> top, bottom;
  const double scale = ui::Screen::mainScreen().scale();
  for (int d = 0; d <= 9; ++d) {
    const std::string file = base::format("%d.png", d);
    const std::string path = base::format("%@.bundle/%@", bundleName, file);
    auto image = gfx::Image::named(path, scale);
    // A missing picture is treated as 1×2, so both of its halves are blank 1×1 images.
    const ui::Size size = image ? image->size() : ui::Size{1, 2};
    const ui::Size half{size.width, size.height / 2};
    auto cut = [&](double y) -> std::shared_ptr<const gfx::Image> {
      auto ctx = gfx::Context::createBitmap(half, scale, false);
      if (!ctx) return nullptr;
      // Drawing the full picture into a half-height bitmap at y = 0 keeps its upper half, and at y
      // = -height/2 keeps its lower half. For example, a 60×100 digit becomes two 60×50 images.
      if (image) ctx->drawImage(*image, ui::Rect(0, y, size.width, size.height));
      return ctx->makeImage();
    };
    top.push_back(cut(0));
    bottom.push_back(cut(-size.height / 2));
  }
  // The new vectors replace the old ones only after all ten digits are cut, with the lock held by
  // the caller.
  top_ = std::move(top);
  bottom_ = std::move(bottom);
}

std::vector<std::shared_ptr<const gfx::Image>> FlipNumberViewImageFactory::topImages() {
  std::lock_guard<std::mutex> lock(mutex_);
  // Empty after a memory warning, so the halves are cut again here. A copy of the vector is
  // returned, so callers keep their images even if the factory clears its own.
  if (top_.empty()) generateLocked(imageBundle_);
  return top_;
}

std::vector<std::shared_ptr<const gfx::Image>> FlipNumberViewImageFactory::bottomImages() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (bottom_.empty()) generateLocked(imageBundle_);
  return bottom_;
}

ui::Size FlipNumberViewImageFactory::imageSize() {
  auto top = topImages();
  // The size of one top half, which is the full width and half the height of a digit picture; it
  // is zero when there are no images.
  return top.empty() || !top[0] ? ui::Size{} : top[0]->size();
}

void FlipNumberViewImageFactory::didReceiveMemoryWarning() {
  std::lock_guard<std::mutex> lock(mutex_);
  top_.clear();
  bottom_.clear();
}

// --- Digit ---

std::shared_ptr<FlipNumberDigitView> FlipNumberDigitView::create() {
  auto view = std::make_shared<FlipNumberDigitView>();
  view->setup();
  return view;
}

FlipNumberDigitView::FlipNumberDigitView() = default;

// The flip view is added last so that it sits in front of both halves. It starts hidden and shows
// the top half of 0, like the fixed top view.
void FlipNumberDigitView::setup() {
  setBackgroundColor(std::nullopt);
  setAutoresizesSubviews(false);
  setAutoresizingMask(45);
  value_ = 0;
  animationState_ = 0;
  animationDuration_ = 0.7;
  auto factory = FlipNumberViewImageFactory::sharedInstance();
  auto top = factory->topImages();
  auto bottom = factory->bottomImages();
  halfSize_ = factory->imageSize();
  top_ = std::make_shared<ui::ImageView>(ui::Rect(0, 0, halfSize_.width, halfSize_.height));
  top_->setImage(top[0]);
  flip_ = std::make_shared<ui::ImageView>(ui::Rect(0, 0, halfSize_.width, halfSize_.height));
  flip_->setImage(top[0]);
  bottom_ = std::make_shared<ui::ImageView>(
      ui::Rect(0, halfSize_.height, halfSize_.width, halfSize_.height));
  bottom_->setImage(bottom[0]);
  addSubview(top_);
  addSubview(bottom_);
  addSubview(flip_);
  flip_->setHidden(true);
  // The perspective distance is six times the half height here; setFrame later sets it again to
  // three times the new full height.
  setZDistance(unsigned(halfSize_.height * 6));
  ui::View::setFrame({0, 0, halfSize_.width, halfSize_.height * 2});
}

void FlipNumberDigitView::setValue(unsigned digit) { setValue(digit, kFlipAnimationNone, nullptr); }

void FlipNumberDigitView::setValue(unsigned digit, unsigned type, Completion completion) {
  // Replaces any block still waiting from an earlier change; that block is not called.
  completion_ = std::move(completion);
  previousValue_ = value_;
  animationType_ = type;
  // Only the last decimal digit is kept; for example, 12 shows 2.
  value_ = digit % 10;
  updateImagesAnimated(type != kFlipAnimationNone);
}

ui::Size FlipNumberDigitView::sizeThatFits(ui::Size size) const {
  if (halfSize_.width <= 0 || halfSize_.height <= 0 || size.height <= 0) return size;
  // Keeps the picture's proportions, width over full height. For example, with 60×50 halves the
  // ratio is 0.6: a 100×100 request gives 60×100, and a 30×100 request gives 30×50.
  const double ratio = halfSize_.width / (halfSize_.height * 2);
  if (size.width / size.height > ratio) {
    size.width = size.height * ratio;
  } else {
    size.height = size.width / ratio;
  }
  return size;
}

void FlipNumberDigitView::setFrame(const ui::Rect& rect, bool allowUpscaling) {
  ui::Size size = rect.size;
  if (!allowUpscaling) {
    // Without upscaling, the size is first capped at the picture's own size, so a digit never
    // grows past its images.
    size.width = std::min(size.width, halfSize_.width);
    size.height = std::min(size.height, halfSize_.height * 2);
  }
  size = sizeThatFits(size);
  ui::View::setFrame({rect.origin.x, rect.origin.y, size.width, size.height});
  const double w = size.width, h = size.height;
  if (top_) {
    top_->setFrame({0, 0, w, h / 2});
    bottom_->setFrame({0, h / 2, w, h / 2});
    // During the second half of a flip, the flip view covers the bottom half and hinges on its top
    // edge; otherwise it covers the top half and hinges on its bottom edge.
    flip_->layer()->setAnchorPoint(animationState_ == 1 ? ui::Point{0.5, 0.0} : ui::Point{0.5, 1.0});
    flip_->setFrame(animationState_ == 1 ? bottom_->frame() : top_->frame());
  }
  setZDistance(unsigned(std::floor(h * 3)));
}

void FlipNumberDigitView::setZDistance(unsigned distance) {
  layer()->setSublayerTransform(perspective(distance));
}

void FlipNumberDigitView::updateImagesAnimated(bool animated) {
  auto factory = FlipNumberViewImageFactory::sharedInstance();
  // A change shorter than 0.05 s is not animated. The final images are set, any running flip is
  // removed, and the waiting block is called with true.
  if (!animated || animationDuration_ < 0.05) {
    flip_->layer()->removeAnimationForKey(kFlipAnimationKey);
    top_->setImage(factory->topImages()[value_]);
    flip_->setImage(factory->topImages()[value_]);
    bottom_->setImage(factory->bottomImages()[value_]);
    flip_->setHidden(true);
    animationState_ = 0;
    if (auto block = std::move(completion_)) {
      completion_ = nullptr;
      block(true);
    }
    return;
  }
  animationState_ = 0;
  runAnimation();
}

void FlipNumberDigitView::runAnimation() {
  auto factory = FlipNumberViewImageFactory::sharedInstance();
  auto topImages = factory->topImages();
  auto bottomImages = factory->bottomImages();
  const bool forward = animationType_ == kFlipAnimationForward;
  const bool onTop = (forward && animationState_ == 0) || (!forward && animationState_ == 1);
  // The hinge is the centre line: the lower edge of a top half, the upper
  // edge of a bottom half.
  auto layer = flip_->layer();
  layer->setAnchorPoint(onTop ? ui::Point{0.5, 1.0} : ui::Point{0.5, 0.0});
  flip_->setFrame(onTop ? top_->frame() : bottom_->frame());

  auto animation = ui::BasicAnimation::withKeyPath("transform");
  // Each of the two turns takes half the duration, but never more than 0.35 s, so a digit flips in
  // at most 0.7 s whatever duration it is given.
  animation->duration = std::min(animationDuration_ * 0.5, 0.35);
  animation->delegate = std::static_pointer_cast<FlipNumberDigitView>(shared());
  // Keeping the finished animation and its final value holds the half at 90 degrees until the next
  // step replaces it, so the flat picture does not flash in between.
  animation->removedOnCompletion = false;
  animation->fillMode = ui::FillMode::Forwards;
  const double half = M_PI / 2;
  if (animationState_ == 0) {
    // Removing the running flip reports it unfinished; its block was
    // already replaced by this change's.
    auto pending = std::move(completion_);
    completion_ = nullptr;
    layer->removeAllAnimations();
    completion_ = std::move(pending);
    // Going forward, the top already shows the new digit and the old top half falls over it. Going
    // backward, the bottom already shows the new digit and the old bottom half rises.
    if (forward) {
      top_->setImage(topImages[value_]);
      flip_->setImage(topImages[previousValue_]);
      bottom_->setImage(bottomImages[previousValue_]);
    } else {
      top_->setImage(topImages[previousValue_]);
      flip_->setImage(bottomImages[previousValue_]);
      bottom_->setImage(bottomImages[value_]);
    }
    animation->fromValue = ui::Transform3D::identity();
    animation->toValue = ui::Transform3D::makeRotation(forward ? -half : half, 1, 0, 0);
    animation->timingFunction = ui::TimingFunction::EaseIn;
  } else {
    // In the second turn, the flip shows the new digit's half on the other side and swings from 90
    // degrees back to flat.
    flip_->setImage(forward ? bottomImages[value_] : topImages[value_]);
    animation->fromValue = ui::Transform3D::makeRotation(forward ? half : -half, 1, 0, 0);
    animation->toValue = ui::Transform3D::identity();
    animation->timingFunction = ui::TimingFunction::EaseOut;
  }
  layer->addAnimation(animation, kFlipAnimationKey);
  flip_->setHidden(false);
}

void FlipNumberDigitView::animationDidStop(ui::Animation&, bool finished) {
  // When the first turn finishes, the second turn starts and the block keeps waiting.
  if (finished && animationState_ == 0) {
    animationState_ = 1;
    runAnimation();
    return;
  }
  if (finished) {
    animationState_ = 0;
    auto factory = FlipNumberViewImageFactory::sharedInstance();
    // The flip view has come to rest over the half it ended on, so that half now gets the new
    // picture before the flip view is hidden.
    if (animationType_ == kFlipAnimationForward) {
      bottom_->setImage(factory->bottomImages()[value_]);
    } else {
      top_->setImage(factory->topImages()[value_]);
    }
    flip_->setHidden(true);
    flip_->layer()->removeAnimationForKey(kFlipAnimationKey);
  }
  // A stopped animation reports finished as false; a completed second turn reports true.
  finish(finished);
}

void FlipNumberDigitView::finish(bool finished) {
  if (auto block = std::move(completion_)) {
    completion_ = nullptr;
    block(finished);
  }
}

// --- Number ---

std::shared_ptr<FlipNumberView> FlipNumberView::create(unsigned digitCount) {
  auto view = std::make_shared<FlipNumberView>(digitCount);
  view->build();
  return view;
}

// At least one digit is always made.
FlipNumberView::FlipNumberView(unsigned digitCount) : digitCount_(std::max(1u, digitCount)) {}

FlipNumberView::~FlipNumberView() {
  if (animationTimer_) animationTimer_->invalidate();
}

void FlipNumberView::build() {
  setBackgroundColor(std::nullopt);
  setAutoresizesSubviews(false);
  setAutoresizingMask(45);
  double x = 0;
  ui::Size digitSize{};
  for (unsigned i = 0; i < digitCount_; ++i) {
    auto digit = FlipNumberDigitView::create();
    digitSize = digit->frame().size;
    digit->ui::View::setFrame({x, 0, digitSize.width, digitSize.height});
    x += digitSize.width;
    addSubview(digit);
    digits_.push_back(digit);
  }
  animationType_ = kFlipAnimationForward;
  // The largest value the digits can show, for example 999 for three digits, capped through
  // powerOfTen.
  maximumValue_ = powerOfTen(digitCount_) - 1;
  targetMode_ = false;
  ui::View::setFrame({0, 0, digitCount_ * digitSize.width, digitSize.height});
}

int FlipNumberView::value() const {
  long long v = 0;
  // Reads the digits left to right; for example, 0, 4, 2 gives 42.
  for (const auto& d : digits_) v = v * 10 + d->value();
  return int(v);
}

void FlipNumberView::setValue(int value) {
  stopAnimation();
  setValue(value, false);
}

void FlipNumberView::setValue(int value, bool animated) {
  stopAnimation();
  setAnimationDuration(1.0);
  // The direction comes from comparing with the current value. For example, going from 58 to 3
  // flips backward, even though counting on through the wrap would also reach 3.
  animationType_ = value < this->value() ? kFlipAnimationBackward : kFlipAnimationForward;
  setValueAnimatedInCurrentDirection(value, animated);
}

int FlipNumberView::validValueFromValue(int value) const {
  const long long range = (long long)maximumValue_ + 1;
  // Wraps into 0..maximumValue_. For example, with a maximum of 59, 61 becomes 1 and -1 becomes
  // 59.
  long long v = value % range;
  if (v < 0) v += range;  // negative values wrap from the top
  return int(v);
}

void FlipNumberView::setValueAnimatedInCurrentDirection(int value, bool animated) {
  const int v = validValueFromValue(value);
  auto delegate = delegate_.lock();
  if (animated && delegate) delegate->flipNumberViewWillChangeToValue(*this, v);
  // The count is shared by every digit's block. Unchanged digits count as done at once, and the
  // delegate hears of an animated change only when the last changed digit's block runs. When no
  // digit changes, only the will-change notice is sent.
  auto done = std::make_shared<unsigned>(0);
  const unsigned count = digitCount_;
  std::weak_ptr<FlipNumberView> weak = std::static_pointer_cast<FlipNumberView>(shared());
  unsigned divisor = 1;
  for (unsigned k = 0; k < count; ++k) {
    auto& digit = digits_[count - 1 - k];
    // Walks from the rightmost digit, dividing by growing powers of ten. For example, 19 to 20
    // changes the ones from 9 to 0 and the tens from 1 to 2.
    const unsigned d = (unsigned(v) / divisor) % 10;
    divisor = divisor > 100000000u ? divisor : divisor * 10;
    if (digit->value() == d) {
      ++*done;
      continue;
    }
    if (animated) {
      digit->setValue(d, animationType_, [done, count, weak](bool) {
        if (++*done != count) return;
        auto self = weak.lock();
        if (!self) return;
        if (auto dl = self->delegate_.lock()) dl->flipNumberViewDidChangeValueAnimated(*self, true);
      });
    } else {
      digit->setValue(d);
    }
  }
  // An unanimated change sends one did-change notice at once.
  if (!animated && delegate) delegate->flipNumberViewDidChangeValueAnimated(*this, false);
}

void FlipNumberView::setMaximumValue(unsigned maximum) {
  // The maximum is capped by what the digits can show; for example, two digits allow at most 99. A
  // current value above the new maximum is set to the maximum without animation.
  maximumValue_ = std::min(maximum, powerOfTen(digitCount_) - 1);
  if (value() > int(maximum)) setValue(int(maximum));
}

double FlipNumberView::animationDuration() const {
  return digits_.empty() ? 0 : digits_.front()->animationDuration();
}

void FlipNumberView::setAnimationDuration(double d) {
  // The rightmost digit gets the given duration and each digit to its left gets ten times more,
  // matching how much less often it changes when counting.
  double duration = d;
  for (auto it = digits_.rbegin(); it != digits_.rend(); ++it) {
    (*it)->setAnimationDuration(duration);
    duration *= 10;
  }
}

void FlipNumberView::setZDistance(unsigned distance) {
  for (auto& d : digits_) d->setZDistance(distance);
}

void FlipNumberView::setFrame(const ui::Rect& rect) {
  if (digits_.empty()) {
    ui::View::setFrame(rect);
    return;
  }
  // Each digit is offered 99% of an equal share of the width, and the next one starts 1% of the
  // previous digit's actual width after it. The final size is taken from where the last digit
  // really ended.
  const double width = std::floor(rect.size.width * 0.99 / digitCount_);
  double x = 0;
  ui::Rect last;
  for (auto& digit : digits_) {
    digit->setFrame({x, 0, width, rect.size.height});
    last = digit->frame();
    x = std::floor(last.maxX() + last.size.width * 0.01);
  }
  ui::View::setFrame(
      {rect.origin.x, rect.origin.y, std::ceil(last.maxX()), std::ceil(last.maxY())});
}

void FlipNumberView::stopAnimation() {
  // Only in target mode is a waiting block told false; a block stored outside target mode is
  // dropped without being called.
  if (targetMode_ && completion_) {
    auto block = std::move(completion_);
    completion_ = nullptr;
    block(false);
  }
  targetMode_ = false;
  if (animationTimer_) animationTimer_->invalidate();
  animationTimer_.reset();
  intervalRest_ = 0;
  completion_ = nullptr;
}

void FlipNumberView::animateToValue(int value, double duration, Completion completion) {
  stopAnimation();
  completion_ = std::move(completion);
  // The last digitCount characters of the value written right-aligned.
  char field[64];
  // Padding to 50 characters and keeping the last digitCount characters leaves only the low
  // digits. For example, with two digits 1234 gives 34, -5 gives -5 and then wraps to 95, and -123
  // gives 23.
  std::snprintf(field, sizeof field, "%50d", value);
  std::string text(field);
  text = text.substr(text.size() - std::min<size_t>(digitCount_, text.size()));
  int parsed = 0;
  bool negative = false;
  for (char c : text) {
    if (c == '-') negative = true;
    if (c >= '0' && c <= '9') parsed = parsed * 10 + (c - '0');
  }
  targetValue_ = validValueFromValue(negative ? -parsed : parsed);
  const int current = this->value();
  // Already at the target, nothing animates and the stored block stays uncalled.
  if (targetValue_ == current) return;
  // One step per timer tick. For example, going from 0 to 50 in 5 s fires every 0.1 s.
  const double interval = duration / std::abs(targetValue_ - current);
  animateInDirection(targetValue_ < current ? kFlipAnimationBackward : kFlipAnimationForward,
                     interval);
  // Set after animateInDirection has fired its first tick, so that first tick steps without
  // checking the target.
  targetMode_ = true;
}

void FlipNumberView::animateUpWithTimeInterval(double interval) {
  stopAnimation();
  animateInDirection(kFlipAnimationForward, interval);
}

void FlipNumberView::animateDownWithTimeInterval(double interval) {
  stopAnimation();
  animateInDirection(kFlipAnimationBackward, interval);
}

void FlipNumberView::animateToNextNumber() {
  stopAnimation();
  animationType_ = kFlipAnimationForward;
  setValueAnimatedInCurrentDirection(value() + 1, true);
}

void FlipNumberView::animateToPreviousNumber() {
  stopAnimation();
  animationType_ = kFlipAnimationBackward;
  setValueAnimatedInCurrentDirection(value() - 1, true);
}

void FlipNumberView::animateInDirection(unsigned type, double interval) {
  // Any type other than backward is treated as forward.
  animationType_ = type == kFlipAnimationBackward ? kFlipAnimationBackward : kFlipAnimationForward;
  neededInterval_ = interval;
  setAnimationDuration(interval);
  std::weak_ptr<FlipNumberView> weak = std::static_pointer_cast<FlipNumberView>(shared());
  // The timer never fires faster than every 0.01 s and is held weakly, so releasing the view ends
  // the stepping.
  animationTimer_ = rl::Timer::make(std::max(interval, 0.01), true, [weak](rl::Timer& timer) {
    if (auto self = weak.lock()) self->handleTimer(timer);
  });
  rl::RunLoop::current().addTimer(animationTimer_, rl::kCommonModes);
  // Fired at once so that the first step does not wait a full interval.
  animationTimer_->fire();
}

void FlipNumberView::handleTimer(rl::Timer& timer) {
  int steps = 1;
  // When the needed interval is shorter than the timer's, each tick takes several steps and
  // carries the fraction. For example, needed 0.004 s with a 0.01 s timer gives a ratio of 2.5: 2
  // steps with 0.5 left over, then 3 steps on the next tick.
  if (timer.timeInterval() > neededInterval_ && neededInterval_ > 0) {
    const double ratio = timer.timeInterval() / neededInterval_;
    steps = int(ratio);
    intervalRest_ += ratio - steps;
    const int extra = int(intervalRest_);
    steps += extra;
    intervalRest_ -= extra;
  }
  const bool down = animationType_ == kFlipAnimationBackward;
  const int next = value() + (down ? -steps : steps);
  // A step that would reach or pass the target snaps to it. The block is called with true as soon
  // as the digits start flipping, not when they finish, and the timer is then dropped.
  if (targetMode_ && ((down && next <= targetValue_) || (!down && next >= targetValue_))) {
    auto block = std::move(completion_);
    completion_ = nullptr;
    targetMode_ = false;
    setValueAnimatedInCurrentDirection(targetValue_, true);
    if (block) block(true);
    if (animationTimer_) animationTimer_->invalidate();
    animationTimer_.reset();
    return;
  }
  // Without a target the count wraps; for example, two digits counting up go from 99 to 0.
  setValueAnimatedInCurrentDirection(validValueFromValue(next), true);
}
