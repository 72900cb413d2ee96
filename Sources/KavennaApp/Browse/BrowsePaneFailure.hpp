#pragma once

#include <optional>
#include <string>

#include "KVNPlatform/WebKit/WebKitProcessTermination.hpp"
#include "KVNPlatform/WebKit/WebKitView.hpp"

namespace kvn {

// Why a pane of the browse window shows no page: the address it tried and what went wrong,
// which the pane shows in place of the page, in words the user can act on.
struct BrowsePaneFailure {
  using Cause = WebKitLoadError::Cause;

  // The address the pane tried.
  std::string url;
  Cause cause = Cause::other;
  // The engine's own words; empty when the window itself gave up waiting.
  std::string detail;
  // Whether the words are the answer of the window's own egress proxy, through which every
  // connection of a pane goes: they tell how the window reaches the network, not what became of
  // the page.
  bool detailFromProxy = false;
  // Why the page's web process ended, when that is what ended the page.
  std::optional<WebKitProcessTermination> processEnd;

  // The failure WebKit reported for a load of `url` (the failing URL it names, when it names
  // one).
  static BrowsePaneFailure loadFailed(const std::string& url, const WebKitLoadError& error);
  // A load of `url` that did not finish within the window's time limit.
  static BrowsePaneFailure timedOut(const std::string& url);
  // The page at `url` whose web process ended for `reason`.
  static BrowsePaneFailure processEnded(const std::string& url, WebKitProcessTermination reason);

  // The localised words for a page whose web process ended for `reason`: a page that took
  // more memory than it may, or a process that crashed or was ended.
  static std::string processEndReason(WebKitProcessTermination reason);

  // The localised reason: connection refused, secure connection failed, time-out, the end of
  // the page's process and so on.
  std::string reason() const;
  // The engine's words as the pane shows them under the reason; none when there are none, or
  // when they are the proxy's answer, which the reason already says in the user's words.
  std::optional<std::string> shownDetail() const;
  // A localised suggestion, when there is one: an "https://" address (the default for a typed
  // address) whose server refused it or spoke no TLS, or one on this machine or network that
  // timed out, may be a plain-HTTP server, so the user may try "http://".
  std::optional<std::string> hint() const;

  bool operator==(const BrowsePaneFailure&) const = default;
};

}  // namespace kvn
