#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kvn {

// Where the web view of one browsing window may navigate. When the user explicitly enters a URL
// on an internal host (one the capture rule allows and the automatic-resource rule refuses),
// that one origin (scheme, host, port) is authorised and navigation is confined to it. Otherwise
// no origin is authorised and navigation may go wherever the automatic-resource rule allows.
//
// The three fields are either all present or all absent. A value record, compared field by
// field; pure, callable from any thread.
struct CaptureNavigationScope {
  // "http" or "https".
  std::optional<std::string> authorizedInternalScheme;
  // Lower case, without trailing dots.
  std::optional<std::string> authorizedInternalHost;
  // The explicit port of the entered URL, else 80 for "http" and 443 for "https".
  std::optional<std::int64_t> authorizedInternalPort;

  // No origin authorised.
  CaptureNavigationScope() = default;

  // The scope of a window opened on the URL the user entered; none entered, a URL the capture
  // rule refuses, or a public host authorises nothing.
  explicit CaptureNavigationScope(std::optional<std::string_view> explicitURL);

  // True when no origin is authorised, so that private-network targets stay refused.
  bool blocksPrivateNetworkResources() const { return !authorizedInternalHost.has_value(); }

  // Whether a web view governed by the scope may navigate to the URL. The scope judges http(s)
  // navigations; inline documents are always allowed.
  bool allowsNavigation(std::string_view url) const;

  // True for a document that a frame gets without a request of its own: "about:blank",
  // "about:srcdoc" (an iframe's srcdoc) and "data:" URLs. What such a document loads is judged
  // as every other load (the content rules and the egress proxy).
  static bool isInlineDocument(std::string_view url);

  bool operator==(const CaptureNavigationScope&) const = default;
};

}  // namespace kvn
