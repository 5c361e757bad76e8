#pragma once

namespace rl {

// Whether any background work (ExternalWork marked so) is under way. Any thread.
bool backgroundWorkUnderWay();

}  // namespace rl
