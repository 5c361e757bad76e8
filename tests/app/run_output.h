#pragma once

#include <array>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "platform/gfx/image.h"

namespace apptest {

// The lines of a text file (a device log), in order.
inline std::vector<std::string> lines(const std::string& path) {
  std::ifstream in(path);
  std::vector<std::string> out;
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// The number of distinct colours on a coarse grid of a picture: a screen of
// one colour (nothing drawn) has one.
inline std::size_t colours(const std::filesystem::path& path) {
  auto image = gfx::Image::withContentsOfFile(path.string());
  if (!image) return 0;
  std::set<std::array<int, 3>> seen;
  const auto& bitmap = *image->bitmap();
  for (int y = 0; y < image->pixelHeight(); y += 16)
    for (int x = 0; x < image->pixelWidth(); x += 16) {
      auto c = bitmap.pixel(x, y).components();
      seen.insert({int(c[0] * 255), int(c[1] * 255), int(c[2] * 255)});
    }
  return seen.size();
}

}  // namespace apptest
