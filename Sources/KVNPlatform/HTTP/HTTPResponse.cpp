/*
 * Looks up response header fields without regard to ASCII letter case and decides which statuses
 * count as redirects.
 */
#include "KVNPlatform/HTTP/HTTPResponse.hpp"

#include <algorithm>

namespace kvn {

namespace {

bool equalsIgnoringASCIICase(std::string_view a, std::string_view b) {
  const auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
  // The sizes are compared first, so `std::equal` cannot read past the end of `b`.
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) { return lower(x) == lower(y); });
}

}  // namespace

std::optional<std::string> HTTPResponse::headerValue(std::string_view name) const {
  for (const auto& [fieldName, value] : headerFields) {
    if (equalsIgnoringASCIICase(fieldName, name)) return value;
  }
  return std::nullopt;
}

bool HTTPResponse::isRedirectStatus(int statusCode) {
  // Other 3xx statuses, such as 304, are treated as final responses.
  return statusCode == 301 || statusCode == 302 || statusCode == 303 || statusCode == 307 ||
         statusCode == 308;
}

}  // namespace kvn
