#pragma once

#include <filesystem>
#include <functional>
#include <vector>

namespace kit {

// Runs `body` (opens and reads that must not wait on a pipe) on a thread of
// its own and waits at most `limitSeconds` for it to end: whether it did. A
// body still running then is held on one of `pipes`: each is opened at both
// ends and closed again, over and over, which lets an open waiting for the
// other end go on, and a read waiting for a writer go on to an end of file,
// until the body ends (or, a minute later, is left behind). So a read that waits fails its test instead of
// hanging the suite. What the body throws is thrown again here.
bool endsWithin(double limitSeconds, const std::vector<std::filesystem::path>& pipes,
                std::function<void()> body);

}  // namespace kit
