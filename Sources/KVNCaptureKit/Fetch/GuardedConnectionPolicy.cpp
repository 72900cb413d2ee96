#include "KVNCaptureKit/Fetch/GuardedConnectionPolicy.hpp"

#include <array>
#include <cstdint>
#include <cstring>

#include <arpa/inet.h>
#include <netinet/in.h>

#include "KVNCore/URL/HostSafetyPolicy.hpp"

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

}  // namespace

bool GuardedConnectionPolicy::allowsAddress(const sockaddr& address, socklen_t length) const {
  if (address.sa_family == AF_INET && length >= static_cast<socklen_t>(sizeof(sockaddr_in))) {
    sockaddr_in in4;
    std::memcpy(&in4, &address, sizeof in4);
    const std::uint32_t value = ntohl(in4.sin_addr.s_addr);
    if (admitsLoopback && isLoopbackIPv4(value)) return true;
    return !HostSafetyPolicy::isBlockedIPv4(value);
  }
  if (address.sa_family == AF_INET6 && length >= static_cast<socklen_t>(sizeof(sockaddr_in6))) {
    sockaddr_in6 in6;
    std::memcpy(&in6, &address, sizeof in6);
    std::array<std::uint8_t, 16> bytes;
    std::memcpy(bytes.data(), &in6.sin6_addr, bytes.size());
    if (admitsLoopback && isLoopbackIPv6(bytes)) return true;
    return !HostSafetyPolicy::isBlockedIPv6(bytes);
  }
  return false;
}

}  // namespace kvn
