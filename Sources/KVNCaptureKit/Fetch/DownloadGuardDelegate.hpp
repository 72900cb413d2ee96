#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "KVNCaptureKit/Fetch/GuardedDownloadResult.hpp"
#include "KVNPlatform/HTTP/HTTPClient.hpp"

namespace kvn {

// The guarded loader's side of one transfer: it re-checks every redirect target and the URL of
// the response against the allowed-URL rule, refuses an announced length over the cap before
// any body byte is read, stops the body as soon as the received bytes pass the cap, and turns
// the end of the transfer into one `GuardedDownloadResult`.
//
// The transfer calls it on its own thread; `lock` guards every mutable field, so the result may
// be taken from any thread once the transfer has ended. A recorded rejection never changes.
class DownloadGuardDelegate : public HTTPClient::Delegate {
 public:
  explicit DownloadGuardDelegate(std::int64_t maxBytes) : maxBytes_(maxBytes) {}

  bool shouldFollowRedirect(const HTTPResponse& response, const std::string& target) override;
  bool didReceiveResponse(const HTTPResponse& response) override;
  bool didReceiveData(std::span<const std::uint8_t> chunk) override;

  // The completion: the result of the transfer that ended with `error` (none when the body was
  // read in full). The first call closes the delegate and gives the result; later calls give
  // none.
  std::optional<GuardedDownloadResult> complete(std::optional<HTTPTransferError> error);

 private:
  // Records `rejection` unless one is recorded already. Called with `lock_` held.
  void recordRejection(GuardedDownloadRejection rejection);

  const std::int64_t maxBytes_;
  std::mutex lock_;
  std::vector<std::uint8_t> buffer_;
  std::optional<HTTPResponse> response_;
  std::int64_t receivedBytes_ = 0;
  std::optional<GuardedDownloadRejection> rejection_;
  bool completed_ = false;
};

}  // namespace kvn
