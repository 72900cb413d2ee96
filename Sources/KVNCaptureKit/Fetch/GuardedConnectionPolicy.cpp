/*
 * Decides from a numeric socket address whether a connection may be opened. allowsAddress applies
 * the strict rule: the loopback exception first, then the blocked ranges, then the machine's own
 * addresses. allowsAuthorizedAddress applies the looser capture rule and consults neither the
 * exception nor the machine's addresses. IPv6 forms that carry an IPv4 address are also judged by
 * that inner address, and whatever cannot be read as an IP address is refused.
 */
#include "KVNCaptureKit/Fetch/GuardedConnectionPolicy.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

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

std::uint32_t ipv4Value(const IPAddress& address) {
  return (std::uint32_t{address.bytes[0]} << 24) | (std::uint32_t{address.bytes[1]} << 16) |
         (std::uint32_t{address.bytes[2]} << 8) | address.bytes[3];
}

std::string ipv4Text(std::uint32_t value) {
  IPAddress address;
  for (int i = 0; i < 4; ++i) address.bytes[i] = static_cast<std::uint8_t>(value >> (24 - 8 * i));
  return address.text();
}

// The machine's own addresses, read again at most once a second: every connection asks, and a
// page opens dozens of them at once, while the interfaces change seldom (a new lease, a VPN).
std::vector<IPAddress> recentMachineAddresses() {
  static std::mutex mutex;
  static std::vector<IPAddress> addresses;
  static std::chrono::steady_clock::time_point readAt;
  constexpr std::chrono::seconds kLifetime{1};
  // The lock is held during the read as well, so connections arriving together wait for one read
  // instead of each starting their own. Callers get a copy, which a later refresh cannot change
  // under them.
  std::lock_guard lock(mutex);
  const auto now = std::chrono::steady_clock::now();
  // A zero time point means that nothing has been read yet.
  if (readAt == std::chrono::steady_clock::time_point{} || now - readAt >= kLifetime) {
    addresses = IPAddress::machineAddresses();
    readAt = now;
  }
  return addresses;
}

}  // namespace

// A page must not reach the services that listen on the machine's public address either.
bool GuardedConnectionPolicy::isMachineAddress(const IPAddress& address) {
  const std::optional<std::uint32_t> carried = address.family == IPAddress::Family::v6
                                                   ? HostSafetyPolicy::carriedIPv4(address.bytes)
                                                   : std::optional(ipv4Value(address));
  for (const IPAddress& own : recentMachineAddresses()) {
    if (own == address) return true;
    if (carried && own.family == IPAddress::Family::v4 && ipv4Value(own) == *carried) return true;
  }
  return false;
}

bool GuardedConnectionPolicy::allowsAuthorizedAddress(const sockaddr& address, socklen_t length) {
  const auto ip = IPAddress::fromSocketAddress(address, length);
  if (!ip) return false;
  if (HostSafetyPolicy::isBlockedCaptureHost(ip->text())) return false;
  if (ip->family == IPAddress::Family::v6) {
    // The IPv4 host that a wrapped or tunnelled form reaches is judged as that host.
    const auto carried = HostSafetyPolicy::carriedIPv4(ip->bytes);
    if (carried && HostSafetyPolicy::isBlockedCaptureHost(ipv4Text(*carried))) return false;
  }
  return true;
}

bool GuardedConnectionPolicy::allowsAddress(const sockaddr& address, socklen_t length) const {
  if (address.sa_family == AF_INET && length >= static_cast<socklen_t>(sizeof(sockaddr_in))) {
    sockaddr_in in4;
    // Copied out because a sockaddr reference need not be aligned or typed for direct access; the
    // length test above keeps the copy inside the caller's buffer.
    std::memcpy(&in4, &address, sizeof in4);
    const std::uint32_t value = ntohl(in4.sin_addr.s_addr);
    // Has to come before the range check, which would otherwise refuse loopback even when it is
    // admitted.
    if (admitsLoopback && isLoopbackIPv4(value)) return true;
    if (HostSafetyPolicy::isBlockedIPv4(value)) return false;
    return !isMachineAddress(*IPAddress::fromSocketAddress(address, length));
  }
  if (address.sa_family == AF_INET6 && length >= static_cast<socklen_t>(sizeof(sockaddr_in6))) {
    sockaddr_in6 in6;
    std::memcpy(&in6, &address, sizeof in6);
    std::array<std::uint8_t, 16> bytes;
    std::memcpy(bytes.data(), &in6.sin6_addr, bytes.size());
    if (admitsLoopback && isLoopbackIPv6(bytes)) return true;
    if (HostSafetyPolicy::isBlockedIPv6(bytes)) return false;
    return !isMachineAddress(*IPAddress::fromSocketAddress(address, length));
  }
  // Other families, and addresses too short for their family, are refused.
  return false;
}

}  // namespace kvn
