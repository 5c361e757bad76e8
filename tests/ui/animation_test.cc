/*
 * Checks view and layer animations against the fixture's clock, which run and idle move forward. A
 * model value changes at once, while presentationValue reports the value in flight. Completions,
 * delegate stops and transaction blocks arrive on a later loop turn rather than inside the call
 * that starts or ends an animation. The tests cover block animations, begin/commit animations,
 * basic and keyframe layer animations, implicit layer actions and view transitions.
 */
#include <gtest/gtest.h>

#include <optional>

#include "platform/ui/layer.h"
#include "platform/ui/view.h"
#include "tests/ui/ui_fixture.h"

namespace {

using ui::Point;
using ui::Rect;
using ui::View;

class AnimationTest : public uitest::UiTest {};

// Reads the layer's presented opacity as a double. std::get throws if the value holds another
// type.
double presentedOpacity(const View& v) {
  return std::get<double>(v.layer()->presentationValue("opacity"));
}

TEST_F(AnimationTest, BlockAnimationAppliesFinalValuesAndCompletesOnTheClock) {
  auto v = std::make_shared<View>(Rect(0, 0, 10, 10));
  std::optional<bool> finished;
  View::animate(
      0.5, [&] { v->setAlpha(0); }, [&](bool f) { finished = f; });
  EXPECT_EQ(0, v->alpha());  // the model value is final at once
  // The presented value stays at the start, 1.0, until the clock moves.
  EXPECT_NEAR(1.0, presentedOpacity(*v), 1e-9);
  run(0.25);
  EXPECT_FALSE(finished.has_value());
  // At 0.25 s of 0.5 s, the shown opacity lies strictly between the start value 1 and the end
  // value 0.
  double mid = presentedOpacity(*v);
  EXPECT_GT(mid, 0.0);
  EXPECT_LT(mid, 1.0);
  // 0.25 + 0.3 = 0.55 s passes the 0.5 s duration. The completion has therefore run with true, and
  // the layer holds no animation.
  run(0.3);
  ASSERT_TRUE(finished.has_value());
  EXPECT_TRUE(*finished);
  EXPECT_TRUE(v->layer()->animationKeys().empty());
  EXPECT_EQ(0, presentedOpacity(*v));
}

TEST_F(AnimationTest, ANewAnimationOfTheSamePropertyInterruptsTheOld) {
  auto v = std::make_shared<View>(Rect(0, 0, 10, 10));
  std::vector<std::pair<int, bool>> done;
  View::animate(
      1.0, [&] { v->setCenter(Point(100, 100)); }, [&](bool f) { done.emplace_back(1, f); });
  run(0.3);
  // The begin-from-current-state option starts the new position animation from the value shown at
  // 0.3 s into the first one.
  View::animate(
      0.5, 0, ui::kAnimationOptionBeginFromCurrentState, [&] { v->setCenter(Point(0, 200)); },
      [&](bool f) { done.emplace_back(2, f); });
  // The interrupted one is told on the loop's next turn, with finished = NO.
  EXPECT_TRUE(done.empty());
  run(0.01);
  ASSERT_EQ(1u, done.size());
  EXPECT_EQ(std::make_pair(1, false), done[0]);
  // Begun from where the first had got to, not from its end.
  Point shown = std::get<Point>(v->layer()->presentationValue("position"));
  // The first animation stops at 0.3 of its 1 s run, so x lies between its start of 5 (the centre
  // of a 10-wide frame) and 100.
  EXPECT_LT(shown.x, 100);
  EXPECT_GT(shown.x, 5);
  idle();
  ASSERT_EQ(2u, done.size());
  EXPECT_EQ(std::make_pair(2, true), done[1]);
  // The model centre is already the second animation's target.
  EXPECT_EQ(Point(0, 200), v->center());
}

TEST_F(AnimationTest, CompletionTimingWithDelayNoChangesAndAnimationsOff) {
  auto v = std::make_shared<View>(Rect(0, 0, 10, 10));
  std::vector<std::string> log;
  // A 0.3 s delay plus a 0.2 s duration puts this completion at about 0.5 s.
  View::animate(
      0.2, 0.3, ui::kAnimationOptionCurveLinear, [&] { v->setAlpha(0.5); },
      [&](bool f) { log.push_back(f ? "delayed yes" : "delayed no"); });
  // A block that changes nothing still completes with true, on the next turn.
  View::animate(
      5.0, [] {}, [&](bool f) { log.push_back(f ? "empty yes" : "empty no"); });
  // With animations off, the frame changes without animating and the completion still arrives
  // later with true. Turning animations back on keeps the delayed one unaffected.
  View::setAnimationsEnabled(false);
  View::animate(
      5.0, [&] { v->setFrame(Rect(0, 0, 50, 50)); },
      [&](bool f) { log.push_back(f ? "off yes" : "off no"); });
  View::setAnimationsEnabled(true);
  EXPECT_TRUE(log.empty());  // never called synchronously
  run(0.01);
  EXPECT_EQ((std::vector<std::string>{"empty yes", "off yes"}), log);
  // Before its delay it shows the starting value.
  EXPECT_NEAR(1.0, presentedOpacity(*v), 1e-9);
  // 0.01 + 0.4 = 0.41 s, which is still before the delayed animation ends at 0.5 s.
  run(0.4);
  EXPECT_EQ(2u, log.size());
  // 0.61 s is past that end, so its completion arrives with true.
  run(0.2);
  EXPECT_EQ((std::vector<std::string>{"empty yes", "off yes", "delayed yes"}), log);
}

struct StopRecorder : ui::ViewAnimationDelegate {
  void animationWillStart(const std::string& id, void*) override {
    events.push_back("start " + id);
  }
  void animationDidStop(const std::string& id, bool finished, void* context) override {
    events.push_back("stop " + id + (finished ? " yes" : " no"));
    lastContext = context;
  }
  std::vector<std::string> events;
  void* lastContext = nullptr;
};

TEST_F(AnimationTest, BeginCommitAnimationsTellTheirDelegate) {
  auto v = std::make_shared<View>(Rect(0, 0, 10, 10));
  auto delegate = std::make_shared<StopRecorder>();
  int context = 0;
  // The context pointer given here comes back unchanged in animationDidStop.
  View::beginAnimations("slide", &context);
  View::setAnimationDuration(0.4);
  View::setAnimationCurve(ui::AnimationCurve::EaseIn);
  View::setAnimationDelegate(delegate);
  v->setFrame(Rect(100, 0, 10, 10));
  View::commitAnimations();
  // The start is reported during commitAnimations. isAnimating is false once commit has closed the
  // block, even though the animation is still running.
  EXPECT_EQ((std::vector<std::string>{"start slide"}), delegate->events);
  EXPECT_FALSE(View::isAnimating());
  run(0.3);
  EXPECT_EQ(1u, delegate->events.size());
  // 0.3 + 0.2 = 0.5 s passes the 0.4 s duration.
  run(0.2);
  EXPECT_EQ("stop slide yes", delegate->events.back());
  EXPECT_EQ(&context, delegate->lastContext);

  // Removing the animations stops it early, not finished.
  View::beginAnimations("again");
  View::setAnimationDuration(1);
  View::setAnimationDelegate(delegate);
  v->setAlpha(0.2);
  View::commitAnimations();
  // The removal takes effect at once, but the unfinished stop is reported only after the loop
  // turns.
  v->layer()->removeAllAnimations();
  run(0.01);
  EXPECT_EQ("stop again no", delegate->events.back());
}

struct LayerStops : ui::AnimationDelegate {
  void animationDidStop(ui::Animation& a, bool finished) override {
    stops.emplace_back(a.keyPath(), finished);
  }
  std::vector<std::pair<std::string, bool>> stops;
};

TEST_F(AnimationTest, LayerBasicAnimationsStopAndReportFinished) {
  auto layer = ui::Layer::make();
  auto delegate = std::make_shared<LayerStops>();
  auto anim = ui::BasicAnimation::withKeyPath("shadowPath");
  anim->fromValue = gfx::Path::rect(Rect(0, 0, 10, 10));
  anim->toValue = gfx::Path::rect(Rect(0, 0, 20, 20));
  anim->duration = 0.3;
  anim->delegate = delegate;
  // The delegate receives the animation's keyPath, not the key it was added under. Here the two
  // happen to match.
  layer->addAnimation(anim, "shadowPath");
  EXPECT_EQ((std::vector<std::string>{"shadowPath"}), layer->animationKeys());
  // 0.35 s passes the 0.3 s duration, so the animation finishes and is removed.
  run(0.35);
  ASSERT_EQ(1u, delegate->stops.size());
  EXPECT_EQ(std::make_pair(std::string("shadowPath"), true), delegate->stops[0]);
  EXPECT_TRUE(layer->animationKeys().empty());

  // Kept after the end with fill mode forwards: it keeps showing its end.
  auto spin = ui::BasicAnimation::withKeyPath("transform.rotation");
  spin->fromValue = 0.0;
  spin->toValue = 1.0;
  spin->duration = 0.2;
  spin->fillMode = ui::FillMode::Forwards;
  spin->removedOnCompletion = false;
  spin->timingFunction = ui::TimingFunction::Linear;
  layer->addAnimation(spin, "spin");
  // Linear from 0 to 1 over 0.2 s gives 0.5 at 0.1 s.
  run(0.1);
  EXPECT_NEAR(0.5, std::get<double>(layer->presentationValue("transform.rotation")), 1e-6);
  // Because removedOnCompletion is false, the key stays past the end and forwards fill keeps
  // showing 1.0. The layer's model value was never set and stays 0.
  run(0.2);
  EXPECT_EQ((std::vector<std::string>{"spin"}), layer->animationKeys());
  EXPECT_NEAR(1.0, std::get<double>(layer->presentationValue("transform.rotation")), 1e-6);
  EXPECT_NEAR(0.0, std::get<double>(layer->valueForKeyPath("transform.rotation")), 1e-9);

  // Replacing under the same key stops the old one, not finished.
  auto a = ui::BasicAnimation::withKeyPath("opacity");
  a->toValue = 0.0;
  a->duration = 1;
  a->delegate = delegate;
  layer->addAnimation(a, "fade");
  // The same object is added twice under fade. The second add replaces the first, which stops with
  // false.
  layer->addAnimation(a, "fade");
  run(0.01);
  EXPECT_EQ(std::make_pair(std::string("opacity"), false), delegate->stops.back());
  // Removing the remaining fade gives the third stop, after one for shadowPath and one for the
  // replaced fade, and it is also unfinished.
  layer->removeAnimationForKey("fade");
  run(0.01);
  EXPECT_EQ(3u, delegate->stops.size());
  EXPECT_FALSE(delegate->stops.back().second);
}

TEST_F(AnimationTest, KeyframeAnimationsStepThroughTheirValues) {
  auto layer = ui::Layer::make();
  auto bounce = ui::KeyframeAnimation::withKeyPath("transform.scale");
  bounce->values = {0.5, 1.1, 0.8, 1.0};
  bounce->duration = 0.3;
  bounce->timingFunction = ui::TimingFunction::Linear;
  layer->addAnimation(bounce, "bounce");
  // Evenly spaced: 0.5 at 0, 1.1 at 0.1 s, 0.8 at 0.2 s, 1.0 at the end.
  run(0.05);
  // 0.05 s is halfway from 0.5 to 1.1, which gives 0.5 + 0.5 × 0.6 = 0.8.
  EXPECT_NEAR(0.8, std::get<double>(layer->presentationValue("transform.scale")), 1e-6);
  run(0.1);
  // At 0.15 s, halfway from 1.1 to 0.8, the value is 0.95.
  EXPECT_NEAR(0.95, std::get<double>(layer->presentationValue("transform.scale")), 1e-6);
  // At 0.35 s the animation has ended and is removed, and the presented scale is back at 1.0.
  run(0.2);
  EXPECT_TRUE(layer->animationKeys().empty());
  EXPECT_NEAR(1.0, std::get<double>(layer->presentationValue("transform.scale")), 1e-9);

  // Key times place the values; a copy keeps them.
  ui::KeyframeAnimation timed("opacity");
  timed.values = {0.0, 1.0, 0.0};
  timed.keyTimes = {0, 0.8, 1};
  auto copy = std::dynamic_pointer_cast<ui::KeyframeAnimation>(timed.clone());
  ASSERT_TRUE(copy);
  copy->duration = 1;
  copy->timingFunction = ui::TimingFunction::Linear;
  // At 0.4 s, halfway through the 0–0.8 segment from 0 to 1, the value is 0.5. At 0.9 s, halfway
  // through the 0.8–1 segment from 1 to 0, it is also 0.5.
  EXPECT_NEAR(0.5, std::get<double>(copy->valueAt(0.4, ui::AnimValue{})), 1e-9);
  EXPECT_NEAR(0.5, std::get<double>(copy->valueAt(0.9, ui::AnimValue{})), 1e-9);
}

TEST_F(AnimationTest, StandaloneLayersAnimateImplicitlyUnlessActionsAreDisabled) {
  auto parent = ui::Layer::make();
  auto child = ui::ShapeLayer::make();
  parent->addSublayer(child);
  // Setting a property on a layer that is not a view's layer adds an implicit animation under the
  // property's name.
  child->setStrokeEnd(0.5);
  EXPECT_EQ((std::vector<std::string>{"strokeEnd"}), child->animationKeys());
  // Lets that implicit animation finish before the transaction below begins.
  idle();

  bool completed = false;
  ui::Transaction::begin();
  // With actions disabled, both changes apply with no animation. The completion block still runs
  // only on a later loop turn.
  ui::Transaction::setDisableActions(true);
  ui::Transaction::setCompletionBlock([&] { completed = true; });
  child->setStrokeEnd(0.2);
  child->setOpacity(0.5);
  ui::Transaction::commit();
  EXPECT_TRUE(child->animationKeys().empty());
  EXPECT_EQ(0.2, child->strokeEnd());
  run(0.01);
  EXPECT_TRUE(completed);

  // A view's own layer never animates by itself.
  auto v = std::make_shared<View>(Rect(0, 0, 10, 10));
  parent->addSublayer(v->layer());
  // Setting opacity on the view's layer adds no animation.
  v->layer()->setOpacity(0.3);
  EXPECT_TRUE(v->layer()->animationKeys().empty());
}

TEST_F(AnimationTest, TransitionsAreTimedStateChanges) {
  auto container = std::make_shared<View>(Rect(0, 0, 100, 100));
  auto front = std::make_shared<View>(Rect(0, 0, 100, 100));
  auto back = std::make_shared<View>(Rect(0, 0, 100, 100));
  container->addSubview(front);
  std::optional<bool> done;
  // The swap happens at once: back takes front's place in the container and front is removed. Only
  // the completion waits the 0.75 s.
  View::transitionFromView(front, back, 0.75, ui::kAnimationOptionTransitionFlipFromLeft,
                           [&](bool f) { done = f; });
  EXPECT_EQ(container.get(), back->superview());
  EXPECT_EQ(nullptr, front->superview());
  run(0.5);
  EXPECT_FALSE(done.has_value());
  // 0.5 + 0.3 = 0.8 s passes 0.75 s, so done is true.
  run(0.3);
  EXPECT_EQ(std::optional<bool>(true), done);
}

}  // namespace
