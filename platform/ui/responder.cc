/*
 * Holds the process's first responder as a weak pointer, so it never keeps a responder alive.
 * Switching the first responder requires the current one to resign first. Touches store window
 * positions and convert them on request, and the default touch handlers pass events up through
 * nextResponder.
 */
#include "platform/ui/responder.h"

#include "platform/ui/view.h"

namespace ui {

namespace {
std::weak_ptr<Responder>& firstResponder() {
  static std::weak_ptr<Responder> first;
  return first;
}
}  // namespace

void Touch::setLocation(Point windowPoint) {
  // The first location also becomes the previous one, so the first move's delta starts from zero.
  previous_ = located_ ? location_ : windowPoint;
  located_ = true;
  location_ = windowPoint;
}

Point Touch::locationInView(const View* view) const {
  return view ? view->convertPointFrom(location_, nullptr) : location_;
}

Point Touch::previousLocationInView(const View* view) const {
  return view ? view->convertPointFrom(previous_, nullptr) : previous_;
}

TouchSet Event::touchesForView(const View* view) const {
  TouchSet out;
  // Matches by pointer identity with the view each touch is bound to.
  for (const auto& t : touches_)
    if (t->view().get() == view) out.push_back(t);
  return out;
}

Responder::~Responder() = default;

bool Responder::becomeFirstResponder() {
  if (!canBecomeFirstResponder()) return false;
  auto current = firstResponder().lock();
  // Being first already succeeds without asking anyone to resign. A refusal to resign keeps the
  // current one and returns false.
  if (current.get() == this) return true;
  if (current && !current->resignFirstResponder()) return false;
  // Needs the responder owned by a shared_ptr; otherwise weak_from_this is empty and no responder
  // is recorded.
  firstResponder() = weak_from_this();
  return true;
}

bool Responder::resignFirstResponder() {
  if (!canResignFirstResponder()) return false;
  // Resigning succeeds even when this is not first; the slot is cleared only if it is.
  if (firstResponder().lock().get() == this) firstResponder().reset();
  return true;
}

bool Responder::isFirstResponder() const { return firstResponder().lock().get() == this; }

std::shared_ptr<Responder> Responder::currentFirstResponder() { return firstResponder().lock(); }

void Responder::touchesBegan(const TouchSet& touches, const Event& event) {
  // At the chain's end the touches are dropped.
  if (auto next = nextResponder()) next->touchesBegan(touches, event);
}
void Responder::touchesMoved(const TouchSet& touches, const Event& event) {
  if (auto next = nextResponder()) next->touchesMoved(touches, event);
}
void Responder::touchesEnded(const TouchSet& touches, const Event& event) {
  if (auto next = nextResponder()) next->touchesEnded(touches, event);
}
void Responder::touchesCancelled(const TouchSet& touches, const Event& event) {
  if (auto next = nextResponder()) next->touchesCancelled(touches, event);
}

}  // namespace ui
