/*
 * Grants a fetch its byte limit before the transfer and adds what arrived afterwards, so reserve
 * comes first and charge follows.
 */
#include "KVNCaptureKit/Fetch/SitemapFetchBudget.hpp"

#include <algorithm>

namespace kvn {

std::optional<std::int64_t> SitemapFetchBudget::reserve(std::int64_t maxResponseBytes) {
  const std::int64_t remaining = maxTotalBytes - usedBytes;
  if (!exhausted && maxResponseBytes > 0 && fetchCount < maxFetches && remaining > 0) {
    ++fetchCount;
    // With 60,000,000 bytes used, 7,108,864 remain, so a request for 20,971,520 is granted
    // 7,108,864.
    return std::min(remaining, maxResponseBytes);
  }
  exhausted = true;
  return std::nullopt;
}

void SitemapFetchBudget::charge(std::int64_t receivedBytes) {
  if (receivedBytes <= 0) return;
  std::int64_t sum = 0;
  if (__builtin_add_overflow(usedBytes, receivedBytes, &sum)) sum = maxTotalBytes;
  usedBytes = std::min(maxTotalBytes, sum);
}

}  // namespace kvn
