/*
 * Turns README picture links into drawn images. pictureLinks collects each distinct link into
 * docs/screenshots/. pictureOf splits one into a screenshot name, a device and a shrink factor.
 * drawPicture loads that screenshot from a run folder and scales it down by the factor through
 * shrunk. Each failure comes back as a message naming the link or file.
 */
#include "tools/readme_pictures/readme_pictures.h"

#include <algorithm>
#include <array>
#include <cstdint>

namespace readme {

namespace {

// Prefix used both to find links in the README and to validate them.
constexpr std::string_view kFolder = "docs/screenshots/";

// The sample script's screenshot names: letters, digits, - and _.
bool isScreenshotName(std::string_view name) {
  return !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '_';
  });
}

}  // namespace

std::vector<std::string> pictureLinks(std::string_view readme) {
  std::vector<std::string> links;
  const std::string opening = "](" + std::string(kFolder);
  for (auto at = readme.find(opening); at != std::string_view::npos;
       at = readme.find(opening, at + 1)) {
    // Skips the "](" so each link starts at the folder.
    const auto start = at + 2;
    // A link ends at ')' or whitespace; one running to the end of the text stops the scan.
    const auto end = readme.find_first_of(") \t\n", start);
    if (end == std::string_view::npos) break;
    std::string link(readme.substr(start, end - start));
    // Duplicates keep the position of their first occurrence.
    if (std::find(links.begin(), links.end(), link) == links.end()) links.push_back(link);
  }
  return links;
}

base::Expected<Picture> pictureOf(const std::string& link) {
  const std::string_view view(link);
  const std::string_view extension = ".png";
  const auto named = "is no " + std::string(kFolder) + "<screenshot>-<phone|tablet>.png";
  if (!view.starts_with(kFolder) || !view.ends_with(extension))
    return base::Unexpected(link + " " + named);
  // E.g. docs/screenshots/home-screen-phone.png gives home-screen-phone; the last dash splits it
  // into screenshot home-screen and device phone.
  const auto name = view.substr(kFolder.size(), view.size() - kFolder.size() - extension.size());
  const auto dash = name.rfind('-');
  // The name check also rejects '/' and '.', so a link cannot point into a subfolder.
  if (dash == std::string_view::npos || !isScreenshotName(name))
    return base::Unexpected(link + " " + named);
  Picture picture{link, std::string(name.substr(0, dash)), std::string(name.substr(dash + 1))};
  // Half a phone's screen (640 pixels wide) and a quarter of a tablet's
  // (1536) come out about as wide on the page.
  if (picture.device == "phone")
    picture.shrink = 2;
  else if (picture.device == "tablet")
    picture.shrink = 4;
  else
    return base::Unexpected(link + " " + named);
  // A name starting with the dash, such as -phone, leaves an empty screenshot.
  if (picture.screenshot.empty()) return base::Unexpected(link + " " + named);
  return picture;
}

std::shared_ptr<gfx::Image> shrunk(const gfx::Image& image, int factor) {
  const auto& source = image.bitmap();
  // Null when the image has no bitmap or factor does not divide both sides, e.g. 750 wide at
  // factor 4.
  if (!source || factor < 1 || source->width() % factor != 0 || source->height() % factor != 0)
    return nullptr;
  auto out = gfx::Bitmap::create(source->width() / factor, source->height() / factor);
  if (!out) return nullptr;
  // Premultiplied channels average as they are.
  const std::uint32_t count = std::uint32_t(factor) * std::uint32_t(factor);
  for (int y = 0; y < out->height(); ++y) {
    std::uint32_t* row = out->row(y);
    for (int x = 0; x < out->width(); ++x) {
      std::array<std::uint32_t, 4> sum{};
      for (int dy = 0; dy < factor; ++dy) {
        const std::uint32_t* from = source->row(y * factor + dy) + x * factor;
        for (int dx = 0; dx < factor; ++dx)
          for (int channel = 0; channel < 4; ++channel)
            sum[std::size_t(channel)] += (from[dx] >> (channel * 8)) & 0xff;
      }
      std::uint32_t pixel = 0;
      for (int channel = 0; channel < 4; ++channel)
        pixel |= ((sum[std::size_t(channel)] + count / 2) / count) << (channel * 8);
      row[x] = pixel;
    }
  }
  return gfx::Image::withBitmap(std::move(out));
}

base::Expected<std::shared_ptr<gfx::Image>> drawPicture(const Picture& picture,
                                                        const std::filesystem::path& runFolder) {
  // The screenshot file is <screenshot>.png in the chosen run folder.
  const auto path = runFolder / (picture.screenshot + ".png");
  auto screenshot = gfx::Image::withContentsOfFile(path.string());
  if (!screenshot) return base::Unexpected(path.string() + " cannot be read as a picture");
  auto image = shrunk(*screenshot, picture.shrink);
  if (!image)
    return base::Unexpected(path.string() + " is " + std::to_string(screenshot->pixelWidth()) +
                            "x" + std::to_string(screenshot->pixelHeight()) +
                            " pixels, sides that are no multiple of " +
                            std::to_string(picture.shrink));
  return image;
}

}  // namespace readme
