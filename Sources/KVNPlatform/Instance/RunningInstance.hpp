#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

namespace kvn {

// A copy of the application that already runs in this desktop session: the process that owns
// the application's well-known name on the session bus. Found before this process registers
// the name itself, so that a second plain launch can tell the user instead of only handing its
// activation over. Main thread only; the calls block on the session bus for a short while.
class RunningInstance {
 public:
  // The copy that owns `applicationID` on the session bus, with its process id; none without a
  // session bus, when nobody owns the name, or when the bus cannot say who does.
  static std::optional<RunningInstance> find(const std::string& applicationID);

  RunningInstance(std::string applicationID, std::int32_t pid)
      : applicationID_(std::move(applicationID)), pid_(pid) {}

  std::int32_t pid() const { return pid_; }

  // Asks the running copy to activate (org.freedesktop.Application.Activate on its object
  // path), which brings its main window to the front; false when the call failed.
  bool activate() const;

  // The object path GApplication exports for an application id: "/" and the id with its dots
  // turned into slashes and its dashes into underscores.
  static std::string objectPath(const std::string& applicationID);

 private:
  std::string applicationID_;
  std::int32_t pid_;
};

}  // namespace kvn
