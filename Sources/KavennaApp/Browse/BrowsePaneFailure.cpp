#include "KavennaApp/Browse/BrowsePaneFailure.hpp"

#include <gio/gio.h>

#include "KVNCore/Text/ASCIICase.hpp"
#include "KVNCore/URL/HostSafetyPolicy.hpp"
#include "KVNCore/URL/URLComponents.hpp"
#include "KVNLocalization/Lookup/KVNLocalization.hpp"

namespace kvn {

namespace {

// Whether GIO's SOCKS5 client made `error` of the proxy's reply (or of its failure to talk to the
// proxy at all): a destination refused, unreachable or not resolved, the proxy's own failure,
// or its refusal of our credentials. A pane reaches nothing but through the egress proxy, so a
// connection that fails in any of these ways failed there, in the proxy's words ("Host
// unreachable through SOCKSv5 server.").
bool isProxyAnswer(const WebKitLoadError& error) {
  if (error.domain != g_quark_to_string(G_IO_ERROR)) return false;
  switch (error.code) {
    case G_IO_ERROR_CONNECTION_REFUSED:
    case G_IO_ERROR_HOST_UNREACHABLE:
    case G_IO_ERROR_NETWORK_UNREACHABLE:
    case G_IO_ERROR_PROXY_FAILED:
    case G_IO_ERROR_PROXY_AUTH_FAILED:
    case G_IO_ERROR_PROXY_NEED_AUTH:
    case G_IO_ERROR_PROXY_NOT_ALLOWED: return true;
    default: return false;
  }
}

}  // namespace

BrowsePaneFailure BrowsePaneFailure::loadFailed(const std::string& url,
                                                const WebKitLoadError& error) {
  return BrowsePaneFailure{
      .url = error.failingURL.empty() ? url : error.failingURL,
      .cause = error.cause(),
      .detail = error.message,
      .detailFromProxy = isProxyAnswer(error),
  };
}

BrowsePaneFailure BrowsePaneFailure::timedOut(const std::string& url) {
  return BrowsePaneFailure{.url = url, .cause = Cause::timedOut, .detail = {}};
}

BrowsePaneFailure BrowsePaneFailure::processEnded(const std::string& url,
                                                  WebKitProcessTermination reason) {
  return BrowsePaneFailure{.url = url, .cause = Cause::other, .detail = {}, .processEnd = reason};
}

std::string BrowsePaneFailure::processEndReason(WebKitProcessTermination reason) {
  switch (reason) {
    case WebKitProcessTermination::exceededMemoryLimit:
      return KVNLocalization::text("ページが使えるメモリの上限を超えたため、ページを止めました。");
    case WebKitProcessTermination::networkProcessExceededMemoryLimit:
      return KVNLocalization::text(
          "ページの通信を受け持つプロセスがメモリの上限を超えたため、止めました。読み込み中だった内容は失われました。");
    case WebKitProcessTermination::networkProcessEnded:
      return KVNLocalization::text(
          "ページの通信を受け持つプロセスが終了しました。読み込み中だった内容は失われました。");
    case WebKitProcessTermination::crashed:
      return KVNLocalization::text("ページを表示するプロセスが異常終了しました。");
    case WebKitProcessTermination::terminatedByAPI: break;
  }
  return KVNLocalization::text("ページを表示するプロセスが終了しました。");
}

std::string BrowsePaneFailure::reason() const {
  if (processEnd) return processEndReason(*processEnd);
  switch (cause) {
    case Cause::timedOut:
      return KVNLocalization::text("時間内に応答がなかったため、読み込みを止めました。");
    case Cause::connectionRefused:
      return KVNLocalization::text("接続を拒否されました。このアドレスとポートで応答するサーバーがありません。");
    case Cause::secureConnection:
      return KVNLocalization::text("安全な接続（TLS）を確立できませんでした。");
    case Cause::hostNotFound: return KVNLocalization::text("サーバーが見つかりませんでした。");
    case Cause::unreachable: return KVNLocalization::text("サーバーに到達できませんでした。");
    case Cause::notAllowed:
      return KVNLocalization::text("安全のため、この接続先には接続しませんでした。");
    case Cause::other: break;
  }
  return KVNLocalization::text("ページを読み込めませんでした。");
}

std::optional<std::string> BrowsePaneFailure::shownDetail() const {
  if (detail.empty() || detailFromProxy) return std::nullopt;
  return detail;
}

std::optional<std::string> BrowsePaneFailure::hint() const {
  if (!asciiLowercased(url).starts_with("https://")) return std::nullopt;
  // A plain-HTTP server answers a TLS greeting with an error, closes, or waits for more; the
  // last looks like a time-out, which says so only for a server on this machine or network.
  bool plainHTTPLikely = cause == Cause::secureConnection || cause == Cause::connectionRefused;
  if (cause == Cause::timedOut) {
    const auto parsed = URLComponents::parse(url);
    const auto host = parsed ? parsed->resolvedHost() : std::nullopt;
    plainHTTPLikely = host && HostSafetyPolicy::isBlockedAutomaticResourceHost(*host);
  }
  if (!plainHTTPLikely) return std::nullopt;
  return KVNLocalization::text(
      "暗号化しないサーバー（開発用のサーバーなど）なら、「http://」から入力してください。");
}

}  // namespace kvn
