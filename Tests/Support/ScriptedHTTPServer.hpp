#pragma once

// A small HTTP/1.1 server on a thread of its own for tests of the HTTP client: it listens on a
// loopback address at a port the system picks, answers each path with a scripted response
// (which may lie about its length, trickle its body, or never answer) and records what it was
// asked. It needs no main loop, so a test may block on the client while the server works.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace kvn::test {

class ScriptedHTTPServer {
 public:
  struct Response {
    int status = 200;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    // The Content-Length sent; none sends no length, and the end of the connection ends the
    // body. By default the body's true length.
    std::optional<std::int64_t> announcedLength = -1;
    // Read the request and then say nothing until the server stops.
    bool neverAnswer = false;
    // Send the body in pieces of this many bytes with `pieceDelay` between them (0: at once).
    std::size_t pieceSize = 0;
    std::chrono::milliseconds pieceDelay{0};
  };

  struct Request {
    std::string path;
    std::string host;
  };

  // Listens on `address` ("127.0.0.1" or "::1").
  explicit ScriptedHTTPServer(const std::string& address = "127.0.0.1") {
    if (pipe(stopPipe_) != 0) throw std::runtime_error("pipe");
    const bool v6 = address.find(':') != std::string::npos;
    listener_ = socket(v6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener_ < 0) throw std::runtime_error("socket");
    const int yes = 1;
    setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_storage storage{};
    socklen_t length = 0;
    if (v6) {
      auto* in6 = reinterpret_cast<sockaddr_in6*>(&storage);
      in6->sin6_family = AF_INET6;
      inet_pton(AF_INET6, address.c_str(), &in6->sin6_addr);
      length = sizeof *in6;
    } else {
      auto* in4 = reinterpret_cast<sockaddr_in*>(&storage);
      in4->sin_family = AF_INET;
      inet_pton(AF_INET, address.c_str(), &in4->sin_addr);
      length = sizeof *in4;
    }
    if (bind(listener_, reinterpret_cast<sockaddr*>(&storage), length) != 0 ||
        listen(listener_, 16) != 0 ||
        getsockname(listener_, reinterpret_cast<sockaddr*>(&storage), &length) != 0) {
      throw std::runtime_error("bind");
    }
    port_ = ntohs(v6 ? reinterpret_cast<sockaddr_in6*>(&storage)->sin6_port
                     : reinterpret_cast<sockaddr_in*>(&storage)->sin_port);
    acceptor_ = std::thread([this] { acceptLoop(); });
  }

  ~ScriptedHTTPServer() {
    const char byte = 1;
    (void)!write(stopPipe_[1], &byte, 1);
    acceptor_.join();
    std::vector<std::thread> connections;
    {
      std::lock_guard lock(mutex_);
      connections.swap(connections_);
    }
    for (auto& connection : connections) connection.join();
    close(listener_);
    close(stopPipe_[0]);
    close(stopPipe_[1]);
  }

  ScriptedHTTPServer(const ScriptedHTTPServer&) = delete;
  ScriptedHTTPServer& operator=(const ScriptedHTTPServer&) = delete;

  int port() const { return port_; }

  // Answers requests for `path` (the request target as sent, query included) with `response`.
  // Unknown paths get a 404 with a short body.
  void route(const std::string& path, Response response) {
    std::lock_guard lock(mutex_);
    routes_[path] = std::move(response);
  }

  std::vector<Request> requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
  }

  std::size_t requestCount() const {
    std::lock_guard lock(mutex_);
    return requests_.size();
  }

  // The bytes of bodies sent in pieces so far, for a test that acts once a body is under way.
  std::size_t pieceBytesSent() const { return pieceBytesSent_.load(); }

 private:
  // Waits until `fd` is ready for `events`, the server stops, or `timeout` passes; true when
  // ready.
  bool waitFor(int fd, short events, int timeoutMilliseconds) const {
    pollfd fds[2] = {{fd, events, 0}, {stopPipe_[0], POLLIN, 0}};
    if (poll(fds, 2, timeoutMilliseconds) <= 0) return false;
    if (fds[1].revents) return false;
    return fds[0].revents != 0;
  }

  bool stopped() const {
    pollfd fd{stopPipe_[0], POLLIN, 0};
    return poll(&fd, 1, 0) > 0;
  }

  void acceptLoop() {
    while (waitFor(listener_, POLLIN, -1)) {
      const int client = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) continue;
      std::lock_guard lock(mutex_);
      connections_.emplace_back([this, client] {
        serve(client);
        close(client);
      });
    }
  }

  bool sendAll(int client, const std::string& data) const {
    std::size_t sent = 0;
    while (sent < data.size()) {
      if (!waitFor(client, POLLOUT, 5000)) return false;
      const ssize_t n = send(client, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) return false;
      sent += static_cast<std::size_t>(n);
    }
    return true;
  }

  void serve(int client) {
    std::string received;
    char buffer[4096];
    while (received.find("\r\n\r\n") == std::string::npos) {
      if (!waitFor(client, POLLIN, 5000)) return;
      const ssize_t n = recv(client, buffer, sizeof buffer, 0);
      if (n <= 0) return;
      received.append(buffer, static_cast<std::size_t>(n));
    }
    Request request;
    const std::size_t firstSpace = received.find(' ');
    const std::size_t secondSpace = received.find(' ', firstSpace + 1);
    request.path = received.substr(firstSpace + 1, secondSpace - firstSpace - 1);
    if (const std::size_t host = received.find("\r\nHost: "); host != std::string::npos) {
      request.host = received.substr(host + 8, received.find("\r\n", host + 2) - host - 8);
    }
    Response response;
    {
      std::lock_guard lock(mutex_);
      requests_.push_back(request);
      if (const auto found = routes_.find(request.path); found != routes_.end()) {
        response = found->second;
      } else {
        response.status = 404;
        response.body = "not found";
      }
    }
    if (response.neverAnswer) {
      waitFor(client, 0, -1);
      return;
    }
    std::string head = "HTTP/1.1 " + std::to_string(response.status) + " Scripted\r\n";
    for (const auto& [name, value] : response.headers) head += name + ": " + value + "\r\n";
    if (response.announcedLength) {
      const std::int64_t length = *response.announcedLength >= 0
                                      ? *response.announcedLength
                                      : static_cast<std::int64_t>(response.body.size());
      head += "Content-Length: " + std::to_string(length) + "\r\n";
    }
    head += "Connection: close\r\n\r\n";
    if (!sendAll(client, head)) return;
    if (response.pieceSize == 0) {
      sendAll(client, response.body);
    } else {
      for (std::size_t offset = 0; offset < response.body.size(); offset += response.pieceSize) {
        if (offset > 0 && response.pieceDelay.count() > 0) {
          if (waitFor(-1, 0, static_cast<int>(response.pieceDelay.count())) || stopped()) return;
        }
        const std::string piece = response.body.substr(offset, response.pieceSize);
        if (!sendAll(client, piece)) return;
        pieceBytesSent_ += piece.size();
      }
    }
    shutdown(client, SHUT_WR);
    // Let the client read everything before the connection closes.
    while (waitFor(client, POLLIN, 2000)) {
      if (recv(client, buffer, sizeof buffer, 0) <= 0) break;
    }
  }

  int stopPipe_[2] = {-1, -1};
  int listener_ = -1;
  int port_ = 0;
  std::thread acceptor_;
  mutable std::mutex mutex_;
  std::atomic<std::size_t> pieceBytesSent_{0};
  std::map<std::string, Response> routes_;
  std::vector<Request> requests_;
  std::vector<std::thread> connections_;
};

}  // namespace kvn::test
