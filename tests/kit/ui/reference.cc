/*
 * Checks rendered pictures against reference PNGs in the source tree by counting the pixels that
 * differ beyond a tolerance and holding that count to a budget. When KVT_UPDATE_REFERENCES is set,
 * it first rewrites the reference from the picture.
 */
#include "tests/kit/ui/reference.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "platform/ui/snapshot.h"
#include "tests/kit/temp_dir.h"

namespace kit {

// An explicit pixels count wins. Otherwise the limit is the area divided by oneIn: 400×300 at 200
// gives 600, so at most 599 pixels may differ.
std::size_t Budget::limit(const gfx::Image& image) const {
  if (pixels > 0) return pixels;
  return static_cast<std::size_t>(image.pixelWidth()) * static_cast<std::size_t>(image.pixelHeight()) /
         oneIn;
}

std::filesystem::path referencePath(std::string_view folder, std::string_view name) {
  return sourceDir() / "tests" / folder / "reference" / name;
}

void expectMatchesReference(const gfx::Image& image, const std::filesystem::path& reference,
                            Budget budget) {
  if (std::getenv("KVT_UPDATE_REFERENCES")) {
    auto png = gfx::encodePNG(image);
    ASSERT_TRUE(png) << reference;
    std::filesystem::create_directories(reference.parent_path());
    std::ofstream(reference, std::ios::binary)
        .write(reinterpret_cast<const char*>(png->data()), static_cast<std::streamsize>(png->size()));
  }
  // The reference is read back from disk even right after it is written, so updated references
  // also go through PNG decoding.
  auto expected = gfx::Image::withContentsOfFile(reference.string());
  ASSERT_NE(nullptr, expected) << "missing " << reference;
  const std::size_t diff = ui::countDifferentPixels(image, *expected, budget.tolerance);
  EXPECT_LT(diff, budget.limit(image)) << "pixels differ from " << reference << ": " << diff;
}

void expectMatchesReference(ui::View& view, const std::filesystem::path& reference, Budget budget,
                            double scale) {
  auto image = ui::snapshotView(view, scale);
  ASSERT_NE(nullptr, image) << reference;
  expectMatchesReference(*image, reference, budget);
}

}  // namespace kit
