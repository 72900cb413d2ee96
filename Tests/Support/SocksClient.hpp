#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

namespace kvn::test {

// The parts of a proxy URI "socks5://USER:PASSWORD@127.0.0.1:PORT".
struct SocksCredential {
  std::string user;
  std::string password;
  std::uint16_t port = 0;

  static SocksCredential fromURI(const std::string& uri) {
    const auto scheme = uri.find("://");
    const auto colon = uri.find(':', scheme + 3);
    const auto at = uri.find('@', colon);
    const auto portColon = uri.rfind(':');
    if (scheme == std::string::npos || colon == std::string::npos || at == std::string::npos) {
      throw std::invalid_argument("not a proxy URI with a credential: " + uri);
    }
    return {.user = uri.substr(scheme + 3, colon - scheme - 3),
            .password = uri.substr(colon + 1, at - colon - 1),
            .port = static_cast<std::uint16_t>(std::stoi(uri.substr(portColon + 1)))};
  }
};

// A blocking SOCKS5 client on one connection to a proxy on 127.0.0.1, every read bounded by a
// time-out, for tests that speak to the proxy as another program (or as our own session) would.
// Each step returns the byte the proxy answered with, or -1 when it closed or stayed silent.
class SocksClient {
 public:
  static constexpr std::uint8_t methodNone = 0;
  static constexpr std::uint8_t methodPassword = 2;

  explicit SocksClient(std::uint16_t proxyPort, int timeoutMilliseconds = 5000) {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    timeval timeout{.tv_sec = timeoutMilliseconds / 1000,
                    .tv_usec = (timeoutMilliseconds % 1000) * 1000};
    setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(proxyPort);
    connected_ = connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  }
  ~SocksClient() {
    if (fd_ >= 0) close(fd_);
  }
  SocksClient(const SocksClient&) = delete;
  SocksClient& operator=(const SocksClient&) = delete;

  bool connected() const { return connected_; }

  // The method the proxy chose (0xFF: none of those offered).
  int greet(const std::vector<std::uint8_t>& methods) {
    std::string message = {5, static_cast<char>(methods.size())};
    message.append(methods.begin(), methods.end());
    if (!send(message)) return -1;
    const std::string answer = receive(2);
    return answer.size() == 2 ? static_cast<std::uint8_t>(answer[1]) : -1;
  }

  // The status of username/password authentication (0 accepted).
  int authenticate(const std::string& user, const std::string& password) {
    std::string message = {1, static_cast<char>(user.size())};
    message += user;
    message.push_back(static_cast<char>(password.size()));
    message += password;
    if (!send(message)) return -1;
    const std::string answer = receive(2);
    return answer.size() == 2 ? static_cast<std::uint8_t>(answer[1]) : -1;
  }

  // The reply to a CONNECT of a host name (0 connected, 2 not allowed, 4 unreachable, ...).
  int connectName(const std::string& host, std::uint16_t port) {
    std::string message = {5, 1, 0, 3, static_cast<char>(host.size())};
    message += host;
    return connectTail(message, port);
  }

  // The reply to a CONNECT of an address literal ("10.0.0.1", "::1").
  int connectAddress(const std::string& text, std::uint16_t port) {
    std::uint8_t bytes[16];
    std::string message;
    if (inet_pton(AF_INET, text.c_str(), bytes) == 1) {
      message = {5, 1, 0, 1};
      message.append(reinterpret_cast<char*>(bytes), 4);
    } else if (inet_pton(AF_INET6, text.c_str(), bytes) == 1) {
      message = {5, 1, 0, 4};
      message.append(reinterpret_cast<char*>(bytes), 16);
    } else {
      return -1;
    }
    return connectTail(message, port);
  }

  // Greeting, authentication and CONNECT of a name in one: the CONNECT reply, or -1 when an
  // earlier step failed.
  int open(const SocksCredential& credential, const std::string& host, std::uint16_t port) {
    if (greet({methodPassword}) != methodPassword) return -1;
    if (authenticate(credential.user, credential.password) != 0) return -1;
    return connectName(host, port);
  }

  bool send(const std::string& bytes) {
    return ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
  }

  // Up to `size` bytes, fewer when the proxy closes or the time-out passes first.
  std::string receive(std::size_t size) {
    std::string bytes;
    while (bytes.size() < size) {
      char buffer[4096];
      const ssize_t got = recv(fd_, buffer, std::min(sizeof buffer, size - bytes.size()), 0);
      if (got <= 0) break;
      bytes.append(buffer, static_cast<std::size_t>(got));
    }
    return bytes;
  }

  // True when the proxy closed the connection (a read returns end of stream).
  bool closedByPeer() {
    char byte;
    return recv(fd_, &byte, 1, 0) == 0;
  }

 private:
  int connectTail(std::string message, std::uint16_t port) {
    message.push_back(static_cast<char>(port >> 8));
    message.push_back(static_cast<char>(port & 0xFF));
    if (!send(message)) return -1;
    const std::string answer = receive(10);
    return answer.size() >= 2 ? static_cast<std::uint8_t>(answer[1]) : -1;
  }

  int fd_ = -1;
  bool connected_ = false;
};

}  // namespace kvn::test
