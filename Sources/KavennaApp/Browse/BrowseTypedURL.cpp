#include "KavennaApp/Browse/BrowseTypedURL.hpp"

#include <glib.h>

#include <fmt/format.h>

#include "KVNCore/Text/ASCIICase.hpp"
#include "KVNCore/Text/UnicodeWhitespace.hpp"
#include "KVNCore/URL/HostSafetyPolicy.hpp"
#include "KVNCore/URL/URLComponents.hpp"

namespace kvn::BrowseTypedURL {

namespace {

int defaultPort(const std::string& scheme) {
  if (scheme == "http") return 80;
  if (scheme == "https") return 443;
  return -1;
}

}  // namespace

// The absolute form of parsed parts; none when the host does not resolve.
std::optional<std::string> absoluteForm(const URLComponents& components) {
  if (!components.host) return std::nullopt;
  const auto host = components.resolvedHost();
  if (!host) return std::nullopt;
  const std::string scheme = components.lowercasedScheme();
  std::string result = scheme + "://";
  if (components.userInfo) result += *components.userInfo + "@";
  const std::string lowerHost = asciiLowercased(*host);
  const bool ipv6 = lowerHost.find(':') != std::string::npos;
  result += ipv6 ? "[" + lowerHost + "]" : lowerHost;
  if (components.port >= 0 && components.port != defaultPort(scheme)) {
    result += fmt::format(":{}", components.port);
  }
  if (components.path.empty() && (scheme == "http" || scheme == "https")) {
    result += "/";
  } else {
    result += components.path;
  }
  if (components.query) result += "?" + *components.query;
  if (components.fragment) result += "#" + *components.fragment;
  return result;
}

std::string absoluteString(std::string_view url) {
  const auto components = URLComponents::parse(url);
  const auto form = components ? absoluteForm(*components) : std::nullopt;
  return form.value_or(std::string(url));
}

namespace {

// The typed URL's parts: trimmed, with a scheme; none when it has no usable host.
std::optional<URLComponents> typedComponents(std::string_view text) {
  std::string typed(UnicodeWhitespace::trimmingWhitespaceAndNewlines(text));
  if (typed.empty()) return std::nullopt;
  if (typed.find("://") == std::string::npos) typed.insert(0, "https://");
  auto components = URLComponents::parse(typed);
  if (!components || !components->host || components->host->empty()) return std::nullopt;
  if (!components->resolvedHost()) return std::nullopt;
  return components;
}

std::string percentDecoded(const std::string& text) {
  char* decoded = g_uri_unescape_string(text.c_str(), nullptr);
  if (!decoded) return text;
  std::string result(decoded);
  g_free(decoded);
  return result;
}

}  // namespace

std::optional<std::string> fromTypedText(std::string_view text) {
  auto components = typedComponents(text);
  if (!components) return std::nullopt;
  // A password typed into the URL must not be shown, kept or logged with it.
  components->userInfo.reset();
  const auto form = absoluteForm(*components);
  if (!form) return std::nullopt;
  const std::string& url = *form;
  if (!HostSafetyPolicy::isAllowedCaptureURL(url)) return std::nullopt;
  return url;
}

std::optional<TypedCredential> credential(std::string_view text) {
  const auto components = typedComponents(text);
  if (!components || !components->userInfo || !fromTypedText(text)) return std::nullopt;
  const std::string& info = *components->userInfo;
  const auto colon = info.find(':');
  return TypedCredential{
      .user = percentDecoded(info.substr(0, colon)),
      .password = colon == std::string::npos ? std::string() : percentDecoded(info.substr(colon + 1)),
  };
}

}  // namespace kvn::BrowseTypedURL
