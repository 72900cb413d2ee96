/*
 * Judges one transfer as its redirects, response and body chunks arrive, and answers false to stop
 * it. The first reason for stopping is kept under the lock, and the body is buffered while none is
 * recorded. complete then moves the buffer and the response into the result, which leaves the
 * delegate spent.
 */
#include "KVNCaptureKit/Fetch/DownloadGuardDelegate.hpp"

#include <limits>

#include "KVNCaptureKit/Fetch/KVNLog.hpp"
#include "KVNCaptureKit/Fetch/MetaResourceDownloader.hpp"
#include "KVNLocalization/Lookup/KVNLocalization.hpp"

namespace kvn {

void DownloadGuardDelegate::recordRejection(GuardedDownloadRejection rejection) {
  if (!rejection_) rejection_ = rejection;
}

bool DownloadGuardDelegate::shouldFollowRedirect(const HTTPResponse&, const std::string& target) {
  if (MetaResourceDownloader::allowsRedirect(target)) return true;
  {
    // The lock covers just the record, so logging happens without holding it.
    std::lock_guard guard(lock_);
    recordRejection(GuardedDownloadRejection::disallowedURL);
  }
  if (!target.empty()) {
    KVNLog::capture().error(KVNLocalization::text("補助取得: 許可できない redirect を拒否: %@",
                                                  {LogPrivacy::url(target)}));
  }
  return false;
}

bool DownloadGuardDelegate::didReceiveResponse(const HTTPResponse& response) {
  std::lock_guard guard(lock_);
  response_ = response;
  if (!MetaResourceDownloader::isAllowedResourceURL(response.url)) {
    recordRejection(GuardedDownloadRejection::disallowedURL);
    return false;
  }
  // An announced length within the cap is no promise; didReceiveData still counts the real bytes.
  if (response.expectedContentLength > maxBytes_) {
    recordRejection(GuardedDownloadRejection::responseTooLarge);
    return false;
  }
  return true;
}

bool DownloadGuardDelegate::didReceiveData(std::span<const std::uint8_t> chunk) {
  std::lock_guard guard(lock_);
  constexpr std::int64_t kLargest = std::numeric_limits<std::int64_t>::max();
  const auto size = static_cast<std::uint64_t>(chunk.size());
  // Comparing with the remaining room avoids a signed overflow in the addition below.
  if (size > static_cast<std::uint64_t>(kLargest - receivedBytes_)) {
    receivedBytes_ = kLargest;
    recordRejection(GuardedDownloadRejection::receivedBodyTooLarge);
    return false;
  }
  receivedBytes_ += static_cast<std::int64_t>(size);
  // With a cap of 10, chunks of 6 and 5 bytes count 11, so the second is refused and never
  // buffered.
  if (receivedBytes_ > maxBytes_) {
    recordRejection(GuardedDownloadRejection::receivedBodyTooLarge);
    return false;
  }
  if (rejection_) return false;
  buffer_.insert(buffer_.end(), chunk.begin(), chunk.end());
  return true;
}

std::optional<GuardedDownloadResult> DownloadGuardDelegate::complete(
    std::optional<HTTPTransferError> error) {
  std::lock_guard guard(lock_);
  if (completed_) return std::nullopt;
  completed_ = true;
  GuardedDownloadResult result;
  // After an error or a rejection the partial body is dropped, so callers cannot mistake it for a
  // whole one.
  if (!error && !rejection_) result.data = std::move(buffer_);
  buffer_.clear();
  result.response = std::move(response_);
  result.error = std::move(error);
  result.rejection = rejection_;
  result.receivedBytes = receivedBytes_;
  return result;
}

}  // namespace kvn
