/*
 * Performs one guarded download: it turns the connection policy and time-outs into a client
 * configuration, runs the transfer off the main thread with a DownloadGuardDelegate, and returns
 * what the delegate collected. Failures of the transfer, thrown or returned, end up in the
 * result's error field, so callers inspect the result instead of catching them.
 */
#include "KVNCaptureKit/Fetch/GuardedResourceLoader.hpp"

#include <algorithm>
#include <cmath>
#include <memory>
#include <utility>

#include "KVNCaptureKit/Fetch/DownloadGuardDelegate.hpp"
#include "KVNCaptureKit/Fetch/KVNLog.hpp"
#include "KVNLocalization/Lookup/KVNLocalization.hpp"

namespace kvn {

namespace GuardedResourceLoader {

namespace {

// A time-out in seconds as milliseconds, kept within one millisecond and one day so that a
// careless value neither overflows nor disables the limit.
std::chrono::milliseconds milliseconds(double seconds) {
  constexpr double kLongest = 86'400'000;
  // 0.5 seconds gives 500 ms; zero or a negative value gives 1 ms; infinity and NaN give the full
  // day. NaN must be replaced before the clamp, which would let it through to the integer
  // conversion.
  const double value = std::isfinite(seconds) ? seconds * 1000 : kLongest;
  return std::chrono::milliseconds(static_cast<std::int64_t>(std::clamp(value, 1.0, kLongest)));
}

}  // namespace

HTTPClient::Configuration makeConfiguration(double requestTimeout, double resourceTimeout,
                                            const GuardedConnectionPolicy& connectionPolicy) {
  HTTPClient::Configuration configuration;
  // The policy is captured by value, since the configuration may outlive the caller's reference.
  configuration.allowsAddress = [connectionPolicy](const sockaddr& address, socklen_t length) {
    return connectionPolicy.allowsAddress(address, length);
  };
  configuration.pinnedAddresses = connectionPolicy.pinnedAddresses;
  configuration.requestTimeout = milliseconds(requestTimeout);
  configuration.resourceTimeout = milliseconds(resourceTimeout);
  return configuration;
}

Task<GuardedDownloadResult> load(HTTPRequest request, std::int64_t maxBytes, double requestTimeout,
                                 double resourceTimeout, GuardedConnectionPolicy connectionPolicy) {
  // Refused before any request is sent, so the result has no response and no received bytes.
  if (maxBytes < 0) {
    GuardedDownloadResult refused;
    refused.rejection = GuardedDownloadRejection::responseTooLarge;
    co_return refused;
  }
  auto delegate = std::make_shared<DownloadGuardDelegate>(maxBytes);
  // Copied before the request is moved into the transfer, because the handlers below still need
  // it.
  const std::string url = request.url;
  std::optional<HTTPTransferError> error;
  try {
    // The transfer is built before the co_await rather than inside it: GCC 12 may destroy
    // temporaries of a co_await expression twice.
    Task<std::optional<HTTPTransferError>> transfer = HTTPClient::transferOffMain(
        std::move(request), makeConfiguration(requestTimeout, resourceTimeout, connectionPolicy),
        delegate);
    error = co_await std::move(transfer);
  } catch (const std::exception& failure) {
    error = HTTPTransferError(HTTPTransferError::Case::network, url, failure.what());
  } catch (...) {
    error = HTTPTransferError(HTTPTransferError::Case::network, url);
  }
  if (error && error->caseValue() == HTTPTransferError::Case::refusedAddress) {
    KVNLog::capture().error(KVNLocalization::text("補助取得: 許可できない接続先を拒否: %@",
                                                  {LogPrivacy::url(error->url())}));
  }
  // This is the one call to complete for this delegate, and the first call always gives a result,
  // so the dereference below holds. A rejection recorded during the transfer is carried over
  // beside the error.
  std::optional<GuardedDownloadResult> result = delegate->complete(std::move(error));
  co_return std::move(*result);
}

}  // namespace GuardedResourceLoader

}  // namespace kvn
