#pragma once

#include <string>
#include <vector>

namespace kvn {

// What one sitemap discovery found: the page locations offered for registration, whether that
// list may be incomplete, and the sitemaps that contributed to it. A plain value.
struct SitemapDiscovery {
  // Page location texts in the order they were met, without duplicates, at most
  // SitemapFetcher::maxURLs.
  std::vector<std::string> pageURLs;
  // The list may be incomplete: something was cut off, refused, not reached or not read.
  bool truncated = false;
  // The sitemap URL texts that were read and contributed, in order, without duplicates.
  std::vector<std::string> sitemapsRead;
  // The page locations, in page order, that lead into the user's own network or machine while
  // the sitemap that listed them does not: offered unselected, with the reason.
  std::vector<std::string> localPageURLs;

  bool operator==(const SitemapDiscovery&) const = default;
};

}  // namespace kvn
