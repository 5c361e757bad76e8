#pragma once

#include <cstddef>
#include <filesystem>
#include <string_view>

#include "platform/gfx/image.h"
#include "platform/ui/view.h"

namespace kit {

// How far a rendering may drift from its reference picture (text
// anti-aliasing and image scaling differ a little between library versions):
// a pixel counts when a channel differs by more than `tolerance`, and fewer
// than `pixels` may count, or, when that is 0, fewer than one in `oneIn`.
struct Budget {
  int tolerance = 24;
  std::size_t pixels = 0;
  std::size_t oneIn = 200;
  std::size_t limit(const gfx::Image& image) const;
};

// tests/<folder>/reference/<name> in the source tree.
std::filesystem::path referencePath(std::string_view folder, std::string_view name);

// Compares the picture with the reference PNG, written first when
// KVT_UPDATE_REFERENCES is set (look at it before committing).
void expectMatchesReference(const gfx::Image& image, const std::filesystem::path& reference,
                            Budget budget = {});
// The view rendered at `scale` pixels a point (0: the screen's).
void expectMatchesReference(ui::View& view, const std::filesystem::path& reference,
                            Budget budget = {}, double scale = 1);

}  // namespace kit
