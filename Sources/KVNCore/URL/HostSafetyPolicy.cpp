/*
 * Judges URLs and hosts by their text, for two rules: one for pages to capture and a stricter one
 * for resources loaded automatically. A host is first normalised, then tried as IPv4, as a
 * malformed IPv4 literal and as IPv6; the first form that fits decides, and what fits none is
 * treated as a name. Both rules share these steps and differ in their address ranges and in that
 * the stricter one also refuses local names. The URL checks add a scheme test and then apply the
 * capture rule to the host. No state is kept between calls.
 */
#include "KVNCore/URL/HostSafetyPolicy.hpp"

#include <arpa/inet.h>

#include <algorithm>
#include <limits>

#include "KVNCore/URL/URLComponents.hpp"
#include "KVNCore/Text/UnicodeWhitespace.hpp"
#include "KVNCore/Text/UnsignedNumberText.hpp"

namespace kvn::HostSafetyPolicy {

namespace {

using IPv6Address = std::array<std::uint8_t, 16>;

// Changes ASCII letters alone, so the bytes of multi-byte UTF-8 characters stay as they are.
char asciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool isDecimalDigit(char c) { return c >= '0' && c <= '9'; }

bool isHexDigit(char c) {
  return isDecimalDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

bool startsWithHexPrefix(std::string_view part) {
  return part.size() >= 2 && part[0] == '0' && asciiLower(part[1]) == 'x';
}

// The parts between the dots, empty parts kept ("1..2" has three parts).
std::vector<std::string_view> dotSeparatedParts(std::string_view host) {
  // There is at least one part: an empty host gives one empty part, and a dot at the end gives an
  // empty last part.
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (true) {
    const std::size_t dot = host.find('.', start);
    if (dot == std::string_view::npos) {
      parts.push_back(host.substr(start));
      return parts;
    }
    parts.push_back(host.substr(start, dot - start));
    start = dot + 1;
  }
}

// One part read with automatic radix: "0x" hexadecimal, a leading "0" octal, else decimal.
std::optional<std::uint64_t> parseAutomaticRadixPart(std::string_view part) {
  // "0x" with nothing after it gives none, since the parser refuses empty text.
  if (startsWithHexPrefix(part)) return UnsignedNumberText::parse(part.substr(2), 16);
  // "010" is 8 here, and "08" gives none because 8 is no octal digit. A single "0" is left to the
  // decimal reading.
  if (part.size() > 1 && part.front() == '0') return UnsignedNumberText::parse(part.substr(1), 8);
  return UnsignedNumberText::parse(part, 10);
}

// Programs disagree on whether a leading zero means octal, so a host is read both ways.
enum class Radix { automatic, decimal };

// One value for each part, in order; a single part that is empty or unreadable fails the whole
// reading.
std::optional<std::vector<std::uint64_t>> parseIPv4Parts(const std::vector<std::string_view>& parts,
                                                         Radix radix) {
  std::vector<std::uint64_t> values;
  for (const std::string_view part : parts) {
    if (part.empty()) return std::nullopt;
    const std::optional<std::uint64_t> value =
        radix == Radix::automatic ? parseAutomaticRadixPart(part) : UnsignedNumberText::parse(part, 10);
    if (!value) return std::nullopt;
    values.push_back(*value);
  }
  return values;
}

// One to four numbers joined into one address, each leading part an octet and the last part
// filling the remaining bytes.
std::optional<std::uint32_t> combineIPv4Parts(const std::vector<std::uint64_t>& parts) {
  constexpr std::uint64_t kOctet = 255;
  switch (parts.size()) {
    case 1:
      if (parts[0] > 0xFFFF'FFFFu) return std::nullopt;
      return static_cast<std::uint32_t>(parts[0]);
    case 2:
      if (parts[0] > kOctet || parts[1] > 0xFF'FFFFu) return std::nullopt;
      return static_cast<std::uint32_t>((parts[0] << 24) | parts[1]);
    case 3:
      if (parts[0] > kOctet || parts[1] > kOctet || parts[2] > 0xFFFFu) return std::nullopt;
      return static_cast<std::uint32_t>((parts[0] << 24) | (parts[1] << 16) | parts[2]);
    case 4:
      if (std::any_of(parts.begin(), parts.end(), [](std::uint64_t p) { return p > kOctet; })) {
        return std::nullopt;
      }
      return static_cast<std::uint32_t>((parts[0] << 24) | (parts[1] << 16) | (parts[2] << 8) |
                                        parts[3]);
    default:
      return std::nullopt;
  }
}

bool isInRange(std::uint32_t address, std::uint32_t network, int prefixLength) {
  const std::uint32_t mask = prefixLength == 0 ? 0u : ~std::uint32_t{0} << (32 - prefixLength);
  return (address & mask) == network;
}

// Each argument must be at most 255, or its bits run into the octet above. The first octet ends up
// highest, so addresses compare in their numeric order.
constexpr std::uint32_t ipv4(std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t d) {
  return (a << 24) | (b << 16) | (c << 8) | d;
}

// The ranges the capture rule refuses: this network, link-local, and multicast and above.
bool isBlockedCaptureIPv4(std::uint32_t address) {
  return isInRange(address, ipv4(0, 0, 0, 0), 8) || isInRange(address, ipv4(169, 254, 0, 0), 16) ||
         address >= ipv4(224, 0, 0, 0);
}

// Gives the last four bytes in the same bit order as ipv4(), so the IPv4 range checks apply
// directly.
std::uint32_t embeddedIPv4(const IPv6Address& address) {
  return (std::uint32_t{address[12]} << 24) | (std::uint32_t{address[13]} << 16) |
         (std::uint32_t{address[14]} << 8) | std::uint32_t{address[15]};
}

// Tests the bytes from `from` up to, but not including, `to`.
bool areZero(const IPv6Address& address, std::size_t from, std::size_t to) {
  return std::all_of(address.begin() + static_cast<std::ptrdiff_t>(from),
                     address.begin() + static_cast<std::ptrdiff_t>(to),
                     [](std::uint8_t byte) { return byte == 0; });
}

// ::ffff:a.b.c.d
bool isIPv4Mapped(const IPv6Address& address) {
  return areZero(address, 0, 10) && address[10] == 0xFF && address[11] == 0xFF;
}

// ::a.b.c.d
bool isIPv4Compatible(const IPv6Address& address) { return areZero(address, 0, 12); }

// ::ffff:0:a.b.c.d
bool isIPv4Translated(const IPv6Address& address) {
  return areZero(address, 0, 8) && address[8] == 0xFF && address[9] == 0xFF && address[10] == 0 &&
         address[11] == 0;
}

// 64:ff9b::a.b.c.d
bool isNAT64(const IPv6Address& address) {
  return address[0] == 0x00 && address[1] == 0x64 && address[2] == 0xFF && address[3] == 0x9B &&
         areZero(address, 4, 12);
}

bool isBlockedCaptureIPv6(const IPv6Address& address) {
  if (address[0] == 0xFF) return true;
  // Link-local, fe80::/10: the mask 0xC0 keeps the top two bits of the second byte, so fe80 to
  // febf match and fec0 does not.
  if (address[0] == 0xFE && (address[1] & 0xC0) == 0x80) return true;
  if (areZero(address, 0, 16)) return true;
  if (isIPv4Compatible(address) || isIPv4Mapped(address)) {
    const std::uint32_t embedded = embeddedIPv4(address);
    return isInRange(embedded, ipv4(0, 0, 0, 0), 8) ||
           isInRange(embedded, ipv4(169, 254, 0, 0), 16) || embedded >= ipv4(224, 0, 0, 0);
  }
  return false;
}

bool isLocalName(std::string_view host) {
  static constexpr std::string_view kNames[] = {"localhost", "local", "localdomain", "home.arpa"};
  for (const std::string_view name : kNames) {
    if (host == name) return true;
    // The size test keeps the index of the preceding character from going below zero. Requiring a
    // dot there makes "nas.local" match but not "notlocal". The host must already be in lower case
    // and without trailing dots.
    if (host.size() > name.size() && host.ends_with(name) &&
        host[host.size() - name.size() - 1] == '.') {
      return true;
    }
  }
  return false;
}

// The steps both rules share after their own first step: IPv4 readings, malformed literals,
// IPv6 texts. `blockedIPv4` and `blockedIPv6` are the rule's address ranges.
template <typename BlockedIPv4, typename BlockedIPv6>
bool isBlockedAddressText(const std::string& host, BlockedIPv4 blockedIPv4,
                          BlockedIPv6 blockedIPv6) {
  const std::vector<std::uint32_t> candidates = parseIPv4Candidates(host);
  if (!candidates.empty()) {
    // One refused reading is enough, since it is unknown which one the program that connects will
    // use.
    return std::any_of(candidates.begin(), candidates.end(), blockedIPv4);
  }
  if (looksLikeIPv4Literal(host)) return true;
  // A colon marks the text as IPv6, so text that cannot be parsed as such is refused too.
  if (host.find(':') != std::string::npos) {
    const std::optional<IPv6Address> address = parseIPv6(host);
    return !address || blockedIPv6(*address);
  }
  return false;
}

}  // namespace

// Later steps rely on this form: they compare names in lower case and parse IPv6 without brackets.
// The result can be empty, for example for "..." or "[]", and both host rules refuse that.
std::string normalizeAutomaticResourceHost(std::string_view host) {
  std::string normalized(UnicodeWhitespace::trimmingWhitespaceAndNewlines(host));
  std::transform(normalized.begin(), normalized.end(), normalized.begin(), asciiLower);
  if (normalized.size() >= 2 && normalized.front() == '[' && normalized.back() == ']') {
    normalized = normalized.substr(1, normalized.size() - 2);
  }
  while (!normalized.empty() && normalized.back() == '.') normalized.pop_back();
  // A zone is cut off only where a colon shows an IPv6 address: "fe80::1%eth0" becomes "fe80::1",
  // which can then be parsed and matched to its range. A "%" in a name stays.
  if (normalized.find(':') != std::string::npos) {
    const std::size_t zone = normalized.find('%');
    if (zone != std::string::npos) normalized.erase(zone);
  }
  return normalized;
}

std::vector<std::uint32_t> parseIPv4Candidates(std::string_view normalizedHost) {
  const std::vector<std::string_view> parts = dotSeparatedParts(normalizedHost);
  if (parts.empty() || parts.size() > 4) return {};
  std::vector<std::uint32_t> candidates;
  for (const Radix radix : {Radix::automatic, Radix::decimal}) {
    const std::optional<std::vector<std::uint64_t>> values = parseIPv4Parts(parts, radix);
    if (!values) continue;
    const std::optional<std::uint32_t> address = combineIPv4Parts(*values);
    if (address && std::find(candidates.begin(), candidates.end(), *address) == candidates.end()) {
      candidates.push_back(*address);
    }
  }
  return candidates;
}

bool looksLikeIPv4Literal(std::string_view normalizedHost) {
  const std::vector<std::string_view> parts = dotSeparatedParts(normalizedHost);
  if (parts.empty() || parts.size() > 4) return false;
  return std::all_of(parts.begin(), parts.end(), [](std::string_view part) {
    if (std::all_of(part.begin(), part.end(), isDecimalDigit)) return true;  // Empty included.
    // "0x" without digits counts too: web engines read it as the number 0, so "0x.0x.0x.0x"
    // reaches 0.0.0.0 there although it gives no candidate here.
    return startsWithHexPrefix(part) && std::all_of(part.begin() + 2, part.end(), isHexDigit);
  });
}

std::optional<std::array<std::uint8_t, 16>> parseIPv6(std::string_view normalizedHost) {
  // inet_pton reads a C string; a NUL inside the text would cut it short.
  if (normalizedHost.find('\0') != std::string_view::npos) return std::nullopt;
  // A string_view need not end in a NUL, so inet_pton gets a copy that does.
  const std::string owned(normalizedHost);
  IPv6Address address{};
  // Only a return of 1 means success. The bytes are then in network order, so address[0] is the
  // leftmost one, as the prefix tests expect.
  if (inet_pton(AF_INET6, owned.c_str(), address.data()) != 1) return std::nullopt;
  return address;
}

bool isBlockedIPv4(std::uint32_t address) {
  struct Range {
    std::uint32_t network;
    int prefixLength;
  };
  static constexpr Range kRanges[] = {
      {ipv4(0, 0, 0, 0), 8},        // This network.
      {ipv4(10, 0, 0, 0), 8},       // Private.
      {ipv4(100, 64, 0, 0), 10},    // Shared address space.
      {ipv4(127, 0, 0, 0), 8},      // Loopback.
      {ipv4(169, 254, 0, 0), 16},   // Link-local.
      {ipv4(172, 16, 0, 0), 12},    // Private.
      {ipv4(192, 0, 0, 0), 24},     // Protocol assignments.
      {ipv4(192, 0, 2, 0), 24},     // Documentation.
      {ipv4(192, 88, 99, 0), 24},   // Relay anycast.
      {ipv4(192, 168, 0, 0), 16},   // Private.
      {ipv4(198, 18, 0, 0), 15},    // Benchmarking.
      {ipv4(198, 51, 100, 0), 24},  // Documentation.
      {ipv4(203, 0, 113, 0), 24},   // Documentation.
  };
  if (address >= ipv4(224, 0, 0, 0)) return true;  // Multicast, reserved, broadcast.
  return std::any_of(std::begin(kRanges), std::end(kRanges), [&](const Range& range) {
    return isInRange(address, range.network, range.prefixLength);
  });
}

bool isBlockedIPv6(const std::array<std::uint8_t, 16>& address) {
  // The unspecified address and loopback.
  if (areZero(address, 0, 15) && (address[15] == 0 || address[15] == 1)) return true;
  // Unique local, fc00::/7.
  if ((address[0] & 0xFE) == 0xFC) return true;
  // Discard-only, 0100::/64.
  if (address[0] == 0x01 && areZero(address, 1, 8)) return true;
  // Multicast, ff00::/8.
  if (address[0] == 0xFF) return true;
  // Link-local and the old site-local range, fe80::/9.
  if (address[0] == 0xFE && (address[1] & 0x80) != 0) return true;
  // Documentation, 2001:db8::/32, and benchmarking, 2001:2::/48.
  if (address[0] == 0x20 && address[1] == 0x01 && address[2] == 0x0D && address[3] == 0xB8) {
    return true;
  }
  if (address[0] == 0x20 && address[1] == 0x01 && address[2] == 0x00 && address[3] == 0x02 &&
      address[4] == 0x00 && address[5] == 0x00) {
    return true;
  }
  // ORCHID, 2001:10::/28, and ORCHIDv2, 2001:20::/28.
  if (address[0] == 0x20 && address[1] == 0x01 && address[2] == 0x00 &&
      ((address[3] >> 4) == 1 || (address[3] >> 4) == 2)) {
    return true;
  }
  // Every form that reaches an IPv4 host, 6to4 and Teredo relays included, is judged as that
  // host.
  if (const auto carried = carriedIPv4(address)) return isBlockedIPv4(*carried);
  return false;
}

std::optional<std::uint32_t> carriedIPv4(const std::array<std::uint8_t, 16>& address) {
  // All four forms hold the IPv4 address in their last four bytes.
  if (isIPv4Mapped(address) || isIPv4Translated(address) || isIPv4Compatible(address) ||
      isNAT64(address)) {
    return embeddedIPv4(address);
  }
  const auto fourBytesFrom = [&address](std::size_t index, bool inverted) {
    std::uint32_t value = 0;
    for (std::size_t k = 0; k < 4; ++k) {
      const std::uint8_t byte = address[index + k];
      // The complement is computed as an int, so the cast back to one byte keeps its high bits out
      // of the result.
      value = (value << 8) | (inverted ? static_cast<std::uint8_t>(~byte) : byte);
    }
    return value;
  };
  // 6to4 holds the address right after its 2002 prefix: "2002:c0a8:101::" carries 192.168.1.1.
  if (address[0] == 0x20 && address[1] == 0x02) return fourBytesFrom(2, false);
  // Teredo, 2001::/32, holds the client's address at the end with every bit inverted: final bytes
  // 3f 57 fe fe stand for 192.168.1.1.
  if (address[0] == 0x20 && address[1] == 0x01 && address[2] == 0 && address[3] == 0) {
    return fourBytesFrom(12, true);
  }
  return std::nullopt;
}

bool isBlockedCaptureHost(std::string_view host) {
  const std::string normalized = normalizeAutomaticResourceHost(host);
  if (normalized.empty()) return true;
  // Names are never refused here: the user may capture "localhost" and the machines of the
  // own network.
  return isBlockedAddressText(normalized, isBlockedCaptureIPv4, isBlockedCaptureIPv6);
}

bool isBlockedAutomaticResourceHost(std::string_view host) {
  const std::string normalized = normalizeAutomaticResourceHost(host);
  // Local names need their own test, because the address steps let every name through.
  if (normalized.empty() || isLocalName(normalized)) return true;
  return isBlockedAddressText(normalized, isBlockedIPv4, isBlockedIPv6);
}

namespace {

// Selects which of the two host readings of URLComponents is judged.
enum class HostForm { wellFormed, anyResolved };

bool isAllowedURL(std::string_view url, HostForm form) {
  const std::optional<URLComponents> components = URLComponents::parse(url);
  if (!components) return false;
  const std::string scheme = components->lowercasedScheme();
  if (scheme != "http" && scheme != "https") return false;
  const std::optional<std::string> host = form == HostForm::wellFormed
                                              ? components->wellFormedHost()
                                              : components->resolvedHost();
  // Applies the capture rule, which lets names such as "localhost" pass. A caller that loads
  // resources automatically must also ask isBlockedAutomaticResourceHost, as
  // CaptureNavigationScope does when no origin is authorised.
  return host && !host->empty() && !isBlockedCaptureHost(*host);
}

}  // namespace

bool isAllowedCaptureURL(std::string_view url) { return isAllowedURL(url, HostForm::wellFormed); }

// Differs from isAllowedCaptureURL only in where the host comes from; scheme and address tests are
// the same.
bool isAllowedRecordedURL(std::string_view url) {
  return isAllowedURL(url, HostForm::anyResolved);
}

}  // namespace kvn::HostSafetyPolicy
