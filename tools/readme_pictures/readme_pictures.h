#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/expected.h"
#include "platform/gfx/image.h"

// The README's pictures: screenshots of the sample script, drawn smaller.
// scripts/readme-pictures.sh draws them; the suite's sample runs check them
// with this same code.
namespace readme {

inline constexpr const char* kDrawingScript = "scripts/readme-pictures.sh";

// A picture the README shows, docs/screenshots/<screenshot>-<device>.png:
// the sample script's screenshot of that name on that device, its sides
// divided by `shrink`.
struct Picture {
  std::string link;        // as the README writes it, from the README's folder
  std::string screenshot;  // the script's screenshot name, without ".png"
  std::string device;      // "phone" or "tablet"
  int shrink = 1;
};

// The targets of the README's links under docs/screenshots/, in order,
// each once.
std::vector<std::string> pictureLinks(std::string_view readme);

// What a link shows, or why it names no screenshot of a device run.
base::Expected<Picture> pictureOf(const std::string& link);

// The image with its sides divided by `factor`, each pixel the mean of the
// square of pixels it stands for; null when a side is no multiple of it.
std::shared_ptr<gfx::Image> shrunk(const gfx::Image& image, int factor);

// The picture drawn from its device run's folder of screenshots.
base::Expected<std::shared_ptr<gfx::Image>> drawPicture(const Picture& picture,
                                                        const std::filesystem::path& runFolder);

}  // namespace readme
