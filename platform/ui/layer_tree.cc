/*
 * Edits a layer's sublayer list while keeping each child's superlayer pointer in step with the one
 * list that holds it. Every insertion goes through insertSublayer, which detaches the layer from
 * any current parent, clamps the index and marks the layer changed. Detaching through
 * removeSublayerPointer moves the child's last shown rect onto the parent's lostDamage_ and
 * empties it.
 */
#include <algorithm>

#include "platform/ui/layer.h"

namespace ui {

void Layer::removeSublayerPointer(const Layer* layer) {
  auto it = std::find_if(sublayers_.begin(), sublayers_.end(),
                         [&](const auto& l) { return l.get() == layer; });
  if (it == sublayers_.end()) return;
  // An empty shown rect adds nothing to lostDamage_.
  if (!(*it)->shownRect_.isEmpty()) lostDamage_.push_back((*it)->shownRect_);
  (*it)->shownRect_ = Rect();
  sublayers_.erase(it);
}

void Layer::insertSublayer(const std::shared_ptr<Layer>& layer, size_t index) {
  // A null layer and the layer itself are ignored.
  if (!layer || layer.get() == this) return;
  // keep holds the layer so that detaching it from its old parent cannot destroy it.
  auto keep = layer;
  if (layer->superlayer_) layer->superlayer_->removeSublayerPointer(layer.get());
  // An index past the end appends.
  index = std::min(index, sublayers_.size());
  sublayers_.insert(sublayers_.begin() + static_cast<std::ptrdiff_t>(index), keep);
  keep->superlayer_ = this;
  keep->changed_ = true;
}

void Layer::addSublayer(const std::shared_ptr<Layer>& layer) {
  if (layer && layer->superlayer_ == this) removeSublayerPointer(layer.get());
  insertSublayer(layer, sublayers_.size());
}

void Layer::insertSublayerAbove(const std::shared_ptr<Layer>& layer, const Layer* sibling) {
  if (!layer) return;
  auto keep = layer;
  if (keep->superlayer_) keep->superlayer_->removeSublayerPointer(keep.get());
  // Cleared so insertSublayer does not try to detach the layer again; the sibling index is found
  // only after that removal.
  keep->superlayer_ = nullptr;
  auto it = std::find_if(sublayers_.begin(), sublayers_.end(),
                         [&](const auto& l) { return l.get() == sibling; });
  // A sibling not found puts the layer last, on top, where insertSublayerBelow puts it first.
  size_t index =
      it == sublayers_.end() ? sublayers_.size() : static_cast<size_t>(it - sublayers_.begin()) + 1;
  insertSublayer(keep, index);
}

void Layer::insertSublayerBelow(const std::shared_ptr<Layer>& layer, const Layer* sibling) {
  if (!layer) return;
  auto keep = layer;
  if (keep->superlayer_) keep->superlayer_->removeSublayerPointer(keep.get());
  keep->superlayer_ = nullptr;
  auto it = std::find_if(sublayers_.begin(), sublayers_.end(),
                         [&](const auto& l) { return l.get() == sibling; });
  size_t index = it == sublayers_.end() ? 0 : static_cast<size_t>(it - sublayers_.begin());
  insertSublayer(keep, index);
}

void Layer::replaceSublayer(const Layer* old, const std::shared_ptr<Layer>& layer) {
  auto it = std::find_if(sublayers_.begin(), sublayers_.end(),
                         [&](const auto& l) { return l.get() == old; });
  if (it == sublayers_.end() || !layer) return;
  size_t index = static_cast<size_t>(it - sublayers_.begin());
  // gone holds the old layer so its superlayer_ can be cleared, since removeSublayerPointer leaves
  // it set.
  auto gone = *it;
  removeSublayerPointer(old);
  gone->superlayer_ = nullptr;
  insertSublayer(layer, index);
}

void Layer::removeFromSuperlayer() {
  if (!superlayer_) return;
  // Holds this layer while the superlayer drops its reference.
  auto keep = shared_from_this();
  superlayer_->removeSublayerPointer(this);
  superlayer_ = nullptr;
}

}  // namespace ui
