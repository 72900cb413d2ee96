#include "KVNPlatform/Egress/IPAddress.hpp"

#include <cstring>
#include <string>

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>

namespace kvn {

std::optional<IPAddress> IPAddress::parse(std::string_view text) {
  // inet_pton needs a terminated string; no address text is longer than this.
  constexpr std::size_t longestText = INET6_ADDRSTRLEN;
  if (text.empty() || text.size() >= longestText) return std::nullopt;
  const std::string terminated(text);
  IPAddress address;
  if (inet_pton(AF_INET, terminated.c_str(), address.bytes.data()) == 1) {
    address.family = Family::v4;
    return address;
  }
  if (inet_pton(AF_INET6, terminated.c_str(), address.bytes.data()) == 1) {
    address.family = Family::v6;
    return address;
  }
  return std::nullopt;
}

std::optional<IPAddress> IPAddress::fromSocketAddress(const sockaddr& address, socklen_t length) {
  IPAddress result;
  if (address.sa_family == AF_INET && length >= static_cast<socklen_t>(sizeof(sockaddr_in))) {
    sockaddr_in in4;
    std::memcpy(&in4, &address, sizeof in4);
    result.family = Family::v4;
    std::memcpy(result.bytes.data(), &in4.sin_addr, 4);
    return result;
  }
  if (address.sa_family == AF_INET6 && length >= static_cast<socklen_t>(sizeof(sockaddr_in6))) {
    sockaddr_in6 in6;
    std::memcpy(&in6, &address, sizeof in6);
    result.family = Family::v6;
    std::memcpy(result.bytes.data(), &in6.sin6_addr, 16);
    return result;
  }
  return std::nullopt;
}

std::vector<IPAddress> IPAddress::machineAddresses() {
  std::vector<IPAddress> addresses;
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return addresses;
  for (const ifaddrs* entry = list; entry; entry = entry->ifa_next) {
    if (!entry->ifa_addr) continue;
    const socklen_t length = entry->ifa_addr->sa_family == AF_INET6 ? sizeof(sockaddr_in6)
                                                                     : sizeof(sockaddr_in);
    if (const auto address = fromSocketAddress(*entry->ifa_addr, length)) {
      addresses.push_back(*address);
    }
  }
  freeifaddrs(list);
  return addresses;
}

std::string IPAddress::text() const {
  char buffer[INET6_ADDRSTRLEN] = {};
  inet_ntop(family == Family::v4 ? AF_INET : AF_INET6, bytes.data(), buffer, sizeof buffer);
  return buffer;
}

socklen_t IPAddress::socketAddress(std::uint16_t port, sockaddr_storage& storage) const {
  std::memset(&storage, 0, sizeof storage);
  if (family == Family::v4) {
    sockaddr_in in4{};
    in4.sin_family = AF_INET;
    in4.sin_port = htons(port);
    std::memcpy(&in4.sin_addr, bytes.data(), 4);
    std::memcpy(&storage, &in4, sizeof in4);
    return sizeof in4;
  }
  sockaddr_in6 in6{};
  in6.sin6_family = AF_INET6;
  in6.sin6_port = htons(port);
  std::memcpy(&in6.sin6_addr, bytes.data(), 16);
  std::memcpy(&storage, &in6, sizeof in6);
  return sizeof in6;
}

}  // namespace kvn
