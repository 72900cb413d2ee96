#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <sys/socket.h>

namespace kvn {

// One numeric IPv4 or IPv6 address, without port. A value, compared field by field.
struct IPAddress {
  enum class Family { v4, v6 };

  Family family = Family::v4;
  // Network order; an IPv4 address uses the first four bytes, the rest stay zero.
  std::array<std::uint8_t, 16> bytes{};

  // A dotted quad or a standard IPv6 text (an embedded dotted quad included, no brackets, no
  // zone); none for anything else.
  static std::optional<IPAddress> parse(std::string_view text);
  // The address of an AF_INET or AF_INET6 socket address; none for any other family.
  static std::optional<IPAddress> fromSocketAddress(const sockaddr& address, socklen_t length);

  // The addresses of this machine's network interfaces as they are now, loopback included.
  static std::vector<IPAddress> machineAddresses();

  // The canonical text (inet_ntop): "10.0.0.1", "::1", "::ffff:10.0.0.1".
  std::string text() const;

  // The socket address of this address and `port`, and its length.
  socklen_t socketAddress(std::uint16_t port, sockaddr_storage& storage) const;

  bool operator==(const IPAddress&) const = default;
};

}  // namespace kvn
