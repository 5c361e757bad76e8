/*
 * Keeps the one process-wide set of rotation answers, made on first use.
 */
#include "platform/ui/container_rotation.h"

namespace ui {

ContainerRotationAnswers& containerRotationAnswers() {
  static ContainerRotationAnswers answers;
  return answers;
}

}  // namespace ui
