#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace kvn {

// Tells when the computer has woken from sleep. logind announces `PrepareForSleep(false)` on
// the system bus (org.freedesktop.login1.Manager) after every resume; each announcement calls
// `didWake` on the main context. Without a system bus or without logind (containers, CI) the
// monitor logs that once and never calls.
//
// Made, used and destroyed on the main thread; after destruction nothing is called.
class WakeMonitor {
 public:
  // Listens on the system bus, or on the bus at `busAddress` when given, where a test runs a
  // stand-in for logind.
  explicit WakeMonitor(std::function<void()> didWake,
                       std::optional<std::string> busAddress = std::nullopt);
  ~WakeMonitor();
  WakeMonitor(const WakeMonitor&) = delete;
  WakeMonitor& operator=(const WakeMonitor&) = delete;

  // True once the monitor is connected to the bus and subscribed to logind's announcement.
  bool isListening() const;

  static constexpr const char* logindName = "org.freedesktop.login1";
  static constexpr const char* logindPath = "/org/freedesktop/login1";
  static constexpr const char* managerInterface = "org.freedesktop.login1.Manager";
  static constexpr const char* prepareForSleepSignal = "PrepareForSleep";

  // The connection and the subscription, which the bus callbacks reach through weak references.
  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace kvn
