/*
 * Fetches one page image and hands its bytes on only after a chain of checks. The URL rule runs
 * before any request, then the guarded loader transfers the body under the size and time limits,
 * and the status, the presence of bytes and the image inspection are judged in that order. The
 * first check that fails ends the download with no value, so a caller cannot tell the causes apart
 * except through the log.
 */
#include "KVNCaptureKit/Fetch/MetaResourceDownloader.hpp"

#include <fmt/format.h>

#include "KVNCaptureKit/Fetch/GuardedResourceLoader.hpp"
#include "KVNCaptureKit/Images/ImageResourcePolicy.hpp"
#include "KVNCaptureKit/Fetch/KVNLog.hpp"
#include "KVNCore/URL/HostSafetyPolicy.hpp"
#include "KVNCore/URL/URLComponents.hpp"
#include "KVNLocalization/Lookup/KVNLocalization.hpp"

namespace kvn::MetaResourceDownloader {

namespace {

// The log line for a download that brought no bytes: by the rejection, else by the error. An
// empty body without either is not logged.
void logMissingBytes(const GuardedDownloadResult& result, const std::string& loggedURL) {
  // A rejection is tested first and returns, so a result that carries both a rejection and an
  // error gives one log line, the one that names the rule that stopped it.
  if (result.rejection) {
    switch (*result.rejection) {
      case GuardedDownloadRejection::disallowedURL:
        KVNLog::capture().error(
            KVNLocalization::text("メタ資源: 許可できない redirect を拒否: %@", {loggedURL}));
        return;
      case GuardedDownloadRejection::responseTooLarge:
        KVNLog::capture().error(KVNLocalization::text(
            "メタ資源: Content-Length が上限超過のため受信前に中断: %@", {loggedURL}));
        return;
      case GuardedDownloadRejection::receivedBodyTooLarge:
        KVNLog::capture().error(KVNLocalization::text(
            "メタ資源: 受信累計がサイズ上限を超えたため中断: %@", {loggedURL}));
        return;
    }
  }
  if (result.error) {
    KVNLog::capture().debug(
        KVNLocalization::text("メタ資源: 取得失敗: %@ — %@", {loggedURL, result.error->what()}));
  }
}

}  // namespace

bool isAllowedScheme(std::string_view url) {
  const std::optional<URLComponents> components = URLComponents::parse(url);
  if (!components) return false;
  const std::string scheme = components->lowercasedScheme();
  return scheme == "http" || scheme == "https";
}

bool isAllowedResourceURL(std::string_view url) {
  if (!isAllowedScheme(url)) return false;
  // Parsing the same text already succeeded inside isAllowedScheme, which is why the result is
  // used below without a test.
  const std::optional<URLComponents> components = URLComponents::parse(url);
  const std::optional<std::string> host = components->resolvedHost();
  return host && !host->empty() && !HostSafetyPolicy::isBlockedAutomaticResourceHost(*host);
}

bool allowsRedirect(const std::optional<std::string>& url) {
  return url && isAllowedResourceURL(*url);
}

Task<std::optional<std::vector<std::uint8_t>>> download(std::optional<std::string> url,
                                                         GuardedConnectionPolicy connectionPolicy) {
  if (!url) co_return std::nullopt;
  const std::string loggedURL = LogPrivacy::url(*url);
  if (!isAllowedResourceURL(*url)) {
    KVNLog::capture().error(
        KVNLocalization::text("メタ資源: 取得不可の URL を拒否: %@", {loggedURL}));
    co_return std::nullopt;
  }
  // No header field is added: the loader sends no cookies, uses no cache and stores nothing.
  HTTPRequest request{*url, {}};
  Task<GuardedDownloadResult> loading = GuardedResourceLoader::load(
      std::move(request), maxBytes, timeoutSeconds, resourceTimeoutSeconds, std::move(connectionPolicy));
  GuardedDownloadResult result = co_await std::move(loading);

  // The loader does not judge the status, so it is done here, before the body is looked at: a 404
  // with an image as its body is dropped, while a 204 passes and ends at the empty-body check.
  if (result.response && (result.response->statusCode < 200 || result.response->statusCode > 299)) {
    KVNLog::capture().debug(
        KVNLocalization::text("メタ資源: HTTP %lld: %@", {result.response->statusCode, loggedURL}));
    co_return std::nullopt;
  }
  if (!result.data || result.data->empty()) {
    logMissingBytes(result, loggedURL);
    co_return std::nullopt;
  }
  // The bytes themselves decide whether this is an acceptable image; the response's headers are
  // not consulted here.
  if (!ImageResourcePolicy::inspect(*result.data)) {
    KVNLog::capture().error(KVNLocalization::text(
        "メタ資源: 未対応形式または安全上限を超える画像を拒否: %@", {loggedURL}));
    co_return std::nullopt;
  }
  co_return std::move(result.data);
}

}  // namespace kvn::MetaResourceDownloader
