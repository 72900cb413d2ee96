#include "KVNCaptureKit/Fetch/GuardedConnectionPolicy.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>

#include <arpa/inet.h>
#include <netinet/in.h>

#include "KVNCore/URL/HostSafetyPolicy.hpp"
#include "KVNPlatform/Egress/IPAddress.hpp"

namespace kvn {

namespace {

bool isLoopbackIPv4(std::uint32_t address) { return (address >> 24) == 127; }

bool isLoopbackIPv6(const std::array<std::uint8_t, 16>& bytes) {
  static constexpr std::array<std::uint8_t, 16> kLoopback = {0, 0, 0, 0, 0, 0, 0, 0,
                                                             0, 0, 0, 0, 0, 0, 0, 1};
  if (bytes == kLoopback) return true;
  // An IPv4 loopback address in mapped form, ::ffff:127.x.y.z.
  for (int i = 0; i < 10; ++i) {
    if (bytes[i] != 0) return false;
  }
  return bytes[10] == 0xFF && bytes[11] == 0xFF && bytes[12] == 127;
}

// The IPv4 address that an IPv6 address carries in a 6to4 (2002::/16, the address in bytes 2
// to 5) or Teredo (2001::/32, the client's address inverted in bytes 12 to 15) form; such an
// address reaches that IPv4 host through a relay. Mapped, compatible, translated and NAT64 forms
// are judged by HostSafetyPolicy itself.
std::optional<std::uint32_t> tunnelledIPv4(const std::array<std::uint8_t, 16>& bytes) {
  const auto at = [&bytes](int i, bool inverted) {
    std::uint32_t value = 0;
    for (int k = 0; k < 4; ++k) {
      const std::uint8_t byte = inverted ? static_cast<std::uint8_t>(~bytes[i + k]) : bytes[i + k];
      value = (value << 8) | byte;
    }
    return value;
  };
  if (bytes[0] == 0x20 && bytes[1] == 0x02) return at(2, false);
  if (bytes[0] == 0x20 && bytes[1] == 0x01 && bytes[2] == 0 && bytes[3] == 0) return at(12, true);
  return std::nullopt;
}

// The IPv4 address embedded in the last four bytes of an IPv4-mapped, -compatible or
// -translated address, or behind the NAT64 prefix: the forms that reach that IPv4 host itself.
std::optional<std::uint32_t> embeddedIPv4(const std::array<std::uint8_t, 16>& bytes) {
  static constexpr std::array<std::uint8_t, 12> nat64 = {0, 0x64, 0xFF, 0x9B, 0, 0, 0, 0, 0, 0, 0, 0};
  const bool firstFourZero = bytes[0] == 0 && bytes[1] == 0 && bytes[2] == 0 && bytes[3] == 0;
  const bool zeroUpTo = [&bytes] {
    for (int i = 4; i < 8; ++i) {
      if (bytes[i] != 0) return false;
    }
    return true;
  }();
  const bool wrapped =
      firstFourZero && zeroUpTo &&
      ((bytes[8] == 0 && bytes[9] == 0 && ((bytes[10] == 0xFF && bytes[11] == 0xFF) ||
                                           (bytes[10] == 0 && bytes[11] == 0))) ||
       (bytes[8] == 0xFF && bytes[9] == 0xFF && bytes[10] == 0 && bytes[11] == 0));
  if (!wrapped && !std::equal(nat64.begin(), nat64.end(), bytes.begin())) return std::nullopt;
  return (std::uint32_t{bytes[12]} << 24) | (std::uint32_t{bytes[13]} << 16) |
         (std::uint32_t{bytes[14]} << 8) | bytes[15];
}

std::uint32_t ipv4Value(const IPAddress& address) {
  return (std::uint32_t{address.bytes[0]} << 24) | (std::uint32_t{address.bytes[1]} << 16) |
         (std::uint32_t{address.bytes[2]} << 8) | address.bytes[3];
}

std::string ipv4Text(std::uint32_t value) {
  IPAddress address;
  for (int i = 0; i < 4; ++i) address.bytes[i] = static_cast<std::uint8_t>(value >> (24 - 8 * i));
  return address.text();
}

// Whether the address is one of this machine's own, directly or wrapped in an IPv6 form: a page
// must not reach the services that listen on the machine's public address either.
bool isOwnAddress(const IPAddress& address) {
  std::optional<std::uint32_t> carried;
  if (address.family == IPAddress::Family::v6) {
    carried = embeddedIPv4(address.bytes);
    if (!carried) carried = tunnelledIPv4(address.bytes);
  } else {
    carried = ipv4Value(address);
  }
  for (const IPAddress& own : IPAddress::machineAddresses()) {
    if (own == address) return true;
    if (carried && own.family == IPAddress::Family::v4 && ipv4Value(own) == *carried) return true;
  }
  return false;
}

}  // namespace

bool GuardedConnectionPolicy::allowsAuthorizedAddress(const sockaddr& address, socklen_t length) {
  const auto ip = IPAddress::fromSocketAddress(address, length);
  if (!ip) return false;
  if (HostSafetyPolicy::isBlockedCaptureHost(ip->text())) return false;
  if (ip->family == IPAddress::Family::v6) {
    // The IPv4 host that a wrapped or tunnelled form reaches is judged as that host.
    for (const auto carried : {embeddedIPv4(ip->bytes), tunnelledIPv4(ip->bytes)}) {
      if (carried && HostSafetyPolicy::isBlockedCaptureHost(ipv4Text(*carried))) return false;
    }
  }
  return true;
}

bool GuardedConnectionPolicy::allowsAddress(const sockaddr& address, socklen_t length) const {
  if (address.sa_family == AF_INET && length >= static_cast<socklen_t>(sizeof(sockaddr_in))) {
    sockaddr_in in4;
    std::memcpy(&in4, &address, sizeof in4);
    const std::uint32_t value = ntohl(in4.sin_addr.s_addr);
    if (admitsLoopback && isLoopbackIPv4(value)) return true;
    if (HostSafetyPolicy::isBlockedIPv4(value)) return false;
    return !isOwnAddress(*IPAddress::fromSocketAddress(address, length));
  }
  if (address.sa_family == AF_INET6 && length >= static_cast<socklen_t>(sizeof(sockaddr_in6))) {
    sockaddr_in6 in6;
    std::memcpy(&in6, &address, sizeof in6);
    std::array<std::uint8_t, 16> bytes;
    std::memcpy(bytes.data(), &in6.sin6_addr, bytes.size());
    if (admitsLoopback && isLoopbackIPv6(bytes)) return true;
    if (HostSafetyPolicy::isBlockedIPv6(bytes)) return false;
    if (const auto carried = tunnelledIPv4(bytes); carried && HostSafetyPolicy::isBlockedIPv4(*carried)) {
      return false;
    }
    return !isOwnAddress(*IPAddress::fromSocketAddress(address, length));
  }
  return false;
}

}  // namespace kvn
