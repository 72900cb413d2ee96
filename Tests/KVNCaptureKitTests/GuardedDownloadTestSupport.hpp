#pragma once

// Shared pieces of the guarded-download tests: a scripted server that answers under
// public-looking names pinned to its loopback address, and a capture of log lines.

#include <mutex>
#include <string>
#include <vector>

#include "KVNCaptureKit/Fetch/GuardedConnectionPolicy.hpp"
#include "KVNPlatform/Base/Logger.hpp"
#include "Support/ScriptedHTTPServer.hpp"

namespace kvn::test {

// Log lines written while it lives.
class LogCapture {
 public:
  struct Line {
    Logger::Level level;
    std::string category;
    std::string message;
  };

  LogCapture() {
    Logger::setTestSink([this](Logger::Level level, const std::string& category, const std::string& message) {
      std::lock_guard lock(mutex_);
      lines_.push_back({level, category, message});
    });
  }
  ~LogCapture() { Logger::setTestSink(nullptr); }

  std::vector<Line> lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
  }

  // The lines whose message begins with `prefix`.
  std::vector<Line> startingWith(const std::string& prefix) const {
    std::vector<Line> found;
    for (const Line& line : lines()) {
      if (line.message.starts_with(prefix)) found.push_back(line);
    }
    return found;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<Line> lines_;
};

// A loopback server reachable as "http://<name>:<port>" for each of `names`. The connection
// policy admits loopback and pins the names; `defaultPolicy()` pins them but keeps the default
// refusal, as the program has it.
class PublicNamedServer {
 public:
  explicit PublicNamedServer(std::vector<std::string> names = {"assets.example.com", "cdn.example.net"})
      : names_(std::move(names)) {}

  ScriptedHTTPServer server;

  std::string url(const std::string& path, std::size_t nameIndex = 0) const {
    return "http://" + names_.at(nameIndex) + ":" + std::to_string(server.port()) + path;
  }

  std::vector<std::string> pins() const {
    std::vector<std::string> pins;
    for (const auto& name : names_) pins.push_back(name + ":" + std::to_string(server.port()) + ":127.0.0.1");
    return pins;
  }

  GuardedConnectionPolicy testPolicy() const { return GuardedConnectionPolicy{true, pins()}; }
  GuardedConnectionPolicy defaultPolicy() const { return GuardedConnectionPolicy{false, pins()}; }

 private:
  std::vector<std::string> names_;
};

}  // namespace kvn::test
