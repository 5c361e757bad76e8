/*
 * Checks that the cookie store and the URL cache create their folders with mode 0700 and their
 * files with mode 0600, whatever the process umask is. Each instantiation sets the umask from the
 * test parameter and writes one cookie and one cached response into a fresh temporary directory.
 * It then reads back the permission bits of every folder and file those writes produced.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/net/cookie_storage.h"
#include "platform/net/url_cache.h"
#include "platform/runloop/clock.h"
#include "tests/kit/temp_dir.h"

namespace net {
namespace {

class NetFileModeTest : public ::testing::TestWithParam<unsigned> {
 protected:
  kit::TempDir dir_;
};

// Cookies and cached responses are the user's alone whatever the umask.
TEST_P(NetFileModeTest, CookieAndCacheFilesAre0600InFolders0700) {
  // With umask 0000, a create that relies on the usual 0666 or 0777 defaults would leave these
  // paths open to everyone. The expected modes hold only if the storage code sets them itself.
  kit::UmaskScope umask(GetParam());
  auto cookies = dir_.path() / "Cookies" / "Cookies.json";
  CookieStorage storage(cookies.string());
  storage.setCookiesFromResponse("http://example.com/", {"keep=1; Max-Age=3600"});
  EXPECT_EQ(kit::modeOf(cookies.parent_path()), 0700);
  EXPECT_EQ(kit::modeOf(cookies), 0600);

  auto cacheDir = dir_.path() / "Caches" / "URLCache";
  URLCache cache(1 << 20, 1 << 20, cacheDir.string());
  URLRequest request("http://example.com/feed");
  HeaderFields headers;
  headers.set("Cache-Control", "max-age=60");
  cache.storeCachedResponse({URLResponse::http(request.url(), 200, headers), base::Data{'x'},
                             CacheStoragePolicy::Allowed, rl::now()},
                            request);
  EXPECT_EQ(kit::modeOf(dir_.path() / "Caches"), 0700);
  EXPECT_EQ(kit::modeOf(cacheDir), 0700);
  std::size_t files = 0;
  // Walks every entry the cache wrote, at any depth. Each folder must be 0700 and each other entry
  // 0600.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(cacheDir)) {
    EXPECT_EQ(kit::modeOf(entry.path()), entry.is_directory() ? 0700 : 0600) << entry.path();
    files += entry.is_regular_file();
  }
  // At least one regular file must exist, or the loop above would pass without checking anything.
  EXPECT_GT(files, 0u);
}

// 0000 masks nothing and 0022 is a common default, so both the widest and the usual case are
// covered.
INSTANTIATE_TEST_SUITE_P(Umasks, NetFileModeTest, ::testing::Values(0000u, 0022u));

}  // namespace
}  // namespace net
