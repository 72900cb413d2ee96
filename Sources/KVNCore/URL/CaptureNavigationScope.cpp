#include "KVNCore/URL/CaptureNavigationScope.hpp"

#include "KVNCore/URL/HostSafetyPolicy.hpp"
#include "KVNCore/URL/URLComponents.hpp"
#include "KVNPlatform/Base/ASCIIText.hpp"

namespace kvn {

namespace {

// The ports that a URL without an explicit port reaches.
constexpr std::int64_t kDefaultHTTPPort = 80;
constexpr std::int64_t kDefaultHTTPSPort = 443;

// The parts of a URL that the scope compares.
struct Origin {
  std::string scheme;
  // As the URL names it; the rules normalise it themselves.
  std::string host;
  std::int64_t port = 0;
};

// Host comparison form: lower case and without trailing dots, so that "Router.local." and
// "router.local" are one host.
std::string comparisonForm(std::string_view host) {
  std::string normalized(host);
  for (char& c : normalized) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  while (!normalized.empty() && normalized.back() == '.') normalized.pop_back();
  return normalized;
}

// The origin of a URL the capture rule accepts, or none.
std::optional<Origin> allowedOrigin(std::string_view url) {
  if (!HostSafetyPolicy::isAllowedCaptureURL(url)) return std::nullopt;
  const std::optional<URLComponents> components = URLComponents::parse(url);
  if (!components) return std::nullopt;
  const std::optional<std::string> host = components->resolvedHost();
  if (components->scheme.empty() || !host || host->empty()) return std::nullopt;
  Origin origin;
  origin.scheme = components->lowercasedScheme();
  origin.host = *host;
  if (components->port >= 0) {
    origin.port = components->port;
  } else {
    origin.port = origin.scheme == "https" ? kDefaultHTTPSPort : kDefaultHTTPPort;
  }
  return origin;
}

}  // namespace

bool CaptureNavigationScope::isInlineDocument(std::string_view url) {
  if (ASCIIText::startsWithIgnoringCase(url, "data:")) return true;
  for (const std::string_view document : {"about:blank", "about:srcdoc"}) {
    if (ASCIIText::startsWithIgnoringCase(url, document)) {
      const std::string_view rest = url.substr(document.size());
      if (rest.empty() || rest.front() == '#' || rest.front() == '?') return true;
    }
  }
  return false;
}

CaptureNavigationScope::CaptureNavigationScope(std::optional<std::string_view> explicitURL) {
  if (!explicitURL) return;
  const std::optional<Origin> origin = allowedOrigin(*explicitURL);
  if (!origin || !HostSafetyPolicy::isBlockedAutomaticResourceHost(origin->host)) return;
  authorizedInternalScheme = origin->scheme;
  authorizedInternalHost = comparisonForm(origin->host);
  authorizedInternalPort = origin->port;
}

bool CaptureNavigationScope::allowsNavigation(std::string_view url) const {
  if (isInlineDocument(url)) return true;
  const std::optional<Origin> target = allowedOrigin(url);
  if (!target) return false;
  if (!authorizedInternalScheme || !authorizedInternalHost || !authorizedInternalPort) {
    return !HostSafetyPolicy::isBlockedAutomaticResourceHost(target->host);
  }
  return target->scheme == *authorizedInternalScheme &&
         comparisonForm(target->host) == *authorizedInternalHost &&
         target->port == *authorizedInternalPort;
}

}  // namespace kvn
