/*
 * Gathers log messages through the logger's test sink into a mutex-guarded list that a test copies
 * or searches.
 */
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "KVNPlatform/Base/Logger.hpp"

namespace kvn::test {

// Every log line of the process while it lives.
class LogRecorder {
 public:
  LogRecorder() {
    Logger::setTestSink([this](Logger::Level, const std::string& category,
                               const std::string& message) {
      std::lock_guard lock(mutex_);
      // Category "Net" with message "up" is kept as "Net: up", so a search can span both.
      lines_.push_back(category + ": " + message);
    });
  }
  // The sink's lambda holds `this`, so it must not outlive the recorder.
  ~LogRecorder() { Logger::setTestSink(nullptr); }

  std::vector<std::string> lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
  }
  bool contains(const std::string& text) const {
    // Searches a copy; lines() locks the non-recursive mutex itself, so it must not be held here.
    for (const auto& line : lines()) {
      if (line.find(text) != std::string::npos) return true;
    }
    return false;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
};

}  // namespace kvn::test
