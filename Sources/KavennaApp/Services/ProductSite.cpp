/*
 * Forms the product site's https addresses from one host fixed at compile time, and tells whether
 * that host is a reserved placeholder. url() and isPlaceholder() both take the name from host(),
 * so they cannot disagree about it.
 */
#include "KavennaApp/Services/ProductSite.hpp"

#include <algorithm>
#include <array>

namespace kvn::ProductSite {

namespace {

// The top-level domains that never resolve on the internet (RFC 2606), so a host under one of
// them can only be a stand-in.
constexpr std::array<std::string_view, 2> reservedTopLevelDomains = {"example", "invalid"};

// With both ends given, std::equal is false for different lengths, so "examples" does not match
// "example". Only ASCII letters are folded, whatever the locale.
bool equalsIgnoringCase(std::string_view left, std::string_view right) {
  return std::equal(left.begin(), left.end(), right.begin(), right.end(), [](char a, char b) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
    return lower(a) == lower(b);
  });
}

}  // namespace

const std::string& host() {
  static const std::string value = KVN_PRODUCT_HOST;
  return value;
}

std::string url(const std::string& path) { return "https://" + host() + path; }

bool isPlaceholderHost(std::string_view host) {
  if (host.ends_with('.')) host.remove_suffix(1);
  if (host.empty()) return true;
  // "kavenna.Example." has lost its dot by now and yields "Example", a match; "example.com" yields
  // "com", which is none.
  const std::size_t lastDot = host.rfind('.');
  const std::string_view topLevel = lastDot == std::string_view::npos ? host
                                                                       : host.substr(lastDot + 1);
  return std::any_of(
      reservedTopLevelDomains.begin(), reservedTopLevelDomains.end(),
      [&](std::string_view reserved) { return equalsIgnoringCase(topLevel, reserved); });
}

bool isPlaceholder() { return isPlaceholderHost(host()); }

}  // namespace kvn::ProductSite
