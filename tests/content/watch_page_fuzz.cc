// libFuzzer target for the video extractor's page reading: any bytes as a
// watch page give a stream address or an error of the extractor's, the JSON
// reader's or nothing else, and never crash.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "content/video/video_stream_extractor.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view page(reinterpret_cast<const char*>(data), size);
  for (int quality : {0, 1, 2}) {
    base::Error error;
    auto url = VideoStreamExtractor::streamURLFromPage(page, quality, &error);
    if (url && url->empty()) std::abort();
    if (!url && error.domain().empty()) std::abort();
  }
  std::string_view literal = page.substr(0, 256);
  (void)VideoStreamExtractor::propertyListStringLiteral(literal);
  return 0;
}
