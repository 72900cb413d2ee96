#include "KVNCore/URL/URLComponents.hpp"

#include <arpa/inet.h>
#include <glib.h>

#include <algorithm>
#include <string_view>

#include "KVNPlatform/Base/GLibPtr.hpp"

namespace kvn {

namespace {

std::optional<std::string> optionalText(const char* text) {
  if (!text) return std::nullopt;
  return std::string(text);
}

// The percent-decoded text, or none for a broken escape or an escaped NUL.
std::optional<std::string> percentDecoded(std::string_view text) {
  const std::string owned(text);
  const GCharPtr decoded(g_uri_unescape_string(owned.c_str(), nullptr));
  if (!decoded) return std::nullopt;
  return std::string(decoded.get());
}

bool isASCII(std::string_view text) {
  for (const char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

// True for a character no host name may hold: the ones web engines refuse in a domain.
bool isForbiddenInHostName(unsigned char c) {
  static constexpr std::string_view kDelimiters = "#%/:<>?@[\\]^|";
  return c <= 0x20 || c == 0x7F || kDelimiters.find(static_cast<char>(c)) != std::string_view::npos;
}

// True for the text of an IPv6 address, with or without a zone after "%".
bool isIPv6Address(const std::string& text) {
  const std::string address = text.substr(0, text.find('%'));
  unsigned char bytes[16];
  return inet_pton(AF_INET6, address.c_str(), bytes) == 1;
}

}  // namespace

std::optional<URLComponents> URLComponents::parse(std::string_view text) {
  if (text.find('\0') != std::string_view::npos) return std::nullopt;
  const std::string owned(text);
  // ENCODED keeps every escape as written; NON_DNS keeps the host as written, without the IDN
  // conversion and escape checks that GLib applies to DNS names.
  constexpr auto kFlags = static_cast<GUriFlags>(G_URI_FLAGS_ENCODED | G_URI_FLAGS_NON_DNS);
  GError* error = nullptr;
  const GUriPtr uri(g_uri_parse(owned.c_str(), kFlags, &error));
  if (!uri) {
    g_clear_error(&error);
    return std::nullopt;
  }
  URLComponents components;
  const char* scheme = g_uri_get_scheme(uri.get());
  components.scheme = scheme ? scheme : "";
  components.userInfo = optionalText(g_uri_get_userinfo(uri.get()));
  components.host = optionalText(g_uri_get_host(uri.get()));
  components.port = g_uri_get_port(uri.get());
  const char* path = g_uri_get_path(uri.get());
  components.path = path ? path : "";
  components.query = optionalText(g_uri_get_query(uri.get()));
  components.fragment = optionalText(g_uri_get_fragment(uri.get()));
  return components;
}

std::string URLComponents::lowercasedScheme() const {
  std::string lowered = scheme;
  for (char& c : lowered) c = g_ascii_tolower(c);
  return lowered;
}

std::optional<std::string> URLComponents::resolvedHost() const {
  if (!host) return std::nullopt;
  // An IPv6 literal is not percent-encoded; its zone, if any, is already decoded by the parser.
  if (host->find(':') != std::string::npos) return host;
  std::optional<std::string> decoded = percentDecoded(*host);
  if (!decoded) return std::nullopt;
  if (isASCII(*decoded)) return decoded;
  if (!g_utf8_validate(decoded->data(), static_cast<gssize>(decoded->size()), nullptr)) {
    return std::nullopt;
  }
  const GCharPtr ascii(g_hostname_to_ascii(decoded->c_str()));
  if (!ascii) return std::nullopt;
  return std::string(ascii.get());
}

std::optional<std::string> URLComponents::wellFormedHost() const {
  std::optional<std::string> resolved = resolvedHost();
  if (!resolved || resolved->empty()) return std::nullopt;
  // Only an IPv6 literal keeps a ":" in the resolved host; the port is apart.
  if (resolved->find(':') != std::string::npos) {
    return isIPv6Address(*resolved) ? resolved : std::nullopt;
  }
  if (std::any_of(resolved->begin(), resolved->end(),
                  [](char c) { return isForbiddenInHostName(static_cast<unsigned char>(c)); })) {
    return std::nullopt;
  }
  return resolved;
}

bool URLComponents::namesWebPage() const {
  const std::string lowered = lowercasedScheme();
  return (lowered == "http" || lowered == "https") && wellFormedHost();
}

std::optional<std::vector<URLComponents::QueryItem>> URLComponents::queryItems() const {
  std::vector<QueryItem> items;
  if (!query || query->empty()) return items;
  const std::string_view all(*query);
  std::size_t start = 0;
  while (true) {
    const std::size_t end = std::min(all.find('&', start), all.size());
    const std::string_view item = all.substr(start, end - start);
    const std::size_t equals = item.find('=');
    std::optional<std::string> name = percentDecoded(item.substr(0, equals));
    if (!name) return std::nullopt;
    std::optional<std::string> value;
    if (equals != std::string_view::npos) {
      value = percentDecoded(item.substr(equals + 1));
      if (!value) return std::nullopt;
    }
    items.push_back(QueryItem{std::move(*name), std::move(value)});
    if (end == all.size()) break;
    start = end + 1;
  }
  return items;
}

}  // namespace kvn
