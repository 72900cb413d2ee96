#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "KVNCaptureKit/Fetch/GuardedDownloadRejection.hpp"
#include "KVNPlatform/HTTP/HTTPResponse.hpp"
#include "KVNPlatform/HTTP/HTTPTransferError.hpp"

namespace kvn {

// What one guarded download came to. The loader never judges the HTTP status; the callers judge
// the status and the bytes.
struct GuardedDownloadResult {
  // The whole body; present only when the transfer ended without error and without rejection
  // (it may then be empty).
  std::optional<std::vector<std::uint8_t>> data;
  // The last response received, kept also when the transfer was rejected or failed.
  std::optional<HTTPResponse> response;
  // The transfer's error. A rejection cancels the transfer, so a rejected transfer normally also
  // carries the cancellation error.
  std::optional<HTTPTransferError> error;
  // The first rejection; later ones never replace it.
  std::optional<GuardedDownloadRejection> rejection;
  // Bytes received in all, counted before the cap is applied and saturating at the largest
  // value.
  std::int64_t receivedBytes = 0;
};

}  // namespace kvn
