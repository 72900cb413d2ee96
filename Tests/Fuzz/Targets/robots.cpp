// libFuzzer target: a robots.txt text through SitemapParser::sitemapURLs.

#include <glib.h>

#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>

#include "FuzzCheck.hpp"
#include "KVNCore/Sites/SitemapParser.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto locations = kvn::SitemapParser::sitemapURLs(text);
  KVN_FUZZ_CHECK(locations.size() <= kvn::SitemapParser::maxRobotsSitemapURLs);
  std::set<std::string> distinct;
  for (const auto& location : locations) {
    KVN_FUZZ_CHECK(!location.empty());
    KVN_FUZZ_CHECK(location.size() <= kvn::SitemapParser::maxURLBytes);
    // With an explicit length this also fails on an embedded NUL, so a location holding one stops
    // the fuzzer too.
    KVN_FUZZ_CHECK(g_utf8_validate(location.data(), static_cast<gssize>(location.size()), nullptr));
    // insert reports false for a string already in the set, so a repeat fails; the comparison is
    // by bytes, and locations differing only in case count as two.
    KVN_FUZZ_CHECK(distinct.insert(location).second);
  }
  return 0;
}
