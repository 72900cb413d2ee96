#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace kvn {

// The count badge on the program's launcher icon, through the launcher-entry signal that docks
// and launchers listen for: `Update` of com.canonical.Unity.LauncherEntry on the session bus,
// with the application's desktop-file URI and the properties "count" (a 64-bit integer) and
// "count-visible" (shown only above 0).
//
// Made, used and destroyed on the main thread. The bus is reached asynchronously; a count set
// before then is sent once it is reached. Without a session bus nothing is sent.
class LauncherBadge {
 public:
  static constexpr const char* interfaceName = "com.canonical.Unity.LauncherEntry";
  static constexpr const char* signalName = "Update";
  // Listeners match the signal by interface and name; the path only has to be a valid one.
  static constexpr const char* objectPath = "/com/tavimoro/Kavenna/LauncherEntry";

  // `appURI` is "application://" followed by the desktop file's name.
  explicit LauncherBadge(std::string appURI);
  ~LauncherBadge();
  LauncherBadge(const LauncherBadge&) = delete;
  LauncherBadge& operator=(const LauncherBadge&) = delete;

  // Shows `count` on the launcher icon, or hides the badge at 0 and below. A count equal to the
  // one last sent sends nothing.
  void setCount(std::int64_t count);

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace kvn
