#include "KavennaApp/Browse/BrowseTypedURL.hpp"

#include "KVNCore/Text/UnicodeWhitespace.hpp"
#include "KVNCore/URL/HostSafetyPolicy.hpp"
#include "KVNCore/URL/URLComponents.hpp"

namespace kvn::BrowseTypedURL {

namespace {

std::string lowerCase(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

int defaultPort(const std::string& scheme) {
  if (scheme == "http") return 80;
  if (scheme == "https") return 443;
  return -1;
}

}  // namespace

std::string absoluteString(std::string_view url) {
  const auto components = URLComponents::parse(url);
  if (!components || !components->host) return std::string(url);
  const auto host = components->resolvedHost();
  if (!host) return std::string(url);
  const std::string scheme = components->lowercasedScheme();
  std::string result = scheme + "://";
  if (components->userInfo) result += *components->userInfo + "@";
  const std::string lowerHost = lowerCase(*host);
  const bool ipv6 = lowerHost.find(':') != std::string::npos;
  result += ipv6 ? "[" + lowerHost + "]" : lowerHost;
  if (components->port >= 0 && components->port != defaultPort(scheme)) {
    result += ":" + std::to_string(components->port);
  }
  if (components->path.empty() && (scheme == "http" || scheme == "https")) {
    result += "/";
  } else {
    result += components->path;
  }
  if (components->query) result += "?" + *components->query;
  if (components->fragment) result += "#" + *components->fragment;
  return result;
}

std::optional<std::string> fromTypedText(std::string_view text) {
  std::string typed(UnicodeWhitespace::trimmingWhitespaceAndNewlines(text));
  if (typed.empty()) return std::nullopt;
  if (typed.find("://") == std::string::npos) typed.insert(0, "https://");
  const auto components = URLComponents::parse(typed);
  if (!components || !components->host || components->host->empty()) return std::nullopt;
  if (!components->resolvedHost()) return std::nullopt;
  std::string url = absoluteString(typed);
  if (!HostSafetyPolicy::isAllowedCaptureURL(url)) return std::nullopt;
  return url;
}

}  // namespace kvn::BrowseTypedURL
