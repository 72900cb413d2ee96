// libFuzzer target: a sitemap document through SitemapParser::parse, with the location limit
// at its largest and at a small value that makes the parser stop early.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "FuzzCheck.hpp"
#include "KVNCore/Sites/SitemapParser.hpp"
#include "KVNCore/Text/UnicodeWhitespace.hpp"

namespace {

void checkResult(const kvn::SitemapParseResult& result, std::int64_t limit) {
  KVN_FUZZ_CHECK(static_cast<std::int64_t>(result.locations.size()) <= limit);
  if (result.kind == kvn::SitemapKind::unknown && result.locations.empty()) return;
  for (const auto& location : result.locations) {
    KVN_FUZZ_CHECK(!location.empty());
    KVN_FUZZ_CHECK(location.size() <= kvn::SitemapParser::maxURLBytes);
    KVN_FUZZ_CHECK(kvn::UnicodeWhitespace::trimmingWhitespaceAndNewlines(location) == location);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  checkResult(kvn::SitemapParser::parse(text, kvn::SitemapParser::maxURLs),
              kvn::SitemapParser::maxURLs);
  constexpr std::int64_t kSmallLimit = 2;
  checkResult(kvn::SitemapParser::parse(text, kSmallLimit), kSmallLimit);
  return 0;
}
