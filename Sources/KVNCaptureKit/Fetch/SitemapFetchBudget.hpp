#pragma once

#include <cstdint>
#include <optional>

namespace kvn {

// The fetches and bytes one sitemap discovery may still spend, so that a site cannot make one
// discovery fetch without end. The discovery owns it and passes it by reference to every fetch.
// It only moves one way: fetches and bytes are added, and once `exhausted` is set no further
// grant is made.
struct SitemapFetchBudget {
  // robots.txt, up to 52 candidates and 50 child sitemaps need at most 103 fetches in theory;
  // 64 covers every real site and ends a hostile one early.
  std::int64_t maxFetches = 64;
  // Three full-sized sitemaps of 20 MiB fit, and memory stays bounded whatever a site sends.
  std::int64_t maxTotalBytes = 67'108'864;
  std::int64_t fetchCount = 0;
  std::int64_t usedBytes = 0;
  bool exhausted = false;

  // The bytes granted to one fetch that asks for `maxResponseBytes`, counting the fetch; none,
  // and `exhausted` set, when the request is not positive, every fetch is spent or no byte is
  // left.
  std::optional<std::int64_t> reserve(std::int64_t maxResponseBytes);

  // Adds the bytes one fetch received, saturating at `maxTotalBytes`; a negative count adds
  // nothing.
  void charge(std::int64_t receivedBytes);
};

}  // namespace kvn
