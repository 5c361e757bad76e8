#pragma once

#include "platform/ui/control.h"

// The reload hook of a results list: an invisible control on the table that
// sends its value-changed actions when the list asks for a reload. The
// screen attaches its reload action to it. Main thread.
class KVTRefreshHook : public ui::Control {
 public:
  KVTRefreshHook() : ui::Control(ui::Rect(0, 0, 0, 0)) { setHidden(true); }
  void refresh() { sendActionsForControlEvents(ui::kControlEventValueChanged); }
};
