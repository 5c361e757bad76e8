// Draws every picture README.md shows under docs/screenshots/ from the
// screenshots of a phone run and a tablet run of the sample script, beside
// the README (scripts/readme-pictures.sh makes the runs):
//   draw_readme_pictures <README.md> <phone run folder> <tablet run folder>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "tools/readme_pictures/readme_pictures.h"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr,
                 "usage: draw_readme_pictures <README.md> <phone run folder> <tablet run "
                 "folder>\n");
    return 2;
  }
  const std::filesystem::path readmePath = argv[1];
  std::ifstream in(readmePath, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "draw_readme_pictures: %s cannot be read\n", argv[1]);
    return 1;
  }
  std::ostringstream text;
  text << in.rdbuf();
  // Each distinct link is handled once; a bad one is reported and skipped, the rest still drawn,
  // and status keeps the failure.
  const auto links = readme::pictureLinks(text.str());
  if (links.empty()) {
    std::fprintf(stderr, "draw_readme_pictures: %s shows no pictures\n", argv[1]);
    return 1;
  }
  int status = 0;
  for (const auto& link : links) {
    auto picture = readme::pictureOf(link);
    if (!picture) {
      std::fprintf(stderr, "draw_readme_pictures: %s\n", picture.error().c_str());
      status = 1;
      continue;
    }
    // pictureOf accepts only phone or tablet, so any other device value here means the tablet run
    // folder.
    auto image = readme::drawPicture(*picture, picture->device == "phone" ? argv[2] : argv[3]);
    auto png = image ? gfx::encodePNG(**image) : std::nullopt;
    // Links are relative to the README's own folder.
    const auto out = readmePath.parent_path() / link;
    if (!png) {
      // With an image in hand only encoding can have failed; otherwise the image's own error
      // explains it.
      std::fprintf(stderr, "draw_readme_pictures: %s: %s\n", out.c_str(),
                   image ? "cannot be encoded" : image.error().c_str());
      status = 1;
      continue;
    }
    std::ofstream file(out, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(png->data()),
               static_cast<std::streamsize>(png->size()));
    // Closing first flushes, so a failed write shows in the check below.
    file.close();
    if (!file) {
      std::fprintf(stderr, "draw_readme_pictures: %s cannot be written\n", out.c_str());
      status = 1;
      continue;
    }
    // Written paths go to stdout and errors to stderr.
    std::printf("%s\n", out.c_str());
  }
  return status;
}
