#pragma once

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace kvn::test {

// A TCP server on a loopback address and a free port that counts every connection it accepts
// and echoes what each sends, on threads of its own. A "target" that tests expect nothing to
// reach: any connection at all shows in connectionCount().
class CountingTCPServer {
 public:
  enum class Family { ipv4, ipv6 };

  explicit CountingTCPServer(Family family = Family::ipv4) : family_(family) {
    listener_ = socket(family == Family::ipv4 ? AF_INET : AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener_ < 0) throw std::runtime_error("counting server: socket");
    sockaddr_storage storage{};
    socklen_t length = 0;
    if (family == Family::ipv4) {
      auto* in4 = reinterpret_cast<sockaddr_in*>(&storage);
      in4->sin_family = AF_INET;
      in4->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      length = sizeof(sockaddr_in);
    } else {
      auto* in6 = reinterpret_cast<sockaddr_in6*>(&storage);
      in6->sin6_family = AF_INET6;
      in6->sin6_addr = in6addr_loopback;
      length = sizeof(sockaddr_in6);
    }
    if (bind(listener_, reinterpret_cast<sockaddr*>(&storage), length) != 0 ||
        listen(listener_, 64) != 0 ||
        getsockname(listener_, reinterpret_cast<sockaddr*>(&storage), &length) != 0 ||
        pipe(wake_) != 0) {
      close(listener_);
      throw std::runtime_error("counting server: listen");
    }
    port_ = family == Family::ipv4 ? ntohs(reinterpret_cast<sockaddr_in*>(&storage)->sin_port)
                                   : ntohs(reinterpret_cast<sockaddr_in6*>(&storage)->sin6_port);
    acceptor_ = std::thread([this] { acceptLoop(); });
  }

  ~CountingTCPServer() {
    const char byte = 1;
    [[maybe_unused]] const auto written = write(wake_[1], &byte, 1);
    acceptor_.join();
    {
      std::lock_guard lock(mutex_);
      for (const int fd : clients_) shutdown(fd, SHUT_RDWR);
    }
    for (auto& worker : workers_) worker.join();
    for (const int fd : clients_) close(fd);
    close(listener_);
    close(wake_[0]);
    close(wake_[1]);
  }

  CountingTCPServer(const CountingTCPServer&) = delete;
  CountingTCPServer& operator=(const CountingTCPServer&) = delete;

  std::uint16_t port() const { return port_; }
  // "127.0.0.1" or "::1".
  const char* address() const { return family_ == Family::ipv4 ? "127.0.0.1" : "::1"; }
  std::size_t connectionCount() const { return connections_.load(); }

 private:
  void acceptLoop() {
    for (;;) {
      pollfd fds[2] = {{listener_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
      if (poll(fds, 2, -1) < 0) {
        if (errno == EINTR) continue;
        return;
      }
      if (fds[1].revents) return;
      const int client = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) continue;
      ++connections_;
      std::lock_guard lock(mutex_);
      clients_.push_back(client);
      workers_.emplace_back([client] {
        char buffer[4096];
        for (;;) {
          const ssize_t got = recv(client, buffer, sizeof buffer, 0);
          if (got <= 0) break;
          if (send(client, buffer, static_cast<std::size_t>(got), MSG_NOSIGNAL) != got) break;
        }
        shutdown(client, SHUT_WR);
      });
    }
  }

  Family family_;
  int listener_ = -1;
  int wake_[2] = {-1, -1};
  std::uint16_t port_ = 0;
  std::atomic<std::size_t> connections_{0};
  std::mutex mutex_;
  std::vector<int> clients_;
  std::vector<std::thread> workers_;
  std::thread acceptor_;
};

}  // namespace kvn::test
