#pragma once

namespace kvn {

// Why the guarded loader stopped a transfer itself.
enum class GuardedDownloadRejection {
  // A redirect target or the URL of the response failed the allowed-URL rule.
  disallowedURL,
  // The response announced a length over the cap (also given for a negative cap).
  responseTooLarge,
  // The bytes received so far passed the cap.
  receivedBodyTooLarge,
};

}  // namespace kvn
