#pragma once

#include <string>
#include <vector>

#include "KVNCore/Sites/SitemapKind.hpp"

namespace kvn {

// What one sitemap document yielded. A plain value.
struct SitemapParseResult {
  SitemapKind kind = SitemapKind::unknown;
  // The location texts in document order, duplicates included.
  std::vector<std::string> locations;
  // Something was cut off, skipped for size, or refused.
  bool truncated = false;

  bool operator==(const SitemapParseResult&) const = default;
};

}  // namespace kvn
